// The unit pass: every unit wrapper in its fixed order. A failing unit is
// traced as a warning and the pass goes on with the next; the pass itself
// always succeeds.
#include "pipeline.h"
#include "trace.h"

namespace camflow {
namespace {

constexpr const char* kSource = "kal_driver_c/source/driver_pipeline";
constexpr const char* kFunction = "KalDriver_pipeline";
// Each failure in the pass is traced under this one number, whichever unit failed, so the trace
// line alone does not tell the units apart.
constexpr int kUnitLine = 64;

// Array order is run order: the sensor goes first, while input, ISP and output come after many of
// the correction blocks. Moving an entry changes the order in which the units run.
constexpr UnitStep kPass[] = {
    {"KalDriverSensor_process", KalDriverSensor_process},
    {"KalDriver2DNoiseReduction_3_process", KalDriver2DNoiseReduction_3_process},
    {"KalDriver3DNoiseReduction_1_2_process", KalDriver3DNoiseReduction_1_2_process},
    {"KalDriverAutoFocusMeasurement_process", KalDriverAutoFocusMeasurement_process},
    {"KalDriverColorCorrectionMatrix_process", KalDriverColorCorrectionMatrix_process},
    {"KalDriverColorNoiseReduction_process", KalDriverColorNoiseReduction_process},
    {"KalDriverCompand_1_1_process", KalDriverCompand_1_1_process},
    {"KalDriverDefectPixelClusterCorrection_process",
     KalDriverDefectPixelClusterCorrection_process},
    {"KalDriverDeMosaic_1_1_process", KalDriverDeMosaic_1_1_process},
    {"KalDriverEdgeEnhance_process", KalDriverEdgeEnhance_process},
    {"KalDriverExposureControl_2_process", KalDriverExposureControl_2_process},
    {"KalDriverFocusControl_process", KalDriverFocusControl_process},
    {"KalDriverGammaCorrection_process", KalDriverGammaCorrection_process},
    {"KalDriverGlobalWideDynamicRange_process", KalDriverGlobalWideDynamicRange_process},
    {"KalDriverInput_process", KalDriverInput_process},
    {"KalDriverIsp_process", KalDriverIsp_process},
    {"KalDriverLensShadingCorrection_process", KalDriverLensShadingCorrection_process},
    {"KalDriverOutput_process", KalDriverOutput_process},
    {"KalDriverBlackLevelSubtraction_process", KalDriverBlackLevelSubtraction_process},
    {"KalDriverWhiteBalance_process", KalDriverWhiteBalance_process},
    {"KalDriverWideDynamicRange_3_1_process", KalDriverWideDynamicRange_3_1_process},
};

}  // namespace

// The span views a constant array with static storage, so it stays valid for the whole program and
// the caller frees nothing.
std::span<const UnitStep> unit_pass() {
    return kPass;
}

// Works on whatever list it is given; an empty one returns 0 at once. The driver goes to each step
// unchecked, so KalDriver_pipeline tests for null first.
KalStatus run_unit_pass(KalDriver* driver, std::span<const UnitStep> steps) {
    for (const UnitStep& step : steps) {
        // Any non-zero status counts as a failure, negative ones such as -1 included.
        if (const KalStatus status = step.run(driver)) {
            trace(kSource, kUnitLine, kFunction, status, kWarning);
        }
    }
    // Unit statuses survive only in the trace; callers cannot learn from this result that a step
    // failed.
    return 0;
}

}  // namespace camflow

extern "C" KalStatus KalDriver_pipeline(KalDriver* driver) {
    // The null test must come first, since the second operand reads through the pointer. Only bit
    // 0 of inert counts: 3 skips the pass, 2 does not. skipPipeline is not consulted, so a direct
    // call runs the units even when it is set.
    if (driver == nullptr || (driver->params.inert & 1u) != 0) {
        return 0;
    }
    // The lambda yields 0 whatever the units report, so a non-zero result here can come only from
    // guarded itself.
    return camflow::guarded([&] { return camflow::run_unit_pass(driver, camflow::kPass); });
}
