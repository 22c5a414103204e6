// Companding ("CPD_1_1"), the expansion of a compressed sensor signal: off
// (expansion disabled), the record's two 64-point curves and its mode byte
// (widened to a word) over the reported curves, or expansion enabled as it
// stands. Both configuration calls name curve set 1. No statistics.
#include "unit_engine.h"
#include "unit_wrapper.h"

namespace camflow::units {
namespace {

constexpr uint32_t kCurveSet = 1;

constexpr FieldCopy kConfig[] = {
    {24, 4, 0, 4, 64},
    {280, 4, 256, 4, 64},
    {536, 1, 512, 4},
};
static_assert(fits(kConfig, sizeof(KalDatabaseCompand11), sizeof(OrxCamCpdConfig)));

constexpr StandardUnit kUnit{
    .key = "CPD_1_1",
    .source = "kal_driver_c/source/units/driver_units_compand_1_1",
    .process_name = "KalDriverUnits_compand_1_1_process",
    .statistics_name = nullptr,
    .calls = {OrxCamDeviceCpdExpandDisable, OrxCamDeviceCpdExpandEnable,
              [](Device device, void* config) {
                  return OrxCamDeviceCpdGetConfig(device, kCurveSet, config);
              },
              [](Device device, const void* config) {
                  return OrxCamDeviceCpdSetConfig(device, kCurveSet, config);
              }},
    .config_size = sizeof(OrxCamCpdConfig),
    .status_size = 0,
    .manual_mode_word = false,
    .config_fields = kConfig,
    .status_fields = {},
};

}  // namespace
}  // namespace camflow::units

extern "C" {

KalStatus KalDriverUnits_compand_1_1_process(KalDriverUnits* units) {
    return camflow::units::process_entry(units, camflow::units::kUnit);
}

KalStatus KalDriverCompand_1_1_process(KalDriver* driver) {
    return camflow::wrap_unit<KalDriverUnits_compand_1_1_process>(driver);
}

}  // extern "C"
