// Focus units against the simulated device with its sensor: the calls each
// mode makes, the exact structures passed in (offsets typed from the block
// descriptions, the fields the record does not carry as the device reported
// them), the read-backs and the failure traces, the automatic handlers'
// traces repeated by the focus-control unit.
#include <dlfcn.h>

#include <optional>

#include "unit_harness.h"

// The simulated measurement block only ever reports the states 0 and 1 and
// the results of frames it measured; these two calls stand in front of it so
// that a test can make it report another state or known results. Without a
// test's values they pass everything through unchanged.
namespace {
std::optional<uint32_t> reported_state;
std::optional<OrxCamAfmStatistics> reported_results;

template <typename Function>
Function next_definition(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}
}  // namespace

// The C linkage keeps the name unmangled, so that callers bind to this definition and the dlsym
// lookup by plain text finds the device's own one behind it.
extern "C" int32_t OrxCamDeviceAfmGetStatus(OrxCamDeviceHandle device, uint32_t* state) {
    // Looked up on the first call and kept for the following ones.
    static const auto device_call =
        next_definition<int32_t (*)(OrxCamDeviceHandle, uint32_t*)>("OrxCamDeviceAfmGetStatus");
    const int32_t status = device_call(device, state);
    // The real call has already run, so its status is passed on in every case. Only a successful
    // read is overwritten; an injected failure such as -103 therefore stays a failure even when a
    // test has set a state.
    if (status == 0 && reported_state && state != nullptr) {
        *state = *reported_state;
    }
    return status;
}

extern "C" int32_t OrxCamDeviceAfmGetStatistics(OrxCamDeviceHandle device,
                                                OrxCamAfmStatistics* statistics) {
    static const auto device_call =
        next_definition<int32_t (*)(OrxCamDeviceHandle, OrxCamAfmStatistics*)>(
            "OrxCamDeviceAfmGetStatistics");
    const int32_t status = device_call(device, statistics);
    // Same rule as for the state: the 36 bytes are replaced only after a successful read, so a
    // failed one hands out no made-up results.
    if (status == 0 && reported_results && statistics != nullptr) {
        *statistics = *reported_results;
    }
    return status;
}

namespace camflow_test {
namespace {

constexpr const char* kFcProcess = "KalDriverUnits_focusControl_process";
constexpr const char* kFcStatistics = "KalDriverUnits_focusControl_statistics";
constexpr const char* kAfmProcess = "KalDriverUnits_autoFocusMeasurement_process";
constexpr const char* kAfmStatistics = "KalDriverUnits_autoFocusMeasurement_statistics";
constexpr const char* kAfProcess = "KalDriverUnits_autoFocus_3_process";

// The unit tests' driver on the simulated sensor (the lens belongs to it).
class FocusUnits : public UnitHarness {
  protected:
    // Set in the constructor because gtest builds the fixture before it calls SetUp, so the
    // harness finds the flag in place when it starts.
    FocusUnits() { on_sensor = true; }

    void SetUp() override {
        // Emptied before the harness starts, so that its own set-up already sees the device
        // unaltered.
        reported_state.reset();
        reported_results.reset();
        UnitHarness::SetUp();
    }
    void TearDown() override {
        // gtest runs this even after a failed ASSERT has left the test body early, so the override
        // cannot outlive its test.
        reported_state.reset();
        reported_results.reset();
        UnitHarness::TearDown();
    }

    // "FC": lens position 400 with bytes behind it that a wider read would
    // take, second value 0x11223344.
    void fc_record(uint32_t mode) {
        put<uint32_t>("FC", 0, mode);
        put<uint16_t>("FC", 4, 400);
        // Makes a 32-bit read at 4 visible: on a little-endian machine it would give 0xFFFF0190 in
        // place of 400 (0x0190).
        put<uint16_t>("FC", 6, 0xFFFF);
        put<uint32_t>("FC", 8, 0x11223344);
    }

    // "AFM": threshold 200, the value at 8 and the window values at 10 to 16.
    void afm_record(uint32_t on) {
        put<uint32_t>("AFM", 0, on);
        put<uint32_t>("AFM", 4, 200);
        // Both bytes differ from zero and from each other, so a copy of only the low byte would
        // show as 8.
        put<uint16_t>("AFM", 8, 0x0108);
        put<uint16_t>("AFM", 10, 0x1010);
        put<uint16_t>("AFM", 12, 0x1212);
        put<uint16_t>("AFM", 14, 0x1414);
        put<uint16_t>("AFM", 16, 0x1616);
    }
    // The window structure as the device must receive it. The halves of each pair change places:
    // record 12 and 10 go to 0 and 2, record 16 and 14 to 4 and 6. The 16-bit value from record 8
    // is widened to 32 bits at 8.
    static Bytes afm_window() {
        Bytes w(12);
        w.put<uint16_t>(0, 0x1212).put<uint16_t>(2, 0x1010).put<uint16_t>(4, 0x1616);
        w.put<uint16_t>(6, 0x1414).put<uint32_t>(8, 0x0108);
        return w;
    }

    // "AF_3": a distinct value in every field, and non-zero bytes in the
    // gaps behind the byte fields and the mode that a wider copy would take.
    void af_record() {
        uint8_t* r = raw("AF_3");
        // Has to come first, since the puts below overwrite it field by field; what remains 0xEE
        // afterwards is exactly the gaps.
        std::memset(r, 0xEE, 300);
        put("AF_3", 8, 8.5f);
        put("AF_3", 12, 12.5f);
        put("AF_3", 16, 16.5f);
        put<uint8_t>("AF_3", 20, 0x20);
        put("AF_3", 24, 24.5f);
        for (uint8_t i = 0; i < 16; ++i) {
            put<uint8_t>("AF_3", 28 + i, static_cast<uint8_t>(0x28 + i));
            put<uint8_t>("AF_3", 268 + i, static_cast<uint8_t>(0x68 + i));
        }
        put("AF_3", 44, 44.5f);
        put("AF_3", 48, 48.5f);
        put<uint32_t>("AF_3", 52, 0x52525252);
        // The mode is 16 bits wide with 0xEE bytes behind it, so a 32-bit copy would pass on
        // 0xEEEE0203, while automatic_calls expects 0x00000203.
        put<uint16_t>("AF_3", 56, 0x0203);
        put<uint32_t>("AF_3", 60, 0x60606060);
        for (uint32_t i = 0; i < 48; ++i) {
            put<uint32_t>("AF_3", 64 + 4 * i, 0x6400 + i);
        }
        // Not part of the configuration structure: this byte is the 17 that
        // OrxCamDeviceAfSetRoiIndex gets.
        put<uint8_t>("AF_3", 256, 17);
        put("AF_3", 260, 260.5f);
        put<uint8_t>("AF_3", 264, 0x64);
        put("AF_3", 284, 284.5f);
        for (uint8_t i = 0; i < 8; ++i) {
            put<uint8_t>("AF_3", 288 + i, static_cast<uint8_t>(0x88 + i));
        }
        put("AF_3", 296, 296.5f);
    }
    // The configuration the device holds before the handler runs. Neighbouring bytes differ by 5
    // (modulo 256), so a byte that is lost, cleared or shifted shows up in the comparison.
    static Bytes af_before() {
        Bytes c(284);
        for (std::size_t i = 0; i < 284; ++i) {
            c.put<uint8_t>(i, static_cast<uint8_t>(i * 5 + 3));
        }
        return c;
    }
    // The record's fields laid over the preset configuration. Bytes 17 to 19 and 281 to 283 are
    // not overwritten here, so they must come back with their preset values, for example 0x58 at
    // 17 (17 * 5 + 3 = 88). A handler that built the structure from zeros instead of reading it
    // first would fail on them.
    static Bytes af_expected() {
        Bytes c = af_before();
        for (uint8_t i = 0; i < 8; ++i) {
            c.put<uint8_t>(i, static_cast<uint8_t>(0x88 + i));
        }
        // The order differs from the record's: record 296 lands at 8, 24 at 12 and 20 at 16. Since
        // no two fields carry the same value, a swapped pair is noticed.
        c.put(8, 296.5f).put(12, 24.5f).put<uint8_t>(16, 0x20);
        for (uint8_t i = 0; i < 16; ++i) {
            c.put<uint8_t>(20 + i, static_cast<uint8_t>(0x28 + i));
            c.put<uint8_t>(40 + i, static_cast<uint8_t>(0x68 + i));
        }
        c.put(36, 44.5f).put(56, 284.5f).put<uint32_t>(60, 0x52525252);
        c.put(64, 8.5f).put(68, 48.5f).put(72, 12.5f).put(76, 16.5f);
        for (uint32_t i = 0; i < 48; ++i) {
            c.put<uint32_t>(80 + 4 * i, 0x6400 + i);
        }
        c.put<uint32_t>(272, 0x60606060).put(276, 260.5f).put<uint8_t>(280, 0x64);
        return c;
    }
    // The loops compare the call log right after this and the handler without clearing it in
    // between, so they rely on the preset leaving no line of its own there.
    void preset_af() { preset_block(OrxCamDeviceAfSetConfig, af_before()); }

    // The order is part of the contract. The first three lines belong to the measurement handler
    // and the other five to the focus handler; other tests cut this list by position, so a call
    // added or moved here shifts their expectations too.
    std::vector<std::string> automatic_calls() {
        Bytes mode(4);
        mode.put<uint32_t>(0, 0x0203);
        return {"OrxCamDeviceAfmSetThreshold(dev, 200) = 0",
                "OrxCamDeviceAfmSetMeasureWindow(dev, " + afm_window().logged() + ") = 0",
                "OrxCamDeviceAfmEnable(dev) = 0",
                "OrxCamDeviceAfSetMode(dev, " + mode.logged() + ") = 0",
                "OrxCamDeviceAfGetConfig(dev, out) = 0",
                "OrxCamDeviceAfSetConfig(dev, " + af_expected().logged() + ") = 0",
                "OrxCamDeviceAfSetRoiIndex(dev, 17) = 0",
                "OrxCamDeviceAfEnable(dev) = 0"};
    }
};

// Runs the modes in sequence on one device. Mode 0 must leave the log empty, and modes 2 and 5
// must give identical calls.
TEST_F(FocusUnits, EachFocusModeMakesItsCalls) {
    Bytes position(8);
    // The 16-bit lens position from the record arrives as a 32-bit word, with the second value
    // behind it.
    position.put<uint32_t>(0, 400).put<uint32_t>(4, 0x11223344);
    struct Case {
        uint32_t mode;
        std::vector<std::string> calls;
    } cases[] = {
        {0, {}},
        {1,
         {"OrxCamDeviceAfDisable(dev) = 0", "OrxCamDeviceSensorGetFocusPositon(dev, out) = 0",
          "OrxCamDeviceSensorSetFocusPositon(dev, " + position.logged() + ") = 0"}},
        {2, automatic_calls()},
        {5, automatic_calls()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("unitMode " + std::to_string(c.mode));
        preset_af();
        fc_record(c.mode);
        afm_record(7);  // any value but 0 is on
        af_record();
        EXPECT_EQ(KalDriverUnits_focusControl_process(units), 0);
        EXPECT_TRUE(match_lines(calls(), c.calls));
        EXPECT_TRUE(traces().empty());
    }
    // The lens went where the manual setting put it.
    OrxCamFocusRead read{};
    // Read after modes 2 and 5 have run as well, so it also shows that the automatic modes did not
    // move the lens.
    ASSERT_EQ(OrxCamDeviceSensorGetFocusPositon(device(), &read), 0);
    EXPECT_EQ(read.position.position, 400u);
    EXPECT_EQ(read.position.speed, 0x11223344u);
}

TEST_F(FocusUnits, MeasurementIsOnlyOffOrOn) {
    // 0x80000000 has a zero low byte and is negative as a signed number, so a test of one byte or
    // of "greater than 0" would wrongly take it for off.
    for (const uint32_t on : {0u, 1u, 7u, 0x80000000u}) {
        SCOPED_TRACE("on/off " + std::to_string(on));
        clear_calls();
        afm_record(on);
        EXPECT_EQ(KalDriverUnits_autoFocusMeasurement_process(units), 0);
        const std::vector<std::string> automatic = automatic_calls();
        const std::vector<std::string> expected =
            on == 0 ? std::vector<std::string>{"OrxCamDeviceAfmDisable(dev) = 0"}
                    : std::vector<std::string>(automatic.begin(), automatic.begin() + 3);
        EXPECT_TRUE(match_lines(calls(), expected));
    }
    // A threshold the block refuses is traced and ends the handler.
    afm_record(1);
    put<uint32_t>("AFM", 4, 256);
    clear_calls();
    EXPECT_EQ(KalDriverUnits_autoFocusMeasurement_process(units), -102);
    // A single line in the log: neither the window nor the enable is attempted after the refusal.
    EXPECT_TRUE(match_lines(calls(), {"OrxCamDeviceAfmSetThreshold(dev, 256) = -102"}));
    EXPECT_EQ(trace_texts(3),
              (std::vector<std::string>{
                  trace_line("auto_focus_measurement", 44, kAfmProcess, device_text(-102), -102)}));
}

TEST_F(FocusUnits, StatisticsReadTheLensAndTheMeasurement) {
    const OrxCamFocusPosition lens{700, 0xCAFE0001u};
    ASSERT_EQ(OrxCamDeviceSensorSetFocusPositon(device(), &lens), 0);
    clear_calls();
    // Puts 400 and 0x11223344 into the record, so the 700 and 0xCAFE0001 checked below can only
    // come from the device.
    fc_record(1);
    EXPECT_EQ(KalDriverUnits_focusControl_statistics(units), 0);
    EXPECT_EQ(get<uint16_t>("FC", 4), 700);
    EXPECT_EQ(get<uint16_t>("FC", 6), 0xFFFF);  // not a record field
    EXPECT_EQ(get<uint32_t>("FC", 8), 0xCAFE0001u);
    EXPECT_EQ(get<uint32_t>("FC", 0), 1u);
    EXPECT_TRUE(match_lines(calls(), {"OrxCamDeviceSensorGetFocusPositon(dev, out) = 0"}));

    // The measurement: the on/off word is 1 only for state 1; the 36 result
    // bytes 1..36 split into record 44 (8 bytes), 52 (4) and 20 (24).
    OrxCamAfmStatistics results{};
    // Numbering the bytes from 1 lets each one be traced: result byte 0 (value 1) must land at
    // record 44, byte 8 (value 9) at 52 and byte 12 (value 13) at 20.
    for (uint8_t i = 0; i < 36; ++i) {
        reinterpret_cast<uint8_t*>(&results)[i] = static_cast<uint8_t>(i + 1);
    }
    reported_results = results;
    struct Case {
        const char* name;
        bool enable;
        std::optional<uint32_t> state;
        const char* rule;
        uint32_t on;
    } cases[] = {
        {"measuring", true, std::nullopt, "", 1},
        {"off", false, std::nullopt, "", 0},
        {"state 2", true, 2u, "", 0},
        {"state 0x101", true, 0x101u, "", 0},
        {"failed state read", true, std::nullopt, "OrxCamDeviceAfmGetStatus=-103", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lifts the rule of the preceding case before the device is touched again.
        no_faults();
        ASSERT_EQ(c.enable ? OrxCamDeviceAfmEnable(device()) : OrxCamDeviceAfmDisable(device()), 0);
        reported_state = c.state;
        std::memset(raw("AFM") + 20, 0, 36);
        // Neither 0 nor 1, so the handler has to write the word in every case; the cleared result
        // bytes likewise keep an earlier case's values from passing.
        put<uint32_t>("AFM", 0, 9);
        clear_calls();
        clear_traces();
        if (*c.rule != '\0') {
            fail(c.rule);
        }
        EXPECT_EQ(KalDriverUnits_autoFocusMeasurement_statistics(units), 0);
        EXPECT_EQ(get<uint32_t>("AFM", 0), c.on);
        for (uint8_t i = 0; i < 8; ++i) {
            EXPECT_EQ(raw("AFM")[44 + i], i + 1);
        }
        for (uint8_t i = 0; i < 4; ++i) {
            EXPECT_EQ(raw("AFM")[52 + i], i + 9);
        }
        for (uint8_t i = 0; i < 24; ++i) {
            EXPECT_EQ(raw("AFM")[20 + i], i + 13);
        }
        // The state read's status is left open because it is 0 in most cases and -103 in the last
        // one.
        EXPECT_TRUE(match_lines(calls(), {"OrxCamDeviceAfmGetStatus(dev, out) = *",
                                          "OrxCamDeviceAfmGetStatistics(dev, out) = 0"}));
        EXPECT_TRUE(traces().empty());
    }
}

// Breaks one device call at a time and checks three things together: the status returned, the
// calls made up to that point, and the traces from the inside out.
TEST_F(FocusUnits, AFailingStepIsTracedWithItsLineAndEndsTheHandler) {
    const std::string afm_source = "auto_focus_measurement";
    const std::string af_source = "auto_focus_3";
    const std::vector<std::string> automatic = automatic_calls();
    // The automatic calls up to and including the n-th, which failed.
    auto until = [&](std::size_t n, const std::string& failed) {
        // n is the number of calls that succeeded before the failure. until(0, ...) gives only the
        // failed line, and until(3, ...) the three measurement calls followed by the failed one.
        std::vector<std::string> lines(automatic.begin(), automatic.begin() + n);
        lines.push_back(failed);
        return lines;
    };
    struct Case {
        const char* rule;
        uint32_t mode;
        uint32_t afm_on;
        std::string inner_source;  // the automatic handler's own trace, "": none
        std::string inner_function;
        int inner_line;
        // The line focus_control reports. In the automatic modes it tells only which handler
        // failed, 56 for the measurement and 59 for the focus part; inner_line names the step
        // itself. These numbers follow the units' sources, so moving code there changes them.
        int line;
        std::vector<std::string> calls;
    } cases[] = {
        {"OrxCamDeviceAfDisable=-103",
         1,
         1,
         "",
         "",
         0,
         41,
         {"OrxCamDeviceAfDisable(dev) = -103 injected"}},
        {"OrxCamDeviceSensorGetFocusPositon=-104",
         1,
         1,
         "",
         "",
         0,
         46,
         {"OrxCamDeviceAfDisable(dev) = 0",
          "OrxCamDeviceSensorGetFocusPositon(dev, out) = -104 injected"}},
        {"OrxCamDeviceSensorSetFocusPositon=-102",
         1,
         1,
         "",
         "",
         0,
         51,
         {"OrxCamDeviceAfDisable(dev) = 0", "OrxCamDeviceSensorGetFocusPositon(dev, out) = 0",
          "OrxCamDeviceSensorSetFocusPositon(dev, *"}},
        {"OrxCamDeviceAfmSetThreshold=-102", 2, 1, afm_source, kAfmProcess, 44, 56,
         until(0, "OrxCamDeviceAfmSetThreshold(dev, 200) = -102 injected")},
        {"OrxCamDeviceAfmSetMeasureWindow=-102", 2, 1, afm_source, kAfmProcess, 54, 56,
         until(1, "OrxCamDeviceAfmSetMeasureWindow(dev, *")},
        {"OrxCamDeviceAfmEnable=-103", 2, 1, afm_source, kAfmProcess, 58, 56,
         until(2, "OrxCamDeviceAfmEnable(dev) = -103 injected")},
        // A measurement switched off returns the disable's status untraced;
        // the focus-control unit traces it.
        {"OrxCamDeviceAfmDisable=-101",
         2,
         0,
         "",
         "",
         0,
         56,
         {"OrxCamDeviceAfmDisable(dev) = -101 injected"}},
        {"OrxCamDeviceAfSetMode=-102", 2, 1, af_source, kAfProcess, 62, 59,
         until(3, "OrxCamDeviceAfSetMode(dev, *")},
        {"OrxCamDeviceAfGetConfig=-104", 2, 1, af_source, kAfProcess, 67, 59,
         until(4, "OrxCamDeviceAfGetConfig(dev, out) = -104 injected")},
        {"OrxCamDeviceAfSetConfig=-102", 2, 1, af_source, kAfProcess, 72, 59,
         until(5, "OrxCamDeviceAfSetConfig(dev, *")},
        {"OrxCamDeviceAfSetRoiIndex=-102", 2, 1, af_source, kAfProcess, 75, 59,
         until(6, "OrxCamDeviceAfSetRoiIndex(dev, 17) = -102 injected")},
        {"OrxCamDeviceAfEnable=-103", 2, 1, af_source, kAfProcess, 78, 59,
         until(7, "OrxCamDeviceAfEnable(dev) = -103 injected")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rule) + " unitMode " + std::to_string(c.mode));
        no_faults();
        preset_af();
        clear_traces();
        fc_record(c.mode);
        afm_record(c.afm_on);
        af_record();
        // Set only after preset_af, which itself uses OrxCamDeviceAfSetConfig and would otherwise
        // run into the rule for that call.
        fail(c.rule);
        // The expected status is taken from the rule's text, so "OrxCamDeviceAfDisable=-103" gives
        // -103 and the two cannot drift apart.
        const int status = std::atoi(std::strchr(c.rule, '=') + 1);
        EXPECT_EQ(KalDriverUnits_focusControl_process(units), status);
        EXPECT_TRUE(match_lines(calls(), c.calls));
        std::vector<std::string> expected;
        // The inner handler traces first and focus_control afterwards with the same status. Steps
        // that focus_control makes itself, and the untraced disable, leave one trace only.
        if (!c.inner_source.empty()) {
            expected.push_back(trace_line(c.inner_source, c.inner_line, c.inner_function,
                                          device_text(status), status));
        }
        expected.push_back(
            trace_line("focus_control", c.line, kFcProcess, device_text(status), status));
        EXPECT_EQ(trace_texts(3), expected);
    }

    // Failed reads leave the records as they were.
    no_faults();
    clear_traces();
    fc_record(1);
    fail("OrxCamDeviceSensorGetFocusPositon=-104");
    EXPECT_EQ(KalDriverUnits_focusControl_statistics(units), -104);
    EXPECT_EQ(get<uint16_t>("FC", 4), 400);
    EXPECT_EQ(get<uint32_t>("FC", 8), 0x11223344u);
    no_faults();
    // A known filler over all 36 result bytes, so that even a partial copy after the failed read
    // would be seen.
    std::memset(raw("AFM") + 20, 0x5C, 36);
    fail("OrxCamDeviceAfmGetStatistics=-106");
    EXPECT_EQ(KalDriverUnits_autoFocusMeasurement_statistics(units), -106);
    for (std::size_t i = 20; i < 56; ++i) {
        EXPECT_EQ(raw("AFM")[i], 0x5C) << i;
    }
    // The traces were not cleared between the two failures, so both are expected here in the order
    // they happened.
    EXPECT_EQ(
        trace_texts(3),
        (std::vector<std::string>{
            trace_line("focus_control", 76, kFcStatistics, device_text(-104), -104),
            trace_line("auto_focus_measurement", 84, kAfmStatistics, device_text(-106), -106)}));

    // Without a database every handler stops at its query, without a device
    // call.
    no_faults();
    clear_calls();
    clear_traces();
    without_database([&] {
        // Called directly and not through focus_control, so each of the three reports its own
        // query line.
        EXPECT_EQ(KalDriverUnits_focusControl_process(units), KAL_STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(KalDriverUnits_autoFocusMeasurement_process(units), KAL_STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(KalDriverUnits_autoFocus_3_process(units), KAL_STATUS_INVALID_ARGUMENT);
    });
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(trace_texts(3),
              (std::vector<std::string>{
                  trace_line("focus_control", 31, kFcProcess, "invalid argument", 2),
                  trace_line("auto_focus_measurement", 34, kAfmProcess, "invalid argument", 2),
                  trace_line("auto_focus_3", 56, kAfProcess, "invalid argument", 2)}));
}

TEST_F(FocusUnits, WrappersDoNothingForAnInertDriverAndReachTheirHandlerOtherwise) {
    // These two values decide the first calls listed below: mode 1 makes the focus wrapper begin
    // with OrxCamDeviceAfDisable, and 0 makes the measurement wrapper begin with
    // OrxCamDeviceAfmDisable.
    fc_record(1);
    afm_record(0);
    struct Wrapper {
        const char* name;
        KalStatus (*call)(KalDriver*);
        const char* first_call;
    } wrappers[] = {
        {"FocusControl_process", KalDriverFocusControl_process, "OrxCamDeviceAfDisable"},
        {"FocusControl_statistics", KalDriverFocusControl_statistics,
         "OrxCamDeviceSensorGetFocusPositon"},
        {"AutoFocusMeasurement_process", KalDriverAutoFocusMeasurement_process,
         "OrxCamDeviceAfmDisable"},
        {"AutoFocusMeasurement_statistics", KalDriverAutoFocusMeasurement_statistics,
         "OrxCamDeviceAfmGetStatus"},
    };
    for (const auto& w : wrappers) {
        SCOPED_TRACE(w.name);
        // The same wrapper runs with the flag set and then clear, so the silence of the first run
        // is shown to come from the flag and not from a wrapper that never calls anything.
        driver->params.inert = 1;
        clear_calls();
        EXPECT_EQ(w.call(driver), 0);
        EXPECT_TRUE(calls().empty());
        driver->params.inert = 0;
        EXPECT_EQ(w.call(driver), 0);
        const auto names = call_names();
        // An ASSERT, since names[0] on an empty list would be undefined.
        ASSERT_FALSE(names.empty());
        EXPECT_EQ(names[0], w.first_call);
    }
    // Without a units object every handler refuses before any call.
    clear_calls();
    for (const auto handler :
         {KalDriverUnits_focusControl_process, KalDriverUnits_focusControl_statistics,
          KalDriverUnits_autoFocusMeasurement_process,
          KalDriverUnits_autoFocusMeasurement_statistics, KalDriverUnits_autoFocus_3_process}) {
        // The null pointer must be turned down before it is followed, and the log checked after
        // the loop shows that no handler got as far as the device.
        EXPECT_EQ(handler(nullptr), KAL_STATUS_INVALID_ARGUMENT);
    }
    EXPECT_TRUE(calls().empty());
}

}  // namespace
}  // namespace camflow_test
