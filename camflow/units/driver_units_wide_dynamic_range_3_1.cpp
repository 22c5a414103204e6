// Wide dynamic range ("WDR_3_1"): off, three manual bytes (the low byte of
// the record's 16-bit value, then two bytes) over the reported
// configuration, or enable only. Its statistics read nothing from the
// device: they clear the record's manual values.
#include <cstring>

#include "unit_engine.h"
#include "unit_wrapper.h"

namespace camflow::units {
namespace {

constexpr FieldCopy kConfig[] = {
    {4, 2, 1, 1},  // low byte
    {6, 1, 2, 1},
    {7, 1, 0, 1},
};
static_assert(fits(kConfig, sizeof(KalDatabaseWideDynamicRange31), sizeof(OrxCamWdrConfig)));

constexpr StandardUnit kUnit{
    .key = "WDR_3_1",
    .source = "kal_driver_c/source/units/driver_units_wide_dynamic_range_3_1",
    .process_name = "KalDriverUnits_wideDynamicRange_3_1_process",
    .statistics_name = "KalDriverUnits_wideDynamicRange_3_1_statistics",
    .calls = {OrxCamDeviceWdrDisable, OrxCamDeviceWdrEnable, OrxCamDeviceWdrGetConfig,
              OrxCamDeviceWdrSetConfig},
    .config_size = sizeof(OrxCamWdrConfig),
    .status_size = 0,
    .manual_mode_word = false,
    .config_fields = kConfig,
    .status_fields = {},
};

// The manual values: the word at 4 (the 16-bit value and the two bytes).
constexpr std::size_t kManualValues = offsetof(KalDatabaseWideDynamicRange31, value4);
static_assert(kManualValues + 4 == sizeof(KalDatabaseWideDynamicRange31));

KalStatus statistics(KalDriverUnits* units) {
    const Site site{kUnit.source, kUnit.statistics_name};
    void* found = nullptr;
    if (const KalStatus status =
            query(units, kUnit.key, site, kUnit.statistics_lines.query, &found)) {
        return status;
    }
    std::memset(static_cast<uint8_t*>(found) + kManualValues, 0, 4);
    return 0;
}

}  // namespace
}  // namespace camflow::units

extern "C" {

KalStatus KalDriverUnits_wideDynamicRange_3_1_process(KalDriverUnits* units) {
    return camflow::units::process_entry(units, camflow::units::kUnit);
}

KalStatus KalDriverUnits_wideDynamicRange_3_1_statistics(KalDriverUnits* units) {
    using namespace camflow::units;
    return entry(units, {kUnit.source, kUnit.statistics_name}, kUnit.statistics_lines.query,
                 [&] { return statistics(units); });
}

KalStatus KalDriverWideDynamicRange_3_1_process(KalDriver* driver) {
    return camflow::wrap_unit<KalDriverUnits_wideDynamicRange_3_1_process>(driver);
}

KalStatus KalDriverWideDynamicRange_3_1_statistics(KalDriver* driver) {
    return camflow::wrap_unit<KalDriverUnits_wideDynamicRange_3_1_statistics>(driver);
}

}  // extern "C"
