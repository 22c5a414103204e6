// The driver object's lifecycle: inert drivers, drivers that do not drive the
// ISP, repeated init and deinit, a database without "RPT", a failing units
// init, and the error traces of each.
#include "harness.h"

namespace camflow_test {
namespace {

class CamflowDriver : public Harness {};

TEST_F(CamflowDriver, InertDriverDoesNothingAndCloseReleasesIt) {
    user_input();
    KalDriverParams p = params();
    p.inert = 1;
    ASSERT_EQ(KalDriver_open(&p, &driver), 0);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->units, nullptr);
    EXPECT_EQ(driver->ipt, nullptr);
    EXPECT_EQ(driver->rpt, nullptr);
    EXPECT_NE(driver->writer, nullptr);
    EXPECT_STREQ(driver->name, "Driver");
    EXPECT_EQ(driver->sessions[KAL_DRIVER_SESSION_STREAM].loop, nullptr);

    EXPECT_EQ(KalDriver_init(driver), 0);
    EXPECT_EQ(driver->initialised, 1);
    EXPECT_EQ(KalDriver_inject(driver, 1), 0);
    EXPECT_EQ(KalDriver_raw(driver, 1), 0);
    EXPECT_EQ(KalDriver_stream(driver, 1), 0);
    EXPECT_EQ(KalDriver_pipeline(driver), 0);
    EXPECT_EQ(KalDriverDump_process(driver), 0);
    EXPECT_EQ(KalDriver_deinit(driver), 0);
    EXPECT_EQ(driver->initialised, 0);
    EXPECT_EQ(fakes().tasks_opened, 0);
    EXPECT_TRUE(calls().empty());

    // Released (the writer and the object): the pointer is cleared, and the
    // leak checker of the sanitizer build finds nothing left.
    EXPECT_EQ(KalDriver_close(&driver), 0);
    EXPECT_EQ(driver, nullptr);
}

TEST_F(CamflowDriver, ModeOtherThanOneQueriesRecordsAndTouchesNoDevice) {
    user_input();
    for (uint32_t mode : {0u, 2u, 0xffffffffu}) {
        SCOPED_TRACE(mode);
        clear_calls();
        open_driver(mode);
        EXPECT_EQ(driver->units, nullptr);
        EXPECT_EQ(driver->ipt, ipt);
        EXPECT_EQ(driver->opt, opt);
        EXPECT_EQ(driver->rpt, rpt);
        EXPECT_EQ(driver->ss, ss);
        EXPECT_EQ(KalDriver_init(driver), 0);
        EXPECT_EQ(driver->initialised, 1);
        EXPECT_EQ(KalDriver_inject(driver, 1), 0);
        EXPECT_EQ(KalDriver_raw(driver, 1), 0);
        EXPECT_EQ(KalDriver_stream(driver, 1), 0);
        EXPECT_EQ(KalDriver_stream(driver, 0), 0);
        EXPECT_EQ(KalDriver_deinit(driver), 0);
        EXPECT_EQ(fakes().tasks_opened, 0);
        EXPECT_TRUE(calls().empty());
        EXPECT_EQ(KalDriver_close(&driver), 0);
        EXPECT_EQ(driver, nullptr);
    }
}

TEST_F(CamflowDriver, SecondInitDeinitsFirstAndDeinitTwiceWorksOnce) {
    user_input();
    opt->outputs[0].enable = 0;  // no display in this test
    open_driver();
    ASSERT_EQ(KalDriver_init(driver), 0);
    ASSERT_EQ(KalDriver_init(driver), 0);
    ASSERT_EQ(KalDriver_deinit(driver), 0);
    ASSERT_EQ(KalDriver_deinit(driver), 0);
    std::vector<std::string> lifecycle;
    for (const auto& name : call_names()) {
        if (name == "OrxCamDeviceCreate" || name == "OrxCamDeviceDestroy") {
            lifecycle.push_back(name);
        }
    }
    EXPECT_EQ(lifecycle, (std::vector<std::string>{"OrxCamDeviceCreate", "OrxCamDeviceDestroy",
                                                   "OrxCamDeviceCreate", "OrxCamDeviceDestroy"}));
    EXPECT_EQ(driver->units->device, nullptr);
}

TEST_F(CamflowDriver, MissingRptFailsOpenAfterTheUnitsAndCloseStillReleases) {
    fakes().refused_keys = {"RPT"};
    const KalDriverParams p = params();
    EXPECT_EQ(KalDriver_open(&p, &driver), KAL_STATUS_NOT_FOUND);
    ASSERT_NE(driver, nullptr);
    EXPECT_NE(driver->units, nullptr);
    EXPECT_EQ(driver->ipt, ipt);
    EXPECT_EQ(driver->opt, opt);
    EXPECT_EQ(driver->rpt, nullptr);
    EXPECT_EQ(driver->ss, nullptr);
    EXPECT_EQ(trace_texts(3),
              (std::vector<std::string>{"kal_driver_c/source/kal_driver:109: KalDriver_open(): "
                                        "not found(3)\n"}));
    EXPECT_EQ(KalDriver_close(&driver), 0);
    EXPECT_EQ(driver, nullptr);
}

TEST_F(CamflowDriver, MissingUnitsRecordFailsOpenWithTheUnitsTrace) {
    fakes().refused_keys = {"MT"};
    const KalDriverParams p = params();
    EXPECT_EQ(KalDriver_open(&p, &driver), KAL_STATUS_NOT_FOUND);
    ASSERT_NE(driver, nullptr);
    ASSERT_NE(driver->units, nullptr);
    EXPECT_EQ(driver->units->ipt, ipt);
    EXPECT_EQ(driver->units->mt, nullptr);
    EXPECT_EQ(trace_texts(3),
              (std::vector<std::string>{
                  "kal_driver_c/source/kal_driver_units:104: KalDriverUnits_open(): not found(3)\n",
                  "kal_driver_c/source/kal_driver:96: KalDriver_open(): not found(3)\n"}));
    EXPECT_EQ(KalDriver_close(&driver), 0);
}

TEST_F(CamflowDriver, FailingUnitsInitLeavesDriverInitialisedForDeinit) {
    user_input();
    opt->outputs[0].enable = 0;
    open_driver();
    ::setenv("VELA_ISP_FAIL", "OrxCamDeviceConnectCamera=-103", 1);
    VelaIspSim_reset();
    EXPECT_EQ(KalDriver_init(driver), -103);
    EXPECT_EQ(driver->initialised, 1);
    EXPECT_EQ(trace_texts(3),
              (std::vector<std::string>{
                  "kal_driver_c/source/kal_driver_units:334: KalDriverUnits_init(): "
                  "unknown status(-103)\n",
                  "kal_driver_c/source/kal_driver:141: KalDriver_init(): unknown status(-103)\n"}));
    ::unsetenv("VELA_ISP_FAIL");
    clear_calls();
    // The input path set up before the failure is torn down by deinit.
    EXPECT_EQ(KalDriver_deinit(driver), 0);
    const auto names = call_names();
    EXPECT_NE(std::find(names.begin(), names.end(), "OrxCamDeviceReleaseBufMgmt"), names.end());
    EXPECT_EQ(names.back(), "OrxCamDeviceDestroy");
    EXPECT_EQ(ipt->inputs[0].active, 0);
}

}  // namespace
}  // namespace camflow_test
