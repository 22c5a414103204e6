// Edge enhancement ("EE"): off, the record's four manual values over the
// reported configuration (its leading mode word 0), or enable only. The
// statistics read the configuration back.
#include "unit_engine.h"
#include "unit_wrapper.h"

namespace camflow::units {
namespace {

constexpr FieldCopy kConfig[] = {
    {4, 4, 408, 4},
    {8, 2, 412, 2},
    {10, 2, 414, 2},
    {12, 1, 416, 1, 8},
};
static_assert(fits(kConfig, sizeof(KalDatabaseEdgeEnhance), sizeof(OrxCamEeConfig)));

constexpr StandardUnit kUnit{
    .key = "EE",
    .source = "kal_driver_c/source/units/driver_units_edge_enhance",
    .process_name = "KalDriverUnits_edgeEnhance_process",
    .statistics_name = "KalDriverUnits_edgeEnhance_statistics",
    .calls = {OrxCamDeviceEeDisable, OrxCamDeviceEeEnable, OrxCamDeviceEeGetConfig,
              OrxCamDeviceEeSetConfig},
    .config_size = sizeof(OrxCamEeConfig),
    .status_size = 0,
    .manual_mode_word = true,
    .config_fields = kConfig,
    .status_fields = {},
};

}  // namespace
}  // namespace camflow::units

extern "C" {

KalStatus KalDriverUnits_edgeEnhance_process(KalDriverUnits* units) {
    return camflow::units::process_entry(units, camflow::units::kUnit);
}

KalStatus KalDriverUnits_edgeEnhance_statistics(KalDriverUnits* units) {
    return camflow::units::statistics_entry(units, camflow::units::kUnit);
}

KalStatus KalDriverEdgeEnhance_process(KalDriver* driver) {
    return camflow::wrap_unit<KalDriverUnits_edgeEnhance_process>(driver);
}

KalStatus KalDriverEdgeEnhance_statistics(KalDriver* driver) {
    return camflow::wrap_unit<KalDriverUnits_edgeEnhance_statistics>(driver);
}

}  // extern "C"
