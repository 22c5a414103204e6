// The colour-noise filter ("CNR"): off, the record's two manual values (a
// 32-bit and a 16-bit one), or on with whatever it holds; it has no
// automatic variant and no status read, so the statistics always read the
// configuration back. Its six-byte configuration has no mode word.
#include "unit_engine.h"
#include "unit_wrapper.h"

namespace camflow::units {
namespace {

constexpr FieldCopy kConfig[] = {
    {4, 4, 0, 4},
    {8, 2, 4, 2},
};
static_assert(fits(kConfig, sizeof(KalDatabaseColorNoiseReduction), sizeof(OrxCamCnrConfig)));

constexpr StandardUnit kUnit{
    .key = "CNR",
    .source = "kal_driver_c/source/units/driver_units_color_noise_reduction",
    .process_name = "KalDriverUnits_colorNoiseReduction_process",
    .statistics_name = "KalDriverUnits_colorNoiseReduction_statistics",
    .calls = {OrxCamDeviceCnrDisable, OrxCamDeviceCnrEnable, OrxCamDeviceCnrGetConfig,
              OrxCamDeviceCnrSetConfig},
    .config_size = sizeof(OrxCamCnrConfig),
    .status_size = 0,
    .manual_mode_word = false,
    .config_fields = kConfig,
    .status_fields = {},
};

}  // namespace
}  // namespace camflow::units

extern "C" {

KalStatus KalDriverUnits_colorNoiseReduction_process(KalDriverUnits* units) {
    return camflow::units::process_entry(units, camflow::units::kUnit);
}

KalStatus KalDriverUnits_colorNoiseReduction_statistics(KalDriverUnits* units) {
    return camflow::units::statistics_entry(units, camflow::units::kUnit);
}

KalStatus KalDriverColorNoiseReduction_process(KalDriver* driver) {
    return camflow::wrap_unit<KalDriverUnits_colorNoiseReduction_process>(driver);
}

KalStatus KalDriverColorNoiseReduction_statistics(KalDriver* driver) {
    return camflow::wrap_unit<KalDriverUnits_colorNoiseReduction_statistics>(driver);
}

}  // extern "C"
