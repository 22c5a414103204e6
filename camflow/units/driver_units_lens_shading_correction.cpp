// Lens shading correction ("LSC"): off, the record's four 17 by 17 shading
// tables and two sets of eight sizes over the reported configuration, or
// enable only. The unit has no statistics.
#include "unit_engine.h"
#include "unit_wrapper.h"

namespace camflow::units {
namespace {

constexpr uint16_t kTableValues = 4 * 17 * 17;

constexpr FieldCopy kConfig[] = {
    {4, 2, 0, 2, kTableValues},
    {2316, 2, 2312, 2, 8},
    {2332, 2, 2328, 2, 8},
};
static_assert(fits(kConfig, sizeof(KalDatabaseLensShadingCorrection), sizeof(OrxCamLscConfig)));

constexpr StandardUnit kUnit{
    .key = "LSC",
    .source = "kal_driver_c/source/units/driver_units_lens_shading_correction",
    .process_name = "KalDriverUnits_lensShadingCorrection_process",
    .statistics_name = nullptr,
    .calls = {OrxCamDeviceLscDisable, OrxCamDeviceLscEnable, OrxCamDeviceLscGetConfig,
              OrxCamDeviceLscSetConfig},
    .config_size = sizeof(OrxCamLscConfig),
    .status_size = 0,
    .manual_mode_word = false,
    .config_fields = kConfig,
    .status_fields = {},
};

}  // namespace
}  // namespace camflow::units

extern "C" {

KalStatus KalDriverUnits_lensShadingCorrection_process(KalDriverUnits* units) {
    return camflow::units::process_entry(units, camflow::units::kUnit);
}

KalStatus KalDriverLensShadingCorrection_process(KalDriver* driver) {
    return camflow::wrap_unit<KalDriverUnits_lensShadingCorrection_process>(driver);
}

}  // extern "C"
