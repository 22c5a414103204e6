// The unit pass: every unit of its table in order, a failing unit traced as
// a warning without stopping the pass, and nothing at all for an inert driver.
#include "pipeline.h"

#include "harness.h"

namespace camflow_test {
namespace {

// The units below append their names here, so the list holds the order in which they ran. It is
// shared and outlives a pass, which is why the test clears it before starting one.
std::vector<std::string> g_ran;

KalStatus first(KalDriver*) {
    g_ran.push_back("first");
    return 0;
}
KalStatus failing(KalDriver*) {
    // The name goes in before the error is returned, so the list shows that the unit was reached
    // even though it failed.
    g_ran.push_back("failing");
    return ORX_CAM_ERR_STATE;
}
KalStatus last(KalDriver*) {
    g_ran.push_back("last");
    return 0;
}

class CamflowPipeline : public Harness {};

TEST_F(CamflowPipeline, FailingUnitIsAWarningAndThePassGoesOn) {
    // The failing unit stands between two that succeed: "last" can be in the list only if the pass
    // went on after the error.
    const camflow::UnitStep steps[] = {{"first", first}, {"failing", failing}, {"last", last}};
    KalDriver driver_object{};
    g_ran.clear();
    // A unit's status does not become the status of the pass. The -103 shows up in the trace and
    // nowhere else.
    EXPECT_EQ(camflow::run_unit_pass(&driver_object, steps), 0);
    EXPECT_EQ(g_ran, (std::vector<std::string>{"first", "failing", "last"}));
    // The warning carries the unit's status but not its name. The 64 is a source line of the
    // traced function, so moving that statement changes the expected text.
    EXPECT_EQ(trace_texts(2), (std::vector<std::string>{
                                  "kal_driver_c/source/driver_pipeline:64: KalDriver_pipeline(): "
                                  "device: call out of order(-103)\n"}));
    EXPECT_TRUE(trace_texts(3).empty());
}

TEST_F(CamflowPipeline, ThePassRunsTheWrappersInTheirFixedOrder) {
    // Typed out instead of being derived from unit_pass(), so that a unit added, dropped or moved
    // in the table fails here until this list follows.
    const std::vector<std::string> expected = {
        "KalDriverSensor_process",
        "KalDriver2DNoiseReduction_3_process",
        "KalDriver3DNoiseReduction_1_2_process",
        "KalDriverAutoFocusMeasurement_process",
        "KalDriverColorCorrectionMatrix_process",
        "KalDriverColorNoiseReduction_process",
        "KalDriverCompand_1_1_process",
        "KalDriverDefectPixelClusterCorrection_process",
        "KalDriverDeMosaic_1_1_process",
        "KalDriverEdgeEnhance_process",
        "KalDriverExposureControl_2_process",
        "KalDriverFocusControl_process",
        "KalDriverGammaCorrection_process",
        "KalDriverGlobalWideDynamicRange_process",
        "KalDriverInput_process",
        "KalDriverIsp_process",
        "KalDriverLensShadingCorrection_process",
        "KalDriverOutput_process",
        "KalDriverBlackLevelSubtraction_process",
        "KalDriverWhiteBalance_process",
        "KalDriverWideDynamicRange_3_1_process",
    };
    std::vector<std::string> names;
    for (const camflow::UnitStep& step : camflow::unit_pass()) {
        names.push_back(step.name);
        EXPECT_NE(step.run, nullptr) << step.name;
    }
    EXPECT_EQ(names, expected);
}

// With every record zero each unit is off: the device sees each block's off
// switch in pass order (exposure and focus control do nothing when off, the
// black level has no off and programs its gain table, the ISP unit reads the
// hardware id, the sensor unit waits for a sensor input).
TEST_F(CamflowPipeline, InitRunsThePassOverEveryUnitInOrder) {
    user_input();
    // With output 0 off and injected input, neither the output unit nor the sensor unit adds a
    // call to the list below.
    opt->outputs[0].enable = 0;
    KalDriverParams p = params();
    // Cleared explicitly, because it is KalDriver_init that has to run the pass here.
    p.skipPipeline = 0;
    ASSERT_EQ(KalDriver_open(&p, &driver), 0);
    ASSERT_EQ(KalDriver_init(driver), 0);
    // 17 calls for 21 units: the sensor, exposure, focus, input and output units make none, which
    // leaves 16, and the black level makes two.
    const std::vector<std::string> pass = {
        "OrxCamDevice2DnrDisable", "OrxCamDevice3DnrDisable",  "OrxCamDeviceAfmDisable",
        "OrxCamDeviceCcmDisable",  "OrxCamDeviceCnrDisable",   "OrxCamDeviceCpdExpandDisable",
        "OrxCamDeviceDpccDisable", "OrxCamDeviceDmscDisable",  "OrxCamDeviceEeDisable",
        "OrxCamDeviceGcDisable",   "OrxCamDeviceGWdrDisable",  "OrxCamDeviceGetHardwareId",
        "OrxCamDeviceLscDisable",  "OrxCamDeviceBlsGetConfig", "OrxCamDeviceBlsSetConfig",
        "OrxCamDeviceWbDisable",   "OrxCamDeviceWdrDisable",
    };
    const auto names = call_names();
    // Init makes calls of its own before the pass, so the comparison starts at the first call of
    // the pass.
    const auto first = std::find(names.begin(), names.end(), pass.front());
    ASSERT_NE(first, names.end());
    // The length is capped at what the log still holds: a pass cut short then compares unequal
    // instead of reading past the end.
    EXPECT_EQ(std::vector<std::string>(
                  first, first + std::min<std::ptrdiff_t>(names.end() - first, pass.size())),
              pass);
    EXPECT_TRUE(trace_texts(2).empty());

    // A second pass on demand makes the same calls.
    clear_calls();
    EXPECT_EQ(KalDriver_pipeline(driver), 0);
    // Here the whole log is compared, not a slice of it: a pass on demand makes no call besides
    // those of its units.
    EXPECT_EQ(call_names(), pass);
}

TEST_F(CamflowPipeline, AFailingUnitIsAWarningAndTheRemainingUnitsStillRun) {
    user_input();
    opt->outputs[0].enable = 0;
    open_driver();
    ASSERT_EQ(KalDriver_init(driver), 0);
    clear_calls();
    // Two faults in one pass, at its 4th and its 13th call, show that going on after a failure
    // works more than once.
    fail("OrxCamDeviceCcmDisable=-105,OrxCamDeviceLscDisable=-109");
    EXPECT_EQ(KalDriver_pipeline(driver), 0);
    EXPECT_EQ(trace_texts(2), (std::vector<std::string>{
                                  "kal_driver_c/source/driver_pipeline:64: KalDriver_pipeline(): "
                                  "device: still in use(-105)\n",
                                  "kal_driver_c/source/driver_pipeline:64: KalDriver_pipeline(): "
                                  "device: not supported by that path or block(-109)\n"}));
    const auto names = call_names();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), "OrxCamDeviceWdrDisable");
    // The full count of a pass without faults: a refused call is logged too, and no unit after it
    // is left out.
    EXPECT_EQ(names.size(), 17u);
}

TEST_F(CamflowPipeline, AnInertDriverRunsNoUnit) {
    user_input();
    opt->outputs[0].enable = 0;
    KalDriverParams p = params();
    p.inert = 1;
    ASSERT_EQ(KalDriver_open(&p, &driver), 0);
    clear_calls();
    EXPECT_EQ(KalDriver_pipeline(driver), 0);
    // Inert counts as success, not as a failure: status 0, no device call and no trace. The traces
    // are not cleared after the open, so the open has to be silent as well.
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(traces().empty());
}

}  // namespace
}  // namespace camflow_test
