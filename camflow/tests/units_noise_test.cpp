// Noise-reduction units against the simulated device: the calls each mode
// makes, the exact configuration each SetConfig receives (device offsets
// typed from the block descriptions, every field the record does not carry
// as the device reported it), the read-backs and the failure traces.
#include <cmath>

#include "unit_harness.h"

namespace camflow_test {
namespace {

constexpr const char* k2dnr = "2d_noise_reduction_3";
constexpr const char* k2dnrProcess = "KalDriverUnits_2DNoiseReduction_3_process";
constexpr const char* k2dnrStatistics = "KalDriverUnits_2DNoiseReduction_3_statistics";
constexpr const char* kA2dnrProcess = "KalDriverUnits_auto2DNoiseReduction_3_process";

class Units2dnr : public UnitHarness {
  protected:
    // A configuration the device holds before the unit runs, so that the
    // fields a unit must keep are not all zero: gain table of 3 points and
    // manual values 1, 1.0, 4 (the block's defaults).
    Bytes device_before() {
        Bytes c(280);
        c.put<uint8_t>(4, 3).put(8, 1.0f).put(12, 2.0f).put(16, 4.0f);
        c.put<uint8_t>(88, 11).put(108, 0.5f).put<uint32_t>(188, 1);
        c.put<uint32_t>(268, 1).put(272, 1.0f).put<uint8_t>(276, 4);
        return c;
    }
    void preset() {
        const Bytes c = device_before();
        ASSERT_EQ(OrxCamDevice2DnrSetConfig(static_cast<OrxCamDeviceHandle>(units->device),
                                            c.data().data()),
                  0);
        clear_calls();
    }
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
        uint8_t* p = r + 12 + 2 * 204;
        const float gains[20] = {1, 2, 4, 0, 16, 32};
        std::memcpy(p, gains, sizeof gains);
        for (int i = 0; i < 20; ++i) {
            p[81 + i] = static_cast<uint8_t>(0x80 + i);
            const float p2 = 0.25f * static_cast<float>(i);
            std::memcpy(p + 104 + 4 * i, &p2, 4);
            p[184 + i] = static_cast<uint8_t>(i * 3);
        }
        std::memcpy(r + 4120, &selected, 8);
    }
    Bytes auto_expected() {
        Bytes c = device_before();
        c.put<uint32_t>(0, 1).put<uint8_t>(4, 3);
        const float gains[20] = {1, 2, 4, 0, 16, 32};
        for (int i = 0; i < 20; ++i) {
            c.put(8 + 4 * i, gains[i]);
            c.put<uint8_t>(88 + i, static_cast<uint8_t>(i * 3));
            c.put(108 + 4 * i, 0.25f * static_cast<float>(i));
            c.put<uint32_t>(188 + 4 * i, 0x80u + static_cast<uint32_t>(i));
        }
        return c;
    }
};

TEST_F(Units2dnr, EachModeMakesItsCallsWithTheRecordsFieldsOverTheReportedConfiguration) {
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
         {"OrxCamDevice2DnrGetConfig(dev, out) = 0", set_manual, "OrxCamDevice2DnrEnable(dev) = 0"}},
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
        for (int i = 0; i < 20; ++i) {
            gains[i] = first == 0.0f && i == 0 ? 0.0f : 1.0f + static_cast<float>(i);
        }
        EXPECT_EQ(KalDriverUnits_auto2DNoiseReduction_3_process(units), 0);
        const auto lines = calls();
        ASSERT_EQ(lines.size(), 2u);
        Bytes prefix(8);
        prefix.put<uint32_t>(0, 1).put<uint8_t>(4, first == 0.0f ? 0 : 20);
        const std::string head = "OrxCamDevice2DnrSetConfig(dev, 280:" +
                                 prefix.logged().substr(2, 10);  // "01000000" + count byte
        EXPECT_EQ(lines[1].substr(0, head.size()), head) << lines[1];
    }
    // An index outside the 20 profiles is refused before any device call.
    auto_record(20);
    clear_calls();
    EXPECT_EQ(KalDriverUnits_auto2DNoiseReduction_3_process(units), KAL_STATUS_INVALID_ARGUMENT);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(trace_texts(3), (std::vector<std::string>{trace_line(
                                  "auto_2d_noise_reduction_3", 36, kA2dnrProcess,
                                  "invalid argument", KAL_STATUS_INVALID_ARGUMENT)}));
}

TEST_F(Units2dnr, StatisticsReadTheLiveValuesOrTheConfigurationAndP1ComesBackAsASwitch) {
    preset();
    Bytes c = device_before();
    c.put<uint32_t>(268, 7).put(272, 0.75f).put<uint8_t>(276, 200);
    ASSERT_EQ(OrxCamDevice2DnrSetConfig(static_cast<OrxCamDeviceHandle>(units->device),
                                        c.data().data()),
              0);
    ASSERT_EQ(OrxCamDevice2DnrEnable(static_cast<OrxCamDeviceHandle>(units->device)), 0);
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
        EXPECT_TRUE(match_lines(calls(), {(read_status & 1) ? "OrxCamDevice2DnrGetStatus(dev, out) = 0"
                                                            : "OrxCamDevice2DnrGetConfig(dev, out) = 0"}));
    }
}

TEST_F(Units2dnr, AFailingStepIsTracedWithItsLineAndEndsTheHandler) {
    struct Case {
        const char* rule;
        uint32_t mode;
        int line;
        std::vector<std::string> calls;
        int traced_by_auto;  // line of the automatic handler's own trace, 0: none
    } cases[] = {
        {"OrxCamDevice2DnrGetConfig=-104", 1, 43,
         {"OrxCamDevice2DnrGetConfig(dev, out) = -104 injected"}, 0},
        {"OrxCamDevice2DnrSetConfig=-102", 1, 54,
         {"OrxCamDevice2DnrGetConfig(dev, out) = 0", "OrxCamDevice2DnrSetConfig(dev, *"}, 0},
        {"OrxCamDevice2DnrEnable=-103", 1, 61,
         {"OrxCamDevice2DnrGetConfig(dev, out) = 0", "OrxCamDevice2DnrSetConfig(dev, *",
          "OrxCamDevice2DnrEnable(dev) = -103 injected"},
         0},
        {"OrxCamDevice2DnrSetConfig=-102", 2, 57,
         {"OrxCamDevice2DnrGetConfig(dev, out) = 0", "OrxCamDevice2DnrSetConfig(dev, *"}, 66},
        {"OrxCamDevice2DnrEnable=-103", 2, 61,
         {"OrxCamDevice2DnrGetConfig(dev, out) = 0", "OrxCamDevice2DnrSetConfig(dev, *",
          "OrxCamDevice2DnrEnable(dev) = -103 injected"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rule) + " unitMode " + std::to_string(c.mode));
        no_faults();
        preset();
        clear_traces();
        manual_record(c.mode);
        auto_record();
        fail(c.rule);
        const int status = std::atoi(std::strchr(c.rule, '=') + 1);
        EXPECT_EQ(KalDriverUnits_2DNoiseReduction_3_process(units), status);
        EXPECT_TRUE(match_lines(calls(), c.calls));
        std::vector<std::string> expected;
        if (c.traced_by_auto != 0) {
            expected.push_back(trace_line("auto_2d_noise_reduction_3", c.traced_by_auto,
                                          kA2dnrProcess, "unknown status", status));
        }
        expected.push_back(trace_line(k2dnr, c.line, k2dnrProcess, "unknown status", status));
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
    put<uint8_t>("2DNR_3", 13, 1);
    fail("OrxCamDevice2DnrGetStatus=-106");
    EXPECT_EQ(KalDriverUnits_2DNoiseReduction_3_statistics(units), -106);
    EXPECT_EQ(get<uint8_t>("2DNR_3", 4), 7);
    EXPECT_EQ(get<float>("2DNR_3", 8), 2.5f);
    EXPECT_EQ(trace_texts(3), (std::vector<std::string>{trace_line(
                                  k2dnr, 83, k2dnrStatistics, "unknown status", -106)}));

    no_faults();
    clear_traces();
    clear_calls();
    const KalDatabase database_of_units = units->database;
    units->database = nullptr;
    EXPECT_EQ(KalDriverUnits_2DNoiseReduction_3_process(units), KAL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(KalDriverUnits_2DNoiseReduction_3_statistics(units), KAL_STATUS_INVALID_ARGUMENT);
    units->database = database_of_units;
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(trace_texts(3),
              (std::vector<std::string>{
                  trace_line(k2dnr, 33, k2dnrProcess, "invalid argument", 2),
                  trace_line(k2dnr, 75, k2dnrStatistics, "invalid argument", 2)}));
}

}  // namespace
}  // namespace camflow_test
