// Focus measurement ("AFM"): only off (on/off word 0) and on (any other
// value). On programs the threshold, the measurement window (the record's
// four window values in the order 12, 10, 16, 14, then its 16-bit value at 8
// widened to a word) and enables the block. The statistics report whether
// the block measures and copy its 36 bytes of results into the record.
#include <cstring>

#include "unit_engine.h"
#include "unit_wrapper.h"

namespace camflow::units {
namespace {

using Record = KalDatabaseAutoFocusMeasurement;

constexpr const char* kKey = "AFM";
constexpr const char* kSource = "kal_driver_c/source/units/driver_units_auto_focus_measurement";
constexpr const char* kProcess = "KalDriverUnits_autoFocusMeasurement_process";
constexpr const char* kStatistics = "KalDriverUnits_autoFocusMeasurement_statistics";

namespace line {
constexpr int kQuery = 34;
constexpr int kThreshold = 44;
constexpr int kWindow = 54;
constexpr int kEnable = 58;
constexpr int kStatisticsQuery = 70;
constexpr int kStatisticsRead = 84;
}  // namespace line

// The device reports 1 while it measures.
constexpr uint32_t kMeasuring = 1;

// The results: bytes 0 to 7 to record 44, 8 to 11 to record 52, 12 to 35 to
// record 20.
constexpr FieldCopy kResults[] = {
    {44, 1, 0, 1, 8},
    {52, 1, 8, 1, 4},
    {20, 1, 12, 1, 24},
};
static_assert(fits(kResults, sizeof(Record), sizeof(OrxCamAfmStatistics)));

KalStatus process(KalDriverUnits* units) {
    const auto device = static_cast<Device>(units->device);
    void* found = nullptr;
    if (const KalStatus status = query(units, kKey, {kSource, kProcess}, line::kQuery, &found)) {
        return status;
    }
    const auto& record = *static_cast<const Record*>(found);
    if (record.on == 0) {
        return OrxCamDeviceAfmDisable(device);
    }
    if (const KalStatus status = OrxCamDeviceAfmSetThreshold(device, record.threshold)) {
        return trace(kSource, line::kThreshold, kProcess, status);
    }
    // record.window holds the values at 10, 12, 14 and 16.
    const OrxCamAfmWindow window{record.window[1], record.window[0], record.window[3],
                                 record.window[2], record.windowValue};
    if (const KalStatus status = OrxCamDeviceAfmSetMeasureWindow(device, &window)) {
        return trace(kSource, line::kWindow, kProcess, status);
    }
    if (const KalStatus status = OrxCamDeviceAfmEnable(device)) {
        return trace(kSource, line::kEnable, kProcess, status);
    }
    return 0;
}

KalStatus statistics(KalDriverUnits* units) {
    const auto device = static_cast<Device>(units->device);
    void* found = nullptr;
    if (const KalStatus status =
            query(units, kKey, {kSource, kStatistics}, line::kStatisticsQuery, &found)) {
        return status;
    }
    auto& record = *static_cast<Record*>(found);
    // A failed read leaves the state 0: the block counts as off.
    uint32_t state = 0;
    (void)OrxCamDeviceAfmGetStatus(device, &state);
    record.on = state == kMeasuring ? 1 : 0;

    OrxCamAfmStatistics results{};
    if (const KalStatus status = OrxCamDeviceAfmGetStatistics(device, &results)) {
        return trace(kSource, line::kStatisticsRead, kStatistics, status);
    }
    copy_to_record(kResults, reinterpret_cast<const uint8_t*>(&results),
                   static_cast<uint8_t*>(found));
    return 0;
}

}  // namespace
}  // namespace camflow::units

extern "C" {

KalStatus KalDriverUnits_autoFocusMeasurement_process(KalDriverUnits* units) {
    using namespace camflow::units;
    return entry(units, {kSource, kProcess}, line::kQuery, [&] { return process(units); });
}

KalStatus KalDriverUnits_autoFocusMeasurement_statistics(KalDriverUnits* units) {
    using namespace camflow::units;
    return entry(units, {kSource, kStatistics}, line::kStatisticsQuery,
                 [&] { return statistics(units); });
}

KalStatus KalDriverAutoFocusMeasurement_process(KalDriver* driver) {
    return camflow::wrap_unit<KalDriverUnits_autoFocusMeasurement_process>(driver);
}

KalStatus KalDriverAutoFocusMeasurement_statistics(KalDriver* driver) {
    return camflow::wrap_unit<KalDriverUnits_autoFocusMeasurement_statistics>(driver);
}

}  // extern "C"
