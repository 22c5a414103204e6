// Global wide dynamic range ("GWDR"): off, the record's global tone curve
// (33 points) and four values (the byte at 78 widened to the block's leading
// word, which reads back as its low byte); automatic only enables.
#include "unit_engine.h"
#include "unit_wrapper.h"

namespace camflow::units {
namespace {

constexpr FieldCopy kConfig[] = {
    {4, 2, 12, 2, 33},                 // curve
    {72, 4, 8, 4},                     // float
    {76, 2, 6, 2},     {78, 1, 0, 4},  // widened; back as the low byte
    {80, 2, 4, 2},
};
static_assert(fits(kConfig, sizeof(KalDatabaseGlobalWideDynamicRange), sizeof(OrxCamGWdrConfig)));

constexpr StandardUnit kUnit{
    .key = "GWDR",
    .source = "kal_driver_c/source/units/driver_units_global_wide_dynamic_range",
    .process_name = "KalDriverUnits_globalWideDynamicRange_process",
    .statistics_name = "KalDriverUnits_globalWideDynamicRange_statistics",
    .calls = {OrxCamDeviceGWdrDisable, OrxCamDeviceGWdrEnable, OrxCamDeviceGWdrGetConfig,
              OrxCamDeviceGWdrSetConfig},
    .config_size = sizeof(OrxCamGWdrConfig),
    .status_size = 0,
    .manual_mode_word = false,
    .config_fields = kConfig,
    .status_fields = {},
};

}  // namespace
}  // namespace camflow::units

extern "C" {

KalStatus KalDriverUnits_globalWideDynamicRange_process(KalDriverUnits* units) {
    return camflow::units::process_entry(units, camflow::units::kUnit);
}

KalStatus KalDriverUnits_globalWideDynamicRange_statistics(KalDriverUnits* units) {
    return camflow::units::statistics_entry(units, camflow::units::kUnit);
}

KalStatus KalDriverGlobalWideDynamicRange_process(KalDriver* driver) {
    return camflow::wrap_unit<KalDriverUnits_globalWideDynamicRange_process>(driver);
}

KalStatus KalDriverGlobalWideDynamicRange_statistics(KalDriver* driver) {
    return camflow::wrap_unit<KalDriverUnits_globalWideDynamicRange_statistics>(driver);
}

}  // extern "C"
