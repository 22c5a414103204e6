// The temporal noise filter ("3DNR_1_2"): off, the record's manual values
// (P1 16-bit, P2 32-bit, P3 a byte), or the gain table of the selected
// "A3DNR_1_2" profile. The statistics read the filter's live values or its
// configuration back, every value at its own width.
#include "unit_engine.h"
#include "unit_wrapper.h"

namespace camflow::units {
namespace {

constexpr FieldCopy kConfig[] = {
    {4, 2, 236, 2},   // P1
    {8, 4, 232, 4},   // P2
    {12, 1, 228, 1},  // P3
};
static_assert(fits(kConfig, sizeof(KalDatabase3DNoiseReduction12), sizeof(OrxCam3DnrConfig)));

constexpr FieldCopy kStatus[] = {
    {4, 2, 16, 2},
    {8, 4, 12, 4},
    {12, 1, 8, 1},
};
static_assert(fits(kStatus, sizeof(KalDatabase3DNoiseReduction12), sizeof(OrxCam3DnrStatus)));

constexpr StandardUnit kUnit{
    .key = "3DNR_1_2",
    .source = "kal_driver_c/source/units/driver_units_3d_noise_reduction_1_2",
    .process_name = "KalDriverUnits_3DNoiseReduction_1_2_process",
    .statistics_name = "KalDriverUnits_3DNoiseReduction_1_2_statistics",
    .calls = {OrxCamDevice3DnrDisable, OrxCamDevice3DnrEnable, OrxCamDevice3DnrGetConfig,
              OrxCamDevice3DnrSetConfig, OrxCamDevice3DnrGetStatus},
    .config_size = sizeof(OrxCam3DnrConfig),
    .status_size = sizeof(OrxCam3DnrStatus),
    .manual_mode_word = true,
    .config_fields = kConfig,
    .status_fields = kStatus,
    .read_status = offsetof(KalDatabase3DNoiseReduction12, readStatus),
    .automatic = KalDriverUnits_auto3DNoiseReduction_1_2_process,
};

}  // namespace
}  // namespace camflow::units

extern "C" {

KalStatus KalDriverUnits_3DNoiseReduction_1_2_process(KalDriverUnits* units) {
    return camflow::units::process_entry(units, camflow::units::kUnit);
}

KalStatus KalDriverUnits_3DNoiseReduction_1_2_statistics(KalDriverUnits* units) {
    return camflow::units::statistics_entry(units, camflow::units::kUnit);
}

KalStatus KalDriver3DNoiseReduction_1_2_process(KalDriver* driver) {
    return camflow::wrap_unit<KalDriverUnits_3DNoiseReduction_1_2_process>(driver);
}

KalStatus KalDriver3DNoiseReduction_1_2_statistics(KalDriver* driver) {
    return camflow::wrap_unit<KalDriverUnits_3DNoiseReduction_1_2_statistics>(driver);
}

}  // extern "C"
