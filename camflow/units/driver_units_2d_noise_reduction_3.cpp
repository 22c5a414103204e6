// The spatial noise filter ("2DNR_3"): off, the record's manual values (P1 a
// switch widened to a word, P2 a float, P3 a byte), or the gain table of the
// selected "A2DNR_3" profile. The statistics read the filter's live values
// or its configuration back; the device's P1 word comes back as 0 or 1.
#include "unit_engine.h"
#include "unit_wrapper.h"

namespace camflow::units {
namespace {

constexpr FieldCopy kConfig[] = {
    {4, 1, 268, 4, 1, Back::kNonZero},  // P1
    {8, 4, 272, 4},                     // P2
    {12, 1, 276, 1},                    // P3
};
static_assert(fits(kConfig, sizeof(KalDatabase2DNoiseReduction3), sizeof(OrxCam2DnrConfig)));

constexpr FieldCopy kStatus[] = {
    {4, 1, 8, 4, 1, Back::kNonZero},
    {8, 4, 12, 4},
    {12, 1, 16, 1},
};
static_assert(fits(kStatus, sizeof(KalDatabase2DNoiseReduction3), sizeof(OrxCam2DnrStatus)));

constexpr StandardUnit kUnit{
    .key = "2DNR_3",
    .source = "kal_driver_c/source/units/driver_units_2d_noise_reduction_3",
    .process_name = "KalDriverUnits_2DNoiseReduction_3_process",
    .statistics_name = "KalDriverUnits_2DNoiseReduction_3_statistics",
    .calls = {OrxCamDevice2DnrDisable, OrxCamDevice2DnrEnable, OrxCamDevice2DnrGetConfig,
              OrxCamDevice2DnrSetConfig, OrxCamDevice2DnrGetStatus},
    .config_size = sizeof(OrxCam2DnrConfig),
    .status_size = sizeof(OrxCam2DnrStatus),
    .manual_mode_word = true,
    .config_fields = kConfig,
    .status_fields = kStatus,
    .read_status = offsetof(KalDatabase2DNoiseReduction3, readStatus),
    .automatic = KalDriverUnits_auto2DNoiseReduction_3_process,
};

}  // namespace
}  // namespace camflow::units

extern "C" {

KalStatus KalDriverUnits_2DNoiseReduction_3_process(KalDriverUnits* units) {
    return camflow::units::process_entry(units, camflow::units::kUnit);
}

KalStatus KalDriverUnits_2DNoiseReduction_3_statistics(KalDriverUnits* units) {
    return camflow::units::statistics_entry(units, camflow::units::kUnit);
}

KalStatus KalDriver2DNoiseReduction_3_process(KalDriver* driver) {
    return camflow::wrap_unit<KalDriverUnits_2DNoiseReduction_3_process>(driver);
}

KalStatus KalDriver2DNoiseReduction_3_statistics(KalDriver* driver) {
    return camflow::wrap_unit<KalDriverUnits_2DNoiseReduction_3_statistics>(driver);
}

}  // extern "C"
