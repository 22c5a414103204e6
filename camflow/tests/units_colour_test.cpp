// White balance, automatic white balance and the colour matrix against the
// simulated device: the calls of each mode with the exact structures passed
// in (device offsets typed from the block descriptions), the calibration
// fallback of the matrix with its logger message, the statistics read-backs,
// and a fault at every step with its trace.
#include <cmath>

#include "unit_harness.h"

namespace camflow_test {
namespace {

// The function names as the traces print them. They are part of the expected texts, so renaming a
// handler means changing them here.
constexpr const char* kWbProcess = "KalDriverUnits_whiteBalance_process";
constexpr const char* kWbStatistics = "KalDriverUnits_whiteBalance_statistics";
constexpr const char* kAwbProcess = "KalDriverUnits_autoWhiteBalance_3_process";
constexpr const char* kAwbStatistics = "KalDriverUnits_autoWhiteBalance_3_statistics";
constexpr const char* kCcmProcess = "KalDriverUnits_colorCorrectionMatrix_process";
constexpr const char* kCcmStatistics = "KalDriverUnits_colorCorrectionMatrix_statistics";
// The message given to the logger when the matrix should come from calibration and there is no
// usable section. It is a message, not a trace, and the unit still succeeds.
constexpr const char* kEmpty = "Calibration data section is empty";

// Twelve floats (a matrix row after row, then three offsets) starting at
// first and stepping by step.
std::vector<float> twelve(float first, float step) {
    std::vector<float> v;
    for (int i = 0; i < 12; ++i) {
        // Each value is computed from its index, and steps such as 0.125 are exact in binary, so
        // comparing byte for byte works: twelve(0.5, 0.125) runs from 0.5 to 1.875.
        v.push_back(first + step * static_cast<float>(i));
    }
    return v;
}

// A structure of size bytes, zero except for the floats packed four bytes apart from offset at.
Bytes floats(std::size_t size, std::size_t at, const std::vector<float>& values) {
    Bytes b(size);
    for (std::size_t i = 0; i < values.size(); ++i) {
        b.put(at + 4 * i, values[i]);
    }
    return b;
}

// The driver gets a message logger that keeps what it is handed.
class UnitsColour : public UnitHarness {
  protected:
    // Set in the constructor because the base SetUp opens the logger before the driver, which
    // takes it as a parameter.
    UnitsColour() { keep_messages = true; }

    // The colour matrix the device holds before a unit runs.
    void preset_matrix() {
        preset_block(OrxCamDeviceCcmSetConfig, floats(48, 0, twelve(0.5f, 0.125f)));
    }
    void ccm_record(uint32_t mode, uint8_t use_record) {
        put<uint32_t>("CCM", 0, mode);
        for (std::size_t i = 0; i < 12; ++i) {
            // The record's values run from -1 down to -3.75, those the device holds from 0.5 up to
            // 1.875, so the log shows which set was written.
            put<float>("CCM", 4 + 4 * i, -1.0f - 0.25f * static_cast<float>(i));
        }
        put<uint8_t>("CCM", 52, use_record);
        // A nonzero neighbour: a unit reading more than the one byte at 52 would not see the value
        // 1.
        put<uint8_t>("CCM", 53, 0x5A);
    }

    // Over a device configuration of 0xA5 bytes, whose words the record's
    // bytes replace whole; the call log is emptied afterwards.
    void awb_record() {
        Bytes held(12);
        held.fill<uint8_t>(0, 12, 0xA5);
        preset_block(OrxCamDeviceAwbSetConfig, held);
        // The low byte goes first in memory. The unit widens the 16 bits to a four-byte mode,
        // which the log shows as "4:0102".
        put<uint16_t>("AWB_3", 36, 0x0201);
        put<uint8_t>("AWB_3", 38, 2);
        put<float>("AWB_3", 40, 0.5f);
        // A region is four coordinates and a weight, all floats in the record. The device takes
        // the coordinates as 16-bit integers, so these values try the conversion: 16.9 loses its
        // fraction, 70000 wraps around.
        const float regions[3][5] = {
            {70000.0f, 16.9f, 32.0f, 48.0f, 0.75f},
            // not a number and a value past 32 bits: 0 and the largest
            {std::nanf(""), 1.0e10f, 2.0f, 3.0f, 1.0f},
            {5.0f, 5.0f, 5.0f, 5.0f, 5.0f},  // past the count
        };
        // The regions start at 44 with 20 bytes each. Room for 25 of them ends at 544, where the
        // three bytes below begin.
        std::memcpy(raw("AWB_3") + 44, regions, sizeof regions);
        // The first two change places on the way to the device: 0x22 goes into word 0, 0x11 into
        // word 1 and 0x33 into word 2.
        put<uint8_t>("AWB_3", 544, 0x11);
        put<uint8_t>("AWB_3", 545, 0x22);
        put<uint8_t>("AWB_3", 546, 0x33);
    }
    static std::vector<std::string> awb_calls() {
        // 308 bytes are an 8-byte head, with the count at 0 and a float at 4, and 25 regions of 12
        // bytes, each four 16-bit coordinates and a float.
        Bytes roi(308);
        roi.put<uint8_t>(0, 2).put(4, 0.5f);
        // 70000 - 65536 = 4464: the coordinate keeps its low 16 bits.
        roi.put<uint16_t>(8, 4464).put<uint16_t>(10, 16).put<uint16_t>(12, 32).put<uint16_t>(14,
                                                                                             48);
        roi.put(16, 0.75f);
        // Not a number becomes 0. 1.0e10 is first limited to the largest 32-bit value, whose low
        // 16 bits are 65535. The third region lies past the count and must leave no bytes behind
        // it.
        roi.put<uint16_t>(20, 0).put<uint16_t>(22, 65535).put<uint16_t>(24, 2).put<uint16_t>(26, 3);
        roi.put(28, 1.0f);
        Bytes config(12);
        // Whole words are written: none of the 0xA5 bytes the device held may remain above the
        // record's single bytes.
        config.put<uint32_t>(0, 0x22).put<uint32_t>(4, 0x11).put<uint32_t>(8, 0x33);
        // Mode, configuration and regions are set before the block is enabled. The last call
        // enables the colour matrix, so automatic white balance switches on a block that has a
        // unit of its own.
        return {"OrxCamDeviceAwbSetMode(dev, 4:0102) = 0",
                "OrxCamDeviceAwbGetConfig(dev, out) = 0",
                "OrxCamDeviceAwbSetConfig(dev, " + config.logged() + ") = 0",
                "OrxCamDeviceAwbSetRoi(dev, " + roi.logged() + ") = 0",
                "OrxCamDeviceAwbEnable(dev) = 0",
                "OrxCamDeviceCcmEnable(dev) = 0"};
    }

    // The mode is at 0 and the four gains at 4 to 16. The device's structure has no mode, so there
    // the gains start at 0.
    void wb_record(uint32_t mode) {
        put<uint32_t>("WB", 0, mode);
        put<float>("WB", 4, 1.5f);
        put<float>("WB", 8, 1.0f);
        put<float>("WB", 12, 1.125f);
        put<float>("WB", 16, 2.25f);
    }

    // The "CLB" record's colour-matrix section (pointer at 368): element 0
    // holds the nine matrix floats at 56, offsets at 92, 96, 100 and a fourth
    // value at 104 that is not an offset; element 1 is never used.
    void matrix_calibration(uint8_t present, uint64_t count) {
        // An element is 124 bytes. The second one is there so that a unit reading past element 0
        // is noticed.
        Bytes elements(2 * 124);
        for (std::size_t i = 0; i < 9; ++i) {
            elements.put(56 + 4 * i, 3.0f + static_cast<float>(i));
        }
        // The three offsets follow the nine matrix values directly. The 99 behind them shows up in
        // the log if one value too many is copied.
        elements.put(92, -0.5f).put(96, 0.25f).put(100, 0.75f).put(104, 99.0f);
        elements.fill<uint8_t>(124, 124, 0x77);
        // The count is given apart from the data, so a section can have a valid pointer and still
        // count as empty.
        calibration_section(368, std::move(elements), count);
        calibration_present(present);
    }
    // What the matrix unit should pick out of element 0, in the device's order: nine matrix
    // values, then three offsets. It has to be kept in step with matrix_calibration.
    static std::vector<float> matrix_calibration_values() {
        return {3, 4, 5, 6, 7, 8, 9, 10, 11, -0.5f, 0.25f, 0.75f};
    }
};

TEST_F(UnitsColour, MatrixModesAndTheCalibrationFallback) {
    const std::string held = floats(48, 0, twelve(0.5f, 0.125f)).logged();
    const std::string from_record = floats(48, 0, twelve(-1.0f, -0.25f)).logged();
    const std::string from_calibration = floats(48, 0, matrix_calibration_values()).logged();
    // A section counts as usable when the present flag is set and its count is not 0. The last two
    // names each break one of these conditions, kAbsent breaks both.
    enum class Clb { kAbsent, kPresent, kPresentEmpty, kFlagClear };
    // Mode 0 disables, mode 1 writes a matrix and enables, and other modes just enable. In mode 1
    // the byte at 52 chooses the source: 1 takes the record, while 0 and also 0xFE take
    // calibration, so the byte is no plain nonzero flag.
    struct Case {
        const char* name;
        uint32_t mode;
        uint8_t use_record;
        Clb clb;
        std::vector<std::string> calls;
        std::vector<std::string> messages;
    } cases[] = {
        {"off", 0, 1, Clb::kAbsent, {"OrxCamDeviceCcmDisable(dev) = 0"}, {}},
        {"manual from the record",
         1,
         1,
         Clb::kPresent,
         {"OrxCamDeviceCcmGetConfig(dev, out) = 0",
          "OrxCamDeviceCcmSetConfig(dev, " + from_record + ") = 0",
          "OrxCamDeviceCcmEnable(dev) = 0"},
         {}},
        {"manual from calibration",
         1,
         0xFE,
         Clb::kPresent,
         {"OrxCamDeviceCcmGetConfig(dev, out) = 0",
          "OrxCamDeviceCcmSetConfig(dev, " + from_calibration + ") = 0",
          "OrxCamDeviceCcmEnable(dev) = 0"},
         {}},
        {"manual, no calibration",
         1,
         0,
         Clb::kAbsent,
         {"OrxCamDeviceCcmGetConfig(dev, out) = 0",
          "OrxCamDeviceCcmSetConfig(dev, " + held + ") = 0", "OrxCamDeviceCcmEnable(dev) = 0"},
         {kEmpty}},
        {"manual, empty section",
         1,
         0,
         Clb::kPresentEmpty,
         {"OrxCamDeviceCcmGetConfig(dev, out) = 0",
          "OrxCamDeviceCcmSetConfig(dev, " + held + ") = 0", "OrxCamDeviceCcmEnable(dev) = 0"},
         {kEmpty}},
        {"manual, section without the present flag",
         1,
         0,
         Clb::kFlagClear,
         {"OrxCamDeviceCcmGetConfig(dev, out) = 0",
          "OrxCamDeviceCcmSetConfig(dev, " + held + ") = 0", "OrxCamDeviceCcmEnable(dev) = 0"},
         {kEmpty}},
        {"automatic", 2, 0, Clb::kAbsent, {"OrxCamDeviceCcmEnable(dev) = 0"}, {}},
        {"unitMode 5", 5, 1, Clb::kPresent, {"OrxCamDeviceCcmEnable(dev) = 0"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A manual case may have overwritten the matrix, so each case starts again from the same
        // held values.
        preset_matrix();
        ccm_record(c.mode, c.use_record);
        // The flag and the count are derived separately: kFlagClear gives flag 0 with count 1,
        // kPresentEmpty gives flag 1 with count 0.
        const uint8_t present = c.clb == Clb::kPresent || c.clb == Clb::kPresentEmpty ? 1 : 0;
        const uint64_t count = c.clb == Clb::kPresentEmpty || c.clb == Clb::kAbsent ? 0 : 1;
        matrix_calibration(present, count);
        EXPECT_EQ(KalDriverUnits_colorCorrectionMatrix_process(units), 0);
        // Without usable calibration the unit writes back what it has just read, so the set call
        // carries the held matrix and the block is enabled with it.
        EXPECT_TRUE(match_lines(calls(), c.calls));
        EXPECT_EQ(messages(), c.messages);
        // An empty section is reported to the logger alone. The status is 0 and nothing is traced.
        EXPECT_TRUE(traces().empty());
    }
    // Switched on by "automatic", the matrix is still the one held.
    OrxCamCcmConfig now{};
    // The last two cases enable without writing, so what is read here is the matrix preset for
    // them.
    ASSERT_EQ(OrxCamDeviceCcmGetConfig(device(), &now), 0);
    EXPECT_EQ(now.matrix[0], 0.5f);
    // The third offset is the twelfth float: 0.5 + 0.125 * 11 = 1.875.
    EXPECT_EQ(now.offsets[2], 0.5f + 0.125f * 11);
}

TEST_F(UnitsColour, MatrixFailuresAreTracedWithTheirStep) {
    // One fault for each step of the unit. The expected calls end at the step that fails, which
    // shows that a failure stops the unit at once.
    struct Case {
        const char* name;
        const char* rule;  // "" for none
        uint32_t mode;
        bool drop_logger;
        bool refuse_clb;
        KalStatus status;
        std::vector<std::string> calls;
        // The source line the trace names. Moving the traced statement in the unit changes it.
        int line;  // 0: no trace
    } cases[] = {
        {"get",
         "OrxCamDeviceCcmGetConfig=-101",
         1,
         false,
         false,
         -101,
         {"OrxCamDeviceCcmGetConfig(dev, out) = -101 injected"},
         43},
        {"set",
         "OrxCamDeviceCcmSetConfig=-102",
         1,
         false,
         false,
         -102,
         {"OrxCamDeviceCcmGetConfig(dev, out) = 0", "OrxCamDeviceCcmSetConfig(dev, *"},
         54},
        {"enable",
         "OrxCamDeviceCcmEnable=-103",
         1,
         false,
         false,
         -103,
         {"OrxCamDeviceCcmGetConfig(dev, out) = 0", "OrxCamDeviceCcmSetConfig(dev, *",
          "OrxCamDeviceCcmEnable(dev) = -103 injected"},
         61},
        {"automatic enable",
         "OrxCamDeviceCcmEnable=-103",
         2,
         false,
         false,
         -103,
         {"OrxCamDeviceCcmEnable(dev) = -103 injected"},
         61},
        {"disable, not traced",
         "OrxCamDeviceCcmDisable=-101",
         0,
         false,
         false,
         -101,
         {"OrxCamDeviceCcmDisable(dev) = -101 injected"},
         0},
        // The logger refuses the message: the matrix is not written.
        {"logger",
         "",
         1,
         true,
         false,
         KAL_STATUS_INVALID_ARGUMENT,
         {"OrxCamDeviceCcmGetConfig(dev, out) = 0"},
         48},
        {"calibration query",
         "",
         1,
         false,
         true,
         KAL_STATUS_NOT_FOUND,
         {"OrxCamDeviceCcmGetConfig(dev, out) = 0"},
         48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's rule has to go before the preset, which itself calls the set
        // function that may be refused.
        no_faults();
        preset_matrix();
        // A use_record of 0 sends mode 1 to calibration. The section is empty in this test, so the
        // unit has to log its message, which is how a null logger comes to matter.
        ccm_record(c.mode, 0);
        clear_traces();
        if (*c.rule != '\0') {
            fail(c.rule);
        }
        units->logger = c.drop_logger ? nullptr : logger;
        if (c.refuse_clb) {
            // The set of refused keys is shared state of the fakes and is touched under their
            // lock, here and when it is emptied.
            std::lock_guard<std::mutex> guard(fakes().lock);
            fakes().refused_keys.insert("CLB");
        }
        EXPECT_EQ(KalDriverUnits_colorCorrectionMatrix_process(units), c.status);
        // Put back at once, so that a later case does not run with the null logger.
        units->logger = logger;
        {
            std::lock_guard<std::mutex> guard(fakes().lock);
            fakes().refused_keys.clear();
        }
        // An expected line ending in a star accepts any rest, so the matrix bytes are not compared
        // here.
        EXPECT_TRUE(match_lines(calls(), c.calls));
        std::vector<std::string> expected;
        if (c.line != 0) {
            const char* text = c.status == KAL_STATUS_INVALID_ARGUMENT ? "invalid argument"
                               : c.status == KAL_STATUS_NOT_FOUND      ? "not found"
                                                                       : device_text(c.status);
            expected.push_back(
                trace_line("color_correction_matrix", c.line, kCcmProcess, text, c.status));
        }
        EXPECT_EQ(trace_texts(3), expected);
        // Empties the logger of what this case left in it. The messages are not checked here.
        messages();
    }
}

TEST_F(UnitsColour, MatrixStatisticsAlwaysReadTheLiveStatus) {
    preset_matrix();
    // The byte that chooses the source for the process handler makes no difference here: for all
    // three values the device is asked.
    for (const uint8_t byte52 : {uint8_t{0}, uint8_t{1}, uint8_t{0xFF}}) {
        SCOPED_TRACE("byte 52: " + std::to_string(byte52));
        // A pattern over the whole record shows which bytes the handler writes: the twelve floats
        // from 4 to 51, and neither the mode before them nor the byte behind them.
        std::memset(raw("CCM"), 0xEE, 56);
        put<uint8_t>("CCM", 52, byte52);
        clear_calls();
        EXPECT_EQ(KalDriverUnits_colorCorrectionMatrix_statistics(units), 0);
        EXPECT_TRUE(match_lines(calls(), {"OrxCamDeviceCcmGetStatus(dev, out) = 0"}));
        const std::vector<float> held = twelve(0.5f, 0.125f);
        for (std::size_t i = 0; i < 12; ++i) {
            EXPECT_EQ(get<float>("CCM", 4 + 4 * i), held[i]) << "value " << i;
        }
        EXPECT_EQ(get<uint32_t>("CCM", 0), 0xEEEEEEEEu);
        EXPECT_EQ(get<uint8_t>("CCM", 52), byte52);
    }
    std::memset(raw("CCM"), 0xEE, 56);
    fail("OrxCamDeviceCcmGetStatus=-104");
    EXPECT_EQ(KalDriverUnits_colorCorrectionMatrix_statistics(units), -104);
    // 0xEEEEEEEE is an ordinary finite float, so comparing it with itself holds. With a pattern
    // that is not a number this check would fail.
    EXPECT_EQ(get<float>("CCM", 4), get<float>("CCM", 8));  // both still 0xEE bytes
    EXPECT_EQ(get<uint32_t>("CCM", 4), 0xEEEEEEEEu);
    EXPECT_EQ(trace_texts(3),
              (std::vector<std::string>{trace_line("color_correction_matrix", 83, kCcmStatistics,
                                                   device_text(-104), -104)}));
}

TEST_F(UnitsColour, WhiteBalanceModesMakeTheirCalls) {
    Bytes gains(16);
    gains.put(0, 1.5f).put(4, 1.0f).put(8, 1.125f).put(12, 2.25f);
    // The white balance unit hands the automatic modes to the other unit, whose six calls come
    // first, and then enables its own block.
    std::vector<std::string> automatic = awb_calls();
    automatic.push_back("OrxCamDeviceWbEnable(dev) = 0");
    // Mode 1 switches automatic white balance off before it writes the manual gains. An unknown
    // mode such as 5 is handled like automatic.
    struct Case {
        uint32_t mode;
        std::vector<std::string> calls;
    } cases[] = {
        {0, {"OrxCamDeviceWbDisable(dev) = 0"}},
        {1,
         {"OrxCamDeviceAwbDisable(dev) = 0", "OrxCamDeviceWbGetConfig(dev, out) = 0",
          "OrxCamDeviceWbSetConfig(dev, " + gains.logged() + ") = 0",
          "OrxCamDeviceWbEnable(dev) = 0"}},
        {2, automatic},
        {5, automatic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("unitMode " + std::to_string(c.mode));
        wb_record(c.mode);
        // The previous case may have written the device's configuration. This puts the 0xA5 bytes
        // back, so that the whole words are tested again.
        awb_record();
        clear_calls();
        EXPECT_EQ(KalDriverUnits_whiteBalance_process(units), 0);
        EXPECT_TRUE(match_lines(calls(), c.calls));
        EXPECT_TRUE(traces().empty());
    }
    // A count above 25 regions reaches the device as 25.
    awb_record();
    // The record has room for 25 regions. Taking 200 at its word would read far past them and
    // overrun the device's 308 bytes.
    put<uint8_t>("AWB_3", 38, 200);
    clear_calls();
    EXPECT_EQ(KalDriverUnits_autoWhiteBalance_3_process(units), 0);
    const auto lines = calls();
    ASSERT_EQ(lines.size(), 6u);
    // The count is the first byte of the structure, and 25 is 0x19. The comparison stops there, so
    // the regions themselves are not checked.
    const std::string limited = "OrxCamDeviceAwbSetRoi(dev, 308:19";  // 25 entries
    EXPECT_EQ(lines[3].substr(0, limited.size()), limited);
}

TEST_F(UnitsColour, WhiteBalanceFailuresAreTracedWithTheirStep) {
    struct Case {
        const char* rule;
        uint32_t mode;
        std::size_t calls;
        int awb_line;  // 0: the automatic unit does not trace
        int wb_line;   // 0: no trace
    } cases[] = {
        {"OrxCamDeviceWbDisable=-101", 0, 1, 0, 0},
        {"OrxCamDeviceAwbDisable=-103", 1, 1, 0, 44},
        {"OrxCamDeviceWbGetConfig=-101", 1, 2, 0, 50},
        {"OrxCamDeviceWbSetConfig=-102", 1, 3, 0, 55},
        {"OrxCamDeviceWbEnable=-103", 1, 4, 0, 64},
        {"OrxCamDeviceAwbSetMode=-102", 2, 1, 40, 60},
        {"OrxCamDeviceAwbGetConfig=-101", 2, 2, 46, 60},
        {"OrxCamDeviceAwbSetConfig=-102", 2, 3, 53, 60},
        {"OrxCamDeviceAwbSetRoi=-102", 2, 4, 59, 60},
        {"OrxCamDeviceAwbEnable=-103", 2, 5, 63, 60},
        {"OrxCamDeviceCcmEnable=-103", 2, 6, 67, 60},
        {"OrxCamDeviceWbEnable=-103", 2, 7, 0, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rule) + " unitMode " + std::to_string(c.mode));
        // Faults go before the records are set up, because awb_record presets the device through a
        // set function that the previous rule may refuse.
        no_faults();
        wb_record(c.mode);
        awb_record();
        clear_traces();
        clear_calls();
        fail(c.rule);
        // The expected status is read from the rule itself, so the two can't drift apart.
        const int status = std::atoi(std::strchr(c.rule, '=') + 1);
        EXPECT_EQ(KalDriverUnits_whiteBalance_process(units), status);
        const auto lines = calls();
        ASSERT_EQ(lines.size(), c.calls);
        // The last call logged is the refused one: nothing is sent to the device after a failure.
        EXPECT_NE(lines.back().find(" injected"), std::string::npos) << lines.back();
        // The inner unit traces before the one that called it. A failing disable in mode 0 returns
        // its status with no trace at all.
        std::vector<std::string> expected;
        if (c.awb_line != 0) {
            expected.push_back(trace_line("auto_white_balance_3", c.awb_line, kAwbProcess,
                                          device_text(status), status));
        }
        if (c.wb_line != 0) {
            expected.push_back(
                trace_line("white_balance", c.wb_line, kWbProcess, device_text(status), status));
        }
        EXPECT_EQ(trace_texts(3), expected);
    }
}

TEST_F(UnitsColour, WhiteBalanceStatisticsReadTheGainsThenTheWeights) {
    // Gains the device uses while automatic white balance is off, and a
    // measured frame for the colour-temperature weights.
    Bytes held(16);
    held.put(0, 2.0f).put(4, 1.0f).put(8, 1.0f).put(12, 1.75f);
    ASSERT_EQ(OrxCamDeviceWbSetConfig(device(), held.data().data()), 0);
    ASSERT_EQ(OrxCamDeviceWbEnable(device()), 0);
    // A colour ramp, measured once the weights are no longer all zero.
    inject_frame(
        [](std::size_t i) {
            // The samples rise by 50 per column and odd rows lie 700 higher, so they run from 400
            // to 400 + 3150 + 700 = 4250 and neighbouring rows differ.
            return static_cast<uint16_t>(400 + 50 * (i % 64) + ((i / 64) % 2) * 700);
        },
        [&] {
            // The structure starts at zero and a failed read leaves the sum at 0, so both "not
            // yet" and "no answer" mean waiting on.
            OrxCamAwbColorTempWeight w{};
            float sum = 0;
            if (OrxCamDeviceAwbGetColorTempWeight(device(), &w) == 0) {
                for (const float f : w.weights) {
                    sum += f;
                }
            }
            return sum > 0;
        });
    // Read once after the frame was measured. No further frame is injected, so the handler must
    // find the same weights.
    OrxCamAwbColorTempWeight measured{};
    ASSERT_EQ(OrxCamDeviceAwbGetColorTempWeight(device(), &measured), 0);

    // These are the gains the device was given above, not those of wb_record. The mode at 0 must
    // stay as it was, since the read-back covers the gains alone.
    auto check_gains = [&] {
        EXPECT_EQ(get<float>("WB", 4), 2.0f);
        EXPECT_EQ(get<float>("WB", 8), 1.0f);
        EXPECT_EQ(get<float>("WB", 12), 1.0f);
        EXPECT_EQ(get<float>("WB", 16), 1.75f);
        EXPECT_EQ(get<uint32_t>("WB", 0), 1u);
    };
    wb_record(1);
    awb_record();
    // Seven floats are 28 bytes, from 8 to 35. They end right before the mode at 36, which is
    // checked below.
    std::memset(raw("AWB_3") + 8, 0xEE, 28);
    clear_calls();
    clear_traces();
    EXPECT_EQ(KalDriverUnits_whiteBalance_statistics(units), 0);
    EXPECT_TRUE(match_lines(calls(), {"OrxCamDeviceWbGetStatus(dev, out) = 0",
                                      "OrxCamDeviceAwbGetColorTempWeight(dev, out) = 0"}));
    check_gains();
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(get<float>("AWB_3", 8 + 4 * i), measured.weights[i]) << "weight " << i;
    }
    EXPECT_EQ(get<uint16_t>("AWB_3", 36), 0x0201);  // the mode behind them untouched

    // A failing weight read keeps the new gains and returns its status.
    wb_record(1);
    // The weights are overwritten again, so that values left from the successful read can't pass
    // for untouched ones.
    std::memset(raw("AWB_3") + 8, 0xEE, 28);
    fail("OrxCamDeviceAwbGetColorTempWeight=-106");
    EXPECT_EQ(KalDriverUnits_whiteBalance_statistics(units), -106);
    // The gains are stored before the weights are asked for, so a failure in the second step
    // leaves the record half renewed.
    check_gains();
    EXPECT_EQ(get<uint32_t>("AWB_3", 8), 0xEEEEEEEEu);
    EXPECT_EQ(trace_texts(3),
              (std::vector<std::string>{
                  trace_line("auto_white_balance_3", 86, kAwbStatistics, device_text(-106), -106),
                  trace_line("white_balance", 88, kWbStatistics, device_text(-106), -106)}));

    // A failing gain read changes nothing and reads no weights.
    wb_record(1);
    clear_calls();
    clear_traces();
    fail("OrxCamDeviceWbGetStatus=-101");
    EXPECT_EQ(KalDriverUnits_whiteBalance_statistics(units), -101);
    // 1.5 is what wb_record wrote, while the device holds 2.0: the record was not touched.
    EXPECT_EQ(get<float>("WB", 4), 1.5f);
    EXPECT_EQ(calls().size(), 1u);
    EXPECT_EQ(trace_texts(3), (std::vector<std::string>{trace_line(
                                  "white_balance", 82, kWbStatistics, device_text(-101), -101)}));
}

TEST_F(UnitsColour, QueriesFailWithTheirOwnLineAndWrappersHonourInert) {
    using Handler = KalStatus (*)(KalDriverUnits*);
    // Each handler has its own line for a failed record query. The 2 in the expected text is the
    // value of KAL_STATUS_INVALID_ARGUMENT.
    struct Case {
        Handler handler;
        std::string trace;
    } cases[] = {
        {KalDriverUnits_whiteBalance_process,
         trace_line("white_balance", 34, kWbProcess, "invalid argument", 2)},
        {KalDriverUnits_whiteBalance_statistics,
         trace_line("white_balance", 76, kWbStatistics, "invalid argument", 2)},
        {KalDriverUnits_autoWhiteBalance_3_process,
         trace_line("auto_white_balance_3", 33, kAwbProcess, "invalid argument", 2)},
        {KalDriverUnits_autoWhiteBalance_3_statistics,
         trace_line("auto_white_balance_3", 80, kAwbStatistics, "invalid argument", 2)},
        {KalDriverUnits_colorCorrectionMatrix_process,
         trace_line("color_correction_matrix", 33, kCcmProcess, "invalid argument", 2)},
        {KalDriverUnits_colorCorrectionMatrix_statistics,
         trace_line("color_correction_matrix", 75, kCcmStatistics, "invalid argument", 2)},
    };
    without_database([&] {
        for (const Case& c : cases) {
            clear_traces();
            EXPECT_EQ(c.handler(units), KAL_STATUS_INVALID_ARGUMENT);
            EXPECT_EQ(trace_texts(3), std::vector<std::string>{c.trace});
            // A null units pointer gives the same status. Its trace is not looked at, and the next
            // round clears it.
            EXPECT_EQ(c.handler(nullptr), KAL_STATUS_INVALID_ARGUMENT);
        }
    });
    // The record is asked for before the device, so a failed query makes no device call, whichever
    // handler was run.
    EXPECT_TRUE(calls().empty());

    using Wrapper = KalStatus (*)(KalDriver*);
    struct WrapperCase {
        Wrapper wrapper;
        const char* first_call;
    } wrappers[] = {
        {KalDriverWhiteBalance_process, "OrxCamDeviceWbDisable"},
        {KalDriverWhiteBalance_statistics, "OrxCamDeviceWbGetStatus"},
        {KalDriverColorCorrectionMatrix_process, "OrxCamDeviceCcmDisable"},
        {KalDriverColorCorrectionMatrix_statistics, "OrxCamDeviceCcmGetStatus"},
    };
    // With both modes at 0 the process wrappers make their disable call first. Another mode would
    // begin with a different call.
    put<uint32_t>("WB", 0, 0);
    put<uint32_t>("CCM", 0, 0);
    for (const WrapperCase& w : wrappers) {
        SCOPED_TRACE(w.first_call);
        // The wrapper looks at the flag on each call, so it can be changed on an open driver.
        // Running the wrapper both ways shows that the flag, and not the record, kept the device
        // quiet.
        driver->params.inert = 1;
        clear_calls();
        EXPECT_EQ(w.wrapper(driver), 0);
        EXPECT_TRUE(calls().empty());
        driver->params.inert = 0;
        EXPECT_EQ(w.wrapper(driver), 0);
        const auto names = call_names();
        ASSERT_FALSE(names.empty());
        EXPECT_EQ(names[0], w.first_call);
    }
}

}  // namespace
}  // namespace camflow_test
