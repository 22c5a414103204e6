// Gamma correction ("GC"): off, the record's manual curve (17 points), the
// 16-bit value widened to the block's word at 44, the switch byte widened to
// the block's leading word and the float at 4; automatic only enables. The
// statistics read the configuration back, the switch word as 0 or 1.
#include "unit_engine.h"
#include "unit_wrapper.h"

namespace camflow::units {
namespace {

constexpr FieldCopy kConfig[] = {
    {4, 2, 8, 2, 17},                  // curve
    {38, 2, 44, 4},                    // value, widened
    {40, 1, 0, 4, 1, Back::kNonZero},  // switch
    {44, 4, 4, 4},                     // float
};
static_assert(fits(kConfig, sizeof(KalDatabaseGammaCorrection), sizeof(OrxCamGcConfig)));

constexpr StandardUnit kUnit{
    .key = "GC",
    .source = "kal_driver_c/source/units/driver_units_gamma_correction",
    .process_name = "KalDriverUnits_gammaCorrection_process",
    .statistics_name = "KalDriverUnits_gammaCorrection_statistics",
    .calls = {OrxCamDeviceGcDisable, OrxCamDeviceGcEnable, OrxCamDeviceGcGetConfig,
              OrxCamDeviceGcSetConfig},
    .config_size = sizeof(OrxCamGcConfig),
    .status_size = 0,
    .manual_mode_word = false,
    .config_fields = kConfig,
    .status_fields = {},
};

}  // namespace
}  // namespace camflow::units

extern "C" {

KalStatus KalDriverUnits_gammaCorrection_process(KalDriverUnits* units) {
    return camflow::units::process_entry(units, camflow::units::kUnit);
}

KalStatus KalDriverUnits_gammaCorrection_statistics(KalDriverUnits* units) {
    return camflow::units::statistics_entry(units, camflow::units::kUnit);
}

KalStatus KalDriverGammaCorrection_process(KalDriver* driver) {
    return camflow::wrap_unit<KalDriverUnits_gammaCorrection_process>(driver);
}

KalStatus KalDriverGammaCorrection_statistics(KalDriver* driver) {
    return camflow::wrap_unit<KalDriverUnits_gammaCorrection_statistics>(driver);
}

}  // extern "C"
