// Noise-reduction units against the simulated device: the calls each mode
// makes, the exact configuration each SetConfig receives (device offsets
// typed from the block descriptions, every field the record does not carry
// as the device reported it), the read-backs and the failure traces.
#include <cmath>

#include "unit_harness.h"

namespace camflow_test {
namespace {

// Runs the handlers of three noise-reduction blocks against a simulated device and compares the
// logged device calls, the record's bytes and the emitted traces with exact expectations. Two
// fixtures supply the starting state: a device configuration with distinctive values and records
// filled at fixed offsets. A test presets the device, fills the record, arms a fault if it needs
// one, runs the handler and then checks. That order matters, because a preset is itself a device
// set that an earlier fault could hit. Expected configurations mostly start from the preset bytes,
// so a field the handler does not keep shows up as a difference.
constexpr const char* k2dnr = "2d_noise_reduction_3";
constexpr const char* k2dnrProcess = "KalDriverUnits_2DNoiseReduction_3_process";
constexpr const char* k2dnrStatistics = "KalDriverUnits_2DNoiseReduction_3_statistics";
constexpr const char* kA2dnrProcess = "KalDriverUnits_auto2DNoiseReduction_3_process";

// The manual record feeds the end of the 280-byte configuration (record offsets 4, 8 and 12 go to
// device offsets 268, 272 and 276), while a profile of the automatic record fills the table in
// front of it. auto_record and auto_expected spell out the same values separately, so they must be
// changed together.
class Units2dnr : public UnitHarness {
  protected:
    // A configuration the device holds before the unit runs, so that the
    // fields a unit must keep are not all zero: gain table of 3 points and
    // manual values 1, 1.0, 4 (the block's defaults).
    Bytes device_before() {
        // The table columns have 20 entries: gains at 8 (8 + 20 * 4 = 88), P3 bytes at 88, P2
        // floats at 108 and P1 words at 188, ending at 268, where the manual values begin.
        Bytes c(280);
        c.put<uint8_t>(4, 3).put(8, 1.0f).put(12, 2.0f).put(16, 4.0f);
        c.put<uint8_t>(88, 11).put(108, 0.5f).put<uint32_t>(188, 1);
        c.put<uint32_t>(268, 1).put(272, 1.0f).put<uint8_t>(276, 4);
        return c;
    }
    void preset() { preset_block(OrxCamDevice2DnrSetConfig, device_before()); }
    // The three values differ from those in device_before (7 against 1, 2.5 against 1.0, 9 against
    // 4), so a field that is not copied changes the logged bytes. Offset 13, readStatus, is left
    // alone; a test that depends on it must set it.
    void manual_record(uint32_t mode) {
        put<uint32_t>("2DNR_3", 0, mode);
        put<uint8_t>("2DNR_3", 4, 7);
        put<float>("2DNR_3", 8, 2.5f);
        put<uint8_t>("2DNR_3", 12, 9);
    }
    // Profile 2 of "A2DNR_3": three gains, then 0.0, then non-zero gains
    // that the count must not reach; P1 0x80 (widens to 0x00000080), P2 and
    // P3 per point.
    void auto_record(uint64_t selected = 2) {
        uint8_t* r = raw("A2DNR_3");
        // Profiles are 204 bytes apart, so profile 2 begins at 12 + 2 * 204 = 420. It is the one
        // filled whatever index is selected, which lets a test select 20 without writing outside
        // the profiles.
        uint8_t* p = r + 12 + 2 * 204;
        // Gains 6 to 19 have no initialiser and are 0.0. Counting all non-zero gains would give 5
        // and counting up to the last one 6; stopping at the first zero gives the expected 3.
        const float gains[20] = {1, 2, 4, 0, 16, 32};
        std::memcpy(p, gains, sizeof gains);
        for (int i = 0; i < 20; ++i) {
            p[81 + i] = static_cast<uint8_t>(0x80 + i);
            poke(p, 104 + 4 * i, 0.25f * static_cast<float>(i));
            p[184 + i] = static_cast<uint8_t>(i * 3);
        }
        poke(r, 4120, selected);
    }
    // All 20 entries of the four columns are expected, also those past the count of 3. Bytes 268
    // to 279 stay as device_before set them, since the automatic mode must not disturb the manual
    // values.
    Bytes auto_expected() {
        Bytes c = device_before();
        c.put<uint32_t>(0, 1).put<uint8_t>(4, 3);
        const float gains[20] = {1, 2, 4, 0, 16, 32};
        for (int i = 0; i < 20; ++i) {
            c.put(8 + 4 * i, gains[i]);
            c.put<uint8_t>(88 + i, static_cast<uint8_t>(i * 3));
            c.put(108 + 4 * i, 0.25f * static_cast<float>(i));
            // P1 has its top bit set in the record, so a signed widening would show here as
            // 0xFFFFFF80.
            c.put<uint32_t>(188 + 4 * i, 0x80u + static_cast<uint32_t>(i));
        }
        return c;
    }
};

// Mode 5 checks that a value other than 0 and 1 takes the same automatic path as 2. The set must
// come before the enable, so that the block does not start on its old configuration.
TEST_F(Units2dnr, EachModeMakesItsCallsWithTheRecordsFieldsOverTheReportedConfiguration) {
    // The gain table and its count stay as the device reported them, which is why the handler has
    // to read the configuration before it sets one. A set built from zeros would lose the count at
    // 4 and the gains from 8 on.
    Bytes manual = device_before();
    manual.put<uint32_t>(268, 7).put(272, 2.5f).put<uint8_t>(276, 9);
    const std::string set_manual = "OrxCamDevice2DnrSetConfig(dev, " + manual.logged() + ") = 0";
    const std::string set_auto =
        "OrxCamDevice2DnrSetConfig(dev, " + auto_expected().logged() + ") = 0";
    struct Case {
        uint32_t mode;
        std::vector<std::string> calls;
    } cases[] = {
        {0, {"OrxCamDevice2DnrDisable(dev) = 0"}},
        {1,
         {"OrxCamDevice2DnrGetConfig(dev, out) = 0", set_manual,
          "OrxCamDevice2DnrEnable(dev) = 0"}},
        {2,
         {"OrxCamDevice2DnrGetConfig(dev, out) = 0", set_auto, "OrxCamDevice2DnrEnable(dev) = 0"}},
        {5,
         {"OrxCamDevice2DnrGetConfig(dev, out) = 0", set_auto, "OrxCamDevice2DnrEnable(dev) = 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("unitMode " + std::to_string(c.mode));
        preset();
        manual_record(c.mode);
        auto_record();
        EXPECT_EQ(KalDriverUnits_2DNoiseReduction_3_process(units), 0);
        EXPECT_TRUE(match_lines(calls(), c.calls));
        EXPECT_TRUE(traces().empty());
    }
}

TEST_F(Units2dnr, ProfileIndexAndPointCountEdges) {
    // A first gain of 0.0 gives no points, twenty non-zero gains twenty; the
    // table is copied and set either way.
    for (const float first : {0.0f, 1.0f}) {
        preset();
        auto_record(0);
        float* gains = reinterpret_cast<float*>(raw("A2DNR_3") + 12);
        // When the first gain is 0.0 the rest run from 2.0 to 20.0, so the count must stop at the
        // first zero and give 0, not 19. In the other pass no zero ends the column, and the count
        // has to stop at its 20 entries.
        for (int i = 0; i < 20; ++i) {
            gains[i] = first == 0.0f && i == 0 ? 0.0f : 1.0f + static_cast<float>(i);
        }
        EXPECT_EQ(KalDriverUnits_auto2DNoiseReduction_3_process(units), 0);
        const auto lines = calls();
        // The automatic handler on its own reads and sets but does not enable, hence two calls.
        // This has to be an assertion, because lines[1] is indexed below.
        ASSERT_EQ(lines.size(), 2u);
        Bytes prefix(8);
        prefix.put<uint32_t>(0, 1).put<uint8_t>(4, first == 0.0f ? 0 : 20);
        // A logged block is its size, a colon and hex bytes. Skipping the two characters "8:"
        // leaves ten digits, the mode word and the count byte: 0100000014 for 20 points,
        // 0100000000 for none.
        const std::string head = "OrxCamDevice2DnrSetConfig(dev, 280:" +
                                 prefix.logged().substr(2, 10);  // "01000000" + count byte
        EXPECT_EQ(lines[1].substr(0, head.size()), head) << lines[1];
    }
    // An index outside the 20 profiles is refused before any device call.
    auto_record(20);
    clear_calls();
    EXPECT_EQ(KalDriverUnits_auto2DNoiseReduction_3_process(units), KAL_STATUS_INVALID_ARGUMENT);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(
        trace_texts(3),
        (std::vector<std::string>{trace_line("auto_2d_noise_reduction_3", 36, kA2dnrProcess,
                                             "invalid argument", KAL_STATUS_INVALID_ARGUMENT)}));
}

// Both reads must give the same values here, so the logged call is what tells them apart: bit 0 of
// readStatus selects GetStatus for 1 and 3, and GetConfig for 0.
TEST_F(Units2dnr, StatisticsReadTheLiveValuesOrTheConfigurationAndP1ComesBackAsASwitch) {
    preset();
    Bytes c = device_before();
    // The device holds 7 for P1 but the record must receive 1. The values 0.75 and 200 differ from
    // the 2.5 and 9 that manual_record writes before each read, so stale record contents cannot
    // satisfy the checks.
    c.put<uint32_t>(268, 7).put(272, 0.75f).put<uint8_t>(276, 200);
    ASSERT_EQ(OrxCamDevice2DnrSetConfig(device(), c.data().data()), 0);
    ASSERT_EQ(OrxCamDevice2DnrEnable(device()), 0);
    for (const uint8_t read_status : {uint8_t{1}, uint8_t{0}, uint8_t{3}}) {
        SCOPED_TRACE("readStatus " + std::to_string(read_status));
        clear_calls();
        manual_record(1);
        put<uint8_t>("2DNR_3", 13, read_status);
        EXPECT_EQ(KalDriverUnits_2DNoiseReduction_3_statistics(units), 0);
        EXPECT_EQ(get<uint8_t>("2DNR_3", 4), 1);
        EXPECT_EQ(get<float>("2DNR_3", 8), 0.75f);
        EXPECT_EQ(get<uint8_t>("2DNR_3", 12), 200);
        EXPECT_EQ(get<uint32_t>("2DNR_3", 0), 1u);
        EXPECT_TRUE(
            match_lines(calls(), {(read_status & 1) ? "OrxCamDevice2DnrGetStatus(dev, out) = 0"
                                                    : "OrxCamDevice2DnrGetConfig(dev, out) = 0"}));
    }
}

// The steps run read, set, enable, and the first failure ends the handler with the device's own
// status, so the expected calls stop there. In automatic mode a failed set is traced by the
// automatic handler and then by its caller; a failed enable is traced once, because the automatic
// handler had already succeeded.
TEST_F(Units2dnr, AFailingStepIsTracedWithItsLineAndEndsTheHandler) {
    struct Case {
        const char* rule;
        uint32_t mode;
        int line;
        std::vector<std::string> calls;
        int traced_by_auto;  // line of the automatic handler's own trace, 0: none
    } cases[] = {
        {"OrxCamDevice2DnrGetConfig=-104",
         1,
         43,
         {"OrxCamDevice2DnrGetConfig(dev, out) = -104 injected"},
         0},
        {"OrxCamDevice2DnrSetConfig=-102",
         1,
         54,
         {"OrxCamDevice2DnrGetConfig(dev, out) = 0", "OrxCamDevice2DnrSetConfig(dev, *"},
         0},
        {"OrxCamDevice2DnrEnable=-103",
         1,
         61,
         {"OrxCamDevice2DnrGetConfig(dev, out) = 0", "OrxCamDevice2DnrSetConfig(dev, *",
          "OrxCamDevice2DnrEnable(dev) = -103 injected"},
         0},
        {"OrxCamDevice2DnrSetConfig=-102",
         2,
         57,
         {"OrxCamDevice2DnrGetConfig(dev, out) = 0", "OrxCamDevice2DnrSetConfig(dev, *"},
         66},
        {"OrxCamDevice2DnrEnable=-103",
         2,
         61,
         {"OrxCamDevice2DnrGetConfig(dev, out) = 0", "OrxCamDevice2DnrSetConfig(dev, *",
          "OrxCamDevice2DnrEnable(dev) = -103 injected"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rule) + " unitMode " + std::to_string(c.mode));
        // The old fault has to go before preset, which itself calls SetConfig, and the new one is
        // armed after it. With a set rule active the starting configuration would not reach the
        // device.
        no_faults();
        preset();
        clear_traces();
        manual_record(c.mode);
        auto_record();
        fail(c.rule);
        // The expected status is parsed from the rule: OrxCamDevice2DnrSetConfig=-102 gives -102.
        // A new case must keep the name=status form, since strchr returns null when there is no
        // equals sign.
        const int status = std::atoi(std::strchr(c.rule, '=') + 1);
        EXPECT_EQ(KalDriverUnits_2DNoiseReduction_3_process(units), status);
        EXPECT_TRUE(match_lines(calls(), c.calls));
        std::vector<std::string> expected;
        if (c.traced_by_auto != 0) {
            expected.push_back(trace_line("auto_2d_noise_reduction_3", c.traced_by_auto,
                                          kA2dnrProcess, device_text(status), status));
        }
        expected.push_back(trace_line(k2dnr, c.line, k2dnrProcess, device_text(status), status));
        EXPECT_EQ(trace_texts(3), expected);
    }
    // Switching off returns the disable's status without a trace.
    no_faults();
    clear_traces();
    manual_record(0);
    fail("OrxCamDevice2DnrDisable=-101");
    EXPECT_EQ(KalDriverUnits_2DNoiseReduction_3_process(units), -101);
    EXPECT_TRUE(traces().empty());
}

TEST_F(Units2dnr, FailedQueryAndFailedReadLeaveTheRecordAsItWas) {
    manual_record(1);
    // readStatus 1 sends the handler to GetStatus, the call made to fail below. P1 is 7 in the
    // record and a completed read would store a switch value, so finding 7 afterwards shows that
    // nothing was written.
    put<uint8_t>("2DNR_3", 13, 1);
    fail("OrxCamDevice2DnrGetStatus=-106");
    EXPECT_EQ(KalDriverUnits_2DNoiseReduction_3_statistics(units), -106);
    EXPECT_EQ(get<uint8_t>("2DNR_3", 4), 7);
    EXPECT_EQ(get<float>("2DNR_3", 8), 2.5f);
    EXPECT_EQ(trace_texts(3), (std::vector<std::string>{trace_line(k2dnr, 83, k2dnrStatistics,
                                                                   device_text(-106), -106)}));

    no_faults();
    clear_traces();
    clear_calls();
    // With no database there is no record to work from, so both handlers must return before any
    // device call. The traces carry the returned status, written as 2 below.
    without_database([&] {
        EXPECT_EQ(KalDriverUnits_2DNoiseReduction_3_process(units), KAL_STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(KalDriverUnits_2DNoiseReduction_3_statistics(units), KAL_STATUS_INVALID_ARGUMENT);
    });
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(trace_texts(3), (std::vector<std::string>{
                                  trace_line(k2dnr, 33, k2dnrProcess, "invalid argument", 2),
                                  trace_line(k2dnr, 75, k2dnrStatistics, "invalid argument", 2)}));
}

// ---- Temporal ("3DNR_1_2", "A3DNR_1_2") and colour ("CNR") noise filters ----

constexpr const char* k3dnr = "3d_noise_reduction_1_2";
constexpr const char* kA3dnr = "auto_3d_noise_reduction_1_2";
constexpr const char* kCnr = "color_noise_reduction";
constexpr const char* k3dnrProcess = "KalDriverUnits_3DNoiseReduction_1_2_process";
constexpr const char* k3dnrStatistics = "KalDriverUnits_3DNoiseReduction_1_2_statistics";
constexpr const char* kA3dnrProcess = "KalDriverUnits_auto3DNoiseReduction_1_2_process";
constexpr const char* kCnrProcess = "KalDriverUnits_colorNoiseReduction_process";
constexpr const char* kCnrStatistics = "KalDriverUnits_colorNoiseReduction_statistics";

using UnitHandler = KalStatus (*)(KalDriverUnits*);

// Serves the temporal and colour filters together, because their tests run both through one table
// of handler pointers. The temporal record holds P1, P2 and P3 at 4, 8 and 12, while the device
// keeps the manual values in reverse order: P3 at 228, P2 at 232 and P1 at 236. profile_3dnr and
// dnr3_auto_expected repeat the same values and must be changed together.
class NoiseUnits : public UnitHarness {
  protected:
    // The temporal filter's configuration before a unit runs: in table mode
    // with one gain point (whose values a manual setting must keep), manual
    // P3 0x7E, P2 0x89ABCDEF, P1 0x1234.
    static Bytes dnr3_before() {
        // With 20 entries per column, gains start at 8, P3 at 88, P2 at 108 and P1 at 188; offset
        // 226 is the last P1 entry, 188 + 19 * 2. The second gain, 3.0, lies past the count of 1,
        // so a manual setting is also checked for keeping unused entries.
        Bytes c(240);
        c.put<uint32_t>(0, 1).put<uint8_t>(4, 1).put(8, 1.0f).put(12, 3.0f);
        c.put<uint8_t>(88, 0x33).put<uint32_t>(108, 0x44444444u).put<uint16_t>(188, 0x5555);
        c.put<uint8_t>(89, 0x66).put<uint16_t>(226, 0x7777);  // past the columns' first entries
        c.put<uint8_t>(228, 0x7E).put<uint32_t>(232, 0x89ABCDEFu).put<uint16_t>(236, 0x1234);
        return c;
    }
    void preset_3dnr(const Bytes& c) { preset_block(OrxCamDevice3DnrSetConfig, c); }
    // Bytes 6 and 7, after the 16-bit P1, are not written here, and the statistics test expects
    // them to be zero. The default readStatus of 0 makes the statistics handler read the
    // configuration.
    void record_3dnr(uint32_t mode, uint8_t read_status = 0) {
        put<uint32_t>("3DNR_1_2", 0, mode);
        put<uint16_t>("3DNR_1_2", 4, 0xBEEF);
        put<uint32_t>("3DNR_1_2", 8, 0x0A0B0C0Du);
        put<uint8_t>("3DNR_1_2", 12, 0xA5);
        put<uint8_t>("3DNR_1_2", 13, read_status);
    }
    // Profile `at` of "A3DNR_1_2" (profiles 244 bytes apart from 16): P1
    // (16-bit) at 0, gains at 40, P2 (32-bit) at 124, P3 (16-bit, low byte
    // used) at 204; gains 1, 2, 4, 0 then non-zero ones the count must not
    // reach; P3 of point 0 is 0x1FF.
    void profile_3dnr(uint64_t selected, uint64_t at) {
        uint8_t* r = raw("A3DNR_1_2");
        // Profile 3, for example, starts at 16 + 3 * 244 = 748. The filled profile and the
        // selected index are separate arguments, so an index out of range can be stored while the
        // data still goes to a profile that exists.
        uint8_t* p = r + 16 + at * 244;
        const float gains[20] = {1, 2, 4, 0, 16, 32};
        std::memcpy(p + 40, gains, sizeof gains);
        for (int i = 0; i < 20; ++i) {
            poke(p, 2 * i, static_cast<uint16_t>(0xC000 + i));
            poke(p, 124 + 4 * i, 0x01000000u * static_cast<uint32_t>(i + 1) + 7);
            // P3 has 16 bits in the record and 8 on the device, and the low byte is what must
            // arrive: 0x305 becomes 0x05. Clamping would give 0xFF there. At point 0 both ways
            // give 0xFF, so it is the later points that tell them apart.
            poke(p, 204 + 2 * i, i == 0 ? uint16_t{0x1FF} : static_cast<uint16_t>(0x300 + i));
        }
        poke(r, 4920, selected);
    }
    // The marks dnr3_before left in the columns are overwritten, 0x66 at 89 by 0x01 and 0x7777 at
    // 226 by 0xC013, because whole columns are copied although the count is 3. The manual values
    // from 228 on stay.
    static Bytes dnr3_auto_expected() {
        Bytes c = dnr3_before();
        c.put<uint32_t>(0, 1).put<uint8_t>(4, 3);
        const float gains[20] = {1, 2, 4, 0, 16, 32};
        for (int i = 0; i < 20; ++i) {
            c.put(8 + 4 * i, gains[i]);
            c.put<uint8_t>(88 + i, i == 0 ? 0xFF : static_cast<uint8_t>(i));
            c.put<uint32_t>(108 + 4 * i, 0x01000000u * static_cast<uint32_t>(i + 1) + 7);
            c.put<uint16_t>(188 + 2 * i, static_cast<uint16_t>(0xC000 + i));
        }
        return c;
    }

    // The colour filter's six bytes: a 32-bit value at 0, a 16-bit one at 4.
    static Bytes cnr_before() {
        Bytes c(6);
        c.put<uint32_t>(0, 0xCAFEBABEu).put<uint16_t>(4, 0x4321);
        return c;
    }
    void preset_cnr() { preset_block(OrxCamDeviceCnrSetConfig, cnr_before()); }
    void record_cnr(uint32_t mode) {
        put<uint32_t>("CNR", 0, mode);
        put<uint32_t>("CNR", 4, 0x01020304u);
        put<uint16_t>("CNR", 8, 0xA1B2);
        // Sentinel right behind the 16-bit value at 8: a 32-bit write-back would reach these bytes
        // and change them.
        put<uint16_t>("CNR", 10, 0xEEEE);
    }
};

// The filters differ for modes above 1: the temporal one programs its table and enables for 2 and
// 5, while the colour one just enables for 2 and 7, with neither a read nor a set.
TEST_F(NoiseUnits, EachModeMakesItsCallsWithTheRecordsFieldsOverTheReportedConfiguration) {
    Bytes dnr3_manual = dnr3_before();
    // A manual setting also has to take the filter out of table mode, so the word at 0 goes from 1
    // to 0 while the count and columns stay.
    dnr3_manual.put<uint32_t>(0, 0)
        .put<uint8_t>(228, 0xA5)
        .put<uint32_t>(232, 0x0A0B0C0Du)
        .put<uint16_t>(236, 0xBEEF);
    const std::string set3_manual =
        "OrxCamDevice3DnrSetConfig(dev, " + dnr3_manual.logged() + ") = 0";
    const std::string set3_auto =
        "OrxCamDevice3DnrSetConfig(dev, " + dnr3_auto_expected().logged() + ") = 0";
    const std::string get3 = "OrxCamDevice3DnrGetConfig(dev, out) = 0";
    const std::string enable3 = "OrxCamDevice3DnrEnable(dev) = 0";
    // The two record values cover all six bytes (4 + 2), so nothing of cnr_before remains to be
    // kept and the expectation can start from a new block.
    Bytes cnr_manual(6);
    cnr_manual.put<uint32_t>(0, 0x01020304u).put<uint16_t>(4, 0xA1B2);
    struct Case {
        UnitHandler handler;
        uint32_t mode;
        std::vector<std::string> calls;
    } cases[] = {
        {KalDriverUnits_3DNoiseReduction_1_2_process, 0, {"OrxCamDevice3DnrDisable(dev) = 0"}},
        {KalDriverUnits_3DNoiseReduction_1_2_process, 1, {get3, set3_manual, enable3}},
        {KalDriverUnits_3DNoiseReduction_1_2_process, 2, {get3, set3_auto, enable3}},
        {KalDriverUnits_3DNoiseReduction_1_2_process, 5, {get3, set3_auto, enable3}},
        // The automatic handler alone programs the table but leaves the
        // block as it is.
        {KalDriverUnits_auto3DNoiseReduction_1_2_process, 1, {get3, set3_auto}},
        {KalDriverUnits_colorNoiseReduction_process, 0, {"OrxCamDeviceCnrDisable(dev) = 0"}},
        {KalDriverUnits_colorNoiseReduction_process,
         1,
         {"OrxCamDeviceCnrGetConfig(dev, out) = 0",
          "OrxCamDeviceCnrSetConfig(dev, " + cnr_manual.logged() + ") = 0",
          "OrxCamDeviceCnrEnable(dev) = 0"}},
        {KalDriverUnits_colorNoiseReduction_process, 2, {"OrxCamDeviceCnrEnable(dev) = 0"}},
        {KalDriverUnits_colorNoiseReduction_process, 7, {"OrxCamDeviceCnrEnable(dev) = 0"}},
    };
    // Both blocks and their records are prepared whichever handler runs, so a call to the wrong
    // block shows up in the exact list. The reference is needed for the case index: the address of
    // a copy would not lie in the array.
    for (const Case& c : cases) {
        SCOPED_TRACE("case " + std::to_string(&c - cases) + " unitMode " + std::to_string(c.mode));
        preset_3dnr(dnr3_before());
        preset_cnr();
        record_3dnr(c.mode);
        profile_3dnr(3, 3);
        record_cnr(c.mode);
        EXPECT_EQ(c.handler(units), 0);
        EXPECT_TRUE(match_lines(calls(), c.calls));
        EXPECT_TRUE(traces().empty());
    }
}

TEST_F(NoiseUnits, TemporalProfileEdges) {
    // A first gain of 0.0 gives no points, twenty non-zero gains twenty; the
    // table is copied and set either way. Profile 0 and profile 19 are the
    // ends of the record.
    struct Case {
        uint64_t profile;
        bool first_zero;
        uint8_t count;
    } cases[] = {{0, true, 0}, {19, false, 20}, {0, false, 20}, {19, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("profile " + std::to_string(c.profile));
        preset_3dnr(dnr3_before());
        profile_3dnr(c.profile, c.profile);
        // Profile 19 starts at 16 + 19 * 244 = 4652 and ends at 4896, below the selected index at
        // 4920. The gains written here, 0.5 to 10.0, replace those from profile_3dnr.
        float* gains = reinterpret_cast<float*>(raw("A3DNR_1_2") + 16 + c.profile * 244 + 40);
        for (int i = 0; i < 20; ++i) {
            gains[i] = c.first_zero && i == 0 ? 0.0f : 0.5f * static_cast<float>(i + 1);
        }
        EXPECT_EQ(KalDriverUnits_auto3DNoiseReduction_1_2_process(units), 0);
        // Just the count and the gains need adjusting, because profile_3dnr writes the same P1, P2
        // and P3 columns into whichever profile it is given.
        Bytes expected = dnr3_auto_expected();
        expected.put<uint8_t>(4, c.count);
        for (int i = 0; i < 20; ++i) {
            expected.put(8 + 4 * i, gains[i]);
        }
        EXPECT_TRUE(match_lines(calls(),
                                {"OrxCamDevice3DnrGetConfig(dev, out) = 0",
                                 "OrxCamDevice3DnrSetConfig(dev, " + expected.logged() + ") = 0"}));
    }
    // Indexes past the 20 profiles (also ones whose 32-bit part is small)
    // are refused before any device call.
    for (const uint64_t selected : {uint64_t{20}, uint64_t{0x100000000}, ~uint64_t{0}}) {
        clear_calls();
        clear_traces();
        profile_3dnr(selected, 0);
        EXPECT_EQ(KalDriverUnits_auto3DNoiseReduction_1_2_process(units),
                  KAL_STATUS_INVALID_ARGUMENT);
        EXPECT_TRUE(calls().empty());
        EXPECT_EQ(
            trace_texts(3),
            (std::vector<std::string>{trace_line(kA3dnr, 36, kA3dnrProcess, "invalid argument",
                                                 KAL_STATUS_INVALID_ARGUMENT)}));
    }
}

TEST_F(NoiseUnits, StatisticsWriteTheValuesBackAtTheRecordsWidths) {
    // In table mode the status reports the nearest gain point (the only one
    // here: P3 0x33, P2 0x44444444, P1 0x5555) while the configuration keeps
    // the manual values: which read was made shows in the record.
    preset_3dnr(dnr3_before());
    // Presetting and enabling once is enough for all cases, since the statistics handlers read the
    // device and write the record.
    ASSERT_EQ(OrxCamDevice3DnrEnable(device()), 0);
    preset_cnr();
    struct Case {
        UnitHandler handler;
        uint8_t read_status;
        const char* call;
        const char* key;
        // A colour case has two fields, so fields[2] may be used in the temporal branch alone.
        std::vector<std::pair<std::size_t, uint32_t>> fields;  // offset, value (width below)
    } cases[] = {
        {KalDriverUnits_3DNoiseReduction_1_2_statistics,
         1,
         "OrxCamDevice3DnrGetStatus(dev, out) = 0",
         "3DNR_1_2",
         {{4, 0x5555}, {8, 0x44444444u}, {12, 0x33}}},
        {KalDriverUnits_3DNoiseReduction_1_2_statistics,
         3,
         "OrxCamDevice3DnrGetStatus(dev, out) = 0",
         "3DNR_1_2",
         {{4, 0x5555}, {8, 0x44444444u}, {12, 0x33}}},
        {KalDriverUnits_3DNoiseReduction_1_2_statistics,
         0,
         "OrxCamDevice3DnrGetConfig(dev, out) = 0",
         "3DNR_1_2",
         {{4, 0x1234}, {8, 0x89ABCDEFu}, {12, 0x7E}}},
        {KalDriverUnits_3DNoiseReduction_1_2_statistics,
         2,
         "OrxCamDevice3DnrGetConfig(dev, out) = 0",
         "3DNR_1_2",
         {{4, 0x1234}, {8, 0x89ABCDEFu}, {12, 0x7E}}},
        // The colour filter has no status read: always its configuration.
        {KalDriverUnits_colorNoiseReduction_statistics,
         1,
         "OrxCamDeviceCnrGetConfig(dev, out) = 0",
         "CNR",
         {{4, 0xCAFEBABEu}, {8, 0x4321}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("case " + std::to_string(&c - cases));
        clear_calls();
        record_3dnr(1, c.read_status);
        record_cnr(1);
        EXPECT_EQ(c.handler(units), 0);
        EXPECT_TRUE(match_lines(calls(), {c.call}));
        // Compared as a string, because == on two const char pointers would compare addresses.
        const bool dnr3 = std::string(c.key) == "3DNR_1_2";
        if (dnr3) {
            EXPECT_EQ(get<uint16_t>(c.key, 4), c.fields[0].second);
            EXPECT_EQ(get<uint16_t>(c.key, 6), 0u) << "P1 is 16 bits wide";
            EXPECT_EQ(get<uint32_t>(c.key, 8), c.fields[1].second);
            EXPECT_EQ(get<uint8_t>(c.key, 12), c.fields[2].second);
            EXPECT_EQ(get<uint8_t>(c.key, 13), c.read_status) << "readStatus is kept";
        } else {
            EXPECT_EQ(get<uint32_t>(c.key, 4), c.fields[0].second);
            EXPECT_EQ(get<uint16_t>(c.key, 8), c.fields[1].second);
            EXPECT_EQ(get<uint16_t>(c.key, 10), 0xEEEE) << "past the 16-bit value";
        }
        EXPECT_EQ(get<uint32_t>(c.key, 0), 1u) << "unitMode is kept";
    }
}

// A fault at each step of the temporal and colour filters: its trace line,
// the status passed through, and nothing after it.
TEST_F(NoiseUnits, AFailingStepIsTracedWithItsLineAndEndsTheHandler) {
    const std::string get3 = "OrxCamDevice3DnrGetConfig(dev, out) = 0";
    const std::string set3 = "OrxCamDevice3DnrSetConfig(dev, *";
    const auto t3 = [](int line, int status) {
        return trace_line(k3dnr, line, k3dnrProcess, device_text(status), status);
    };
    const auto ta = [](int line, int status) {
        return trace_line(kA3dnr, line, kA3dnrProcess, device_text(status), status);
    };
    const auto tc = [](int line, int status) {
        return trace_line(kCnr, line, kCnrProcess, device_text(status), status);
    };
    // The traces are listed in the order they are emitted, the automatic handler's before its
    // caller's. An empty list demands silence, as for a failing disable.
    struct Case {
        UnitHandler handler;
        uint32_t mode;
        const char* rule;
        std::vector<std::string> calls;
        std::vector<std::string> traces;
    } cases[] = {
        {KalDriverUnits_3DNoiseReduction_1_2_process,
         1,
         "OrxCamDevice3DnrGetConfig=-104",
         {"OrxCamDevice3DnrGetConfig(dev, out) = -104 injected"},
         {t3(43, -104)}},
        {KalDriverUnits_3DNoiseReduction_1_2_process,
         1,
         "OrxCamDevice3DnrSetConfig=-102",
         {get3, set3},
         {t3(54, -102)}},
        {KalDriverUnits_3DNoiseReduction_1_2_process,
         1,
         "OrxCamDevice3DnrEnable=-103",
         {get3, set3, "OrxCamDevice3DnrEnable(dev) = -103 injected"},
         {t3(61, -103)}},
        // The automatic handler's failure is traced there and again here,
        // and the block is not enabled.
        {KalDriverUnits_3DNoiseReduction_1_2_process,
         2,
         "OrxCamDevice3DnrGetConfig=-104",
         {"OrxCamDevice3DnrGetConfig(dev, out) = -104 injected"},
         {ta(42, -104), t3(57, -104)}},
        {KalDriverUnits_3DNoiseReduction_1_2_process,
         2,
         "OrxCamDevice3DnrSetConfig=-102",
         {get3, set3},
         {ta(66, -102), t3(57, -102)}},
        {KalDriverUnits_3DNoiseReduction_1_2_process,
         2,
         "OrxCamDevice3DnrEnable=-103",
         {get3, set3, "OrxCamDevice3DnrEnable(dev) = -103 injected"},
         {t3(61, -103)}},
        {KalDriverUnits_3DNoiseReduction_1_2_statistics,
         1,
         "OrxCamDevice3DnrGetConfig=-106",
         {"OrxCamDevice3DnrGetConfig(dev, out) = -106 injected"},
         {trace_line(k3dnr, 83, k3dnrStatistics, device_text(-106), -106)}},
        {KalDriverUnits_colorNoiseReduction_process,
         1,
         "OrxCamDeviceCnrGetConfig=-104",
         {"OrxCamDeviceCnrGetConfig(dev, out) = -104 injected"},
         {tc(43, -104)}},
        {KalDriverUnits_colorNoiseReduction_process,
         1,
         "OrxCamDeviceCnrSetConfig=-102",
         {"OrxCamDeviceCnrGetConfig(dev, out) = 0", "OrxCamDeviceCnrSetConfig(dev, *"},
         {tc(54, -102)}},
        {KalDriverUnits_colorNoiseReduction_process,
         1,
         "OrxCamDeviceCnrEnable=-103",
         {"OrxCamDeviceCnrGetConfig(dev, out) = 0", "OrxCamDeviceCnrSetConfig(dev, *",
          "OrxCamDeviceCnrEnable(dev) = -103 injected"},
         {tc(61, -103)}},
        {KalDriverUnits_colorNoiseReduction_process,
         2,
         "OrxCamDeviceCnrEnable=-103",
         {"OrxCamDeviceCnrEnable(dev) = -103 injected"},
         {tc(61, -103)}},
        {KalDriverUnits_colorNoiseReduction_statistics,
         1,
         "OrxCamDeviceCnrGetConfig=-106",
         {"OrxCamDeviceCnrGetConfig(dev, out) = -106 injected"},
         {trace_line(kCnr, 83, kCnrStatistics, device_text(-106), -106)}},
        // Switching off returns the disable's status without a trace.
        {KalDriverUnits_3DNoiseReduction_1_2_process,
         0,
         "OrxCamDevice3DnrDisable=-101",
         {"OrxCamDevice3DnrDisable(dev) = -101 injected"},
         {}},
        {KalDriverUnits_colorNoiseReduction_process,
         0,
         "OrxCamDeviceCnrDisable=-101",
         {"OrxCamDeviceCnrDisable(dev) = -101 injected"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rule) + " unitMode " + std::to_string(c.mode));
        no_faults();
        preset_3dnr(dnr3_before());
        preset_cnr();
        clear_traces();
        record_3dnr(c.mode);
        // Profile 1 is valid, so the automatic handler gets past its index check and reaches the
        // call that fails. The statistics cases go through GetConfig, the call their rules name.
        profile_3dnr(1, 1);
        record_cnr(c.mode);
        fail(c.rule);
        const int status = std::atoi(std::strchr(c.rule, '=') + 1);
        EXPECT_EQ(c.handler(units), status);
        EXPECT_TRUE(match_lines(calls(), c.calls));
        EXPECT_EQ(trace_texts(3), c.traces);
        EXPECT_EQ(get<uint16_t>("3DNR_1_2", 4), 0xBEEF) << "a failed read leaves the record";
        EXPECT_EQ(get<uint32_t>("CNR", 4), 0x01020304u) << "a failed read leaves the record";
    }
}

TEST_F(NoiseUnits, AFailedQueryIsTracedAndNothingReachesTheDevice) {
    // Without a units object the same traces come from the handlers' edge.
    without_database([&] {
        // The cast gives both elements the same pointer type; with a bare nullptr the type of the
        // list could not be deduced.
        for (KalDriverUnits* object : {units, static_cast<KalDriverUnits*>(nullptr)}) {
            SCOPED_TRACE(object == nullptr ? "no units object" : "no database");
            clear_traces();
            // The traces of the five handlers are collected and compared once, so the order here
            // must match the expected list. The automatic handler traces this failure at 31 and a
            // bad profile index at 36, which tells the two apart although both return the same
            // status.
            for (const UnitHandler handler : {KalDriverUnits_3DNoiseReduction_1_2_process,
                                              KalDriverUnits_3DNoiseReduction_1_2_statistics,
                                              KalDriverUnits_auto3DNoiseReduction_1_2_process,
                                              KalDriverUnits_colorNoiseReduction_process,
                                              KalDriverUnits_colorNoiseReduction_statistics}) {
                EXPECT_EQ(handler(object), KAL_STATUS_INVALID_ARGUMENT);
            }
            EXPECT_TRUE(calls().empty());
            EXPECT_EQ(trace_texts(3),
                      (std::vector<std::string>{
                          trace_line(k3dnr, 33, k3dnrProcess, "invalid argument", 2),
                          trace_line(k3dnr, 75, k3dnrStatistics, "invalid argument", 2),
                          trace_line(kA3dnr, 31, kA3dnrProcess, "invalid argument", 2),
                          trace_line(kCnr, 33, kCnrProcess, "invalid argument", 2),
                          trace_line(kCnr, 75, kCnrStatistics, "invalid argument", 2)}));
        }
    });
}

// An inert driver gets status 0, the same as a successful run, so the call log is what shows that
// the handler did not run.
TEST_F(NoiseUnits, WrappersDoNothingForAnInertDriverAndRunTheirHandlerOtherwise) {
    using Wrapper = KalStatus (*)(KalDriver*);
    struct Case {
        Wrapper wrapper;
        const char* key;
        const char* first_call;
    } cases[] = {
        {KalDriver3DNoiseReduction_1_2_process, "3DNR_1_2", "OrxCamDevice3DnrDisable(dev) = 0"},
        {KalDriver3DNoiseReduction_1_2_statistics, "3DNR_1_2",
         "OrxCamDevice3DnrGetConfig(dev, out) = 0"},
        {KalDriverColorNoiseReduction_process, "CNR", "OrxCamDeviceCnrDisable(dev) = 0"},
        {KalDriverColorNoiseReduction_statistics, "CNR", "OrxCamDeviceCnrGetConfig(dev, out) = 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Mode 0 limits the process handlers to one call, the disable, so a list of one entry is
        // exact. The statistics handlers do not act on the mode; the temporal one reads the
        // configuration as long as bit 0 of its readStatus is clear.
        put<uint32_t>(c.key, 0, 0);
        clear_calls();
        driver->params.inert = 1;
        EXPECT_EQ(c.wrapper(driver), 0);
        EXPECT_TRUE(calls().empty());
        driver->params.inert = 0;
        EXPECT_EQ(c.wrapper(driver), 0);
        EXPECT_TRUE(match_lines(calls(), {c.first_call}));
    }
}

}  // namespace
}  // namespace camflow_test
