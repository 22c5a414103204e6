// Exposure measurement ("AES_2"): the window and the configuration of the
// measurement block, and the read-back of its 64 by 64 cells and their mean.
// The block is reset with an all-zero configuration before the record's is
// set.
#include <cstring>

#include "unit_engine.h"

namespace camflow::units {
namespace {

using Record = KalDatabaseAutoExposureStatistics2;

constexpr const char* kSource = "kal_driver_c/source/units/driver_units_auto_exposure_statistics_2";
constexpr const char* kProcess = "KalDriverUnits_autoExposureStatistics_2_process";
constexpr const char* kStatistics = "KalDriverUnits_autoExposureStatistics_2_statistics";

namespace line {
// Step numbers handed to trace with the handler's name. Reset and final configuration go through
// the same device call, so only their different numbers tell which of the two failed.
constexpr int kQuery = 31;
constexpr int kWindow = 42;
constexpr int kReset = 48;
constexpr int kSetConfig = 55;
constexpr int kEnable = 59;
constexpr int kStatisticsQuery = 72;
constexpr int kRead = 78;
}  // namespace line

// Programs the block in a fixed order: window, reset, configuration, enable. The first failing
// step ends the run with its status, and the steps already done stay in the device.
KalStatus process(KalDriverUnits* units) {
    const Site site{kSource, kProcess};
    const auto device = static_cast<Device>(units->device);
    void* found = nullptr;
    if (const KalStatus status = query(units, "AES_2", site, line::kQuery, &found)) {
        return status;
    }
    const auto* record = static_cast<const Record*>(found);

    // The window in the order x, y, width, height from record 20, 24, 28, 16.
    const OrxCamExpV2Window window{
        static_cast<uint16_t>(record->window[1]), static_cast<uint16_t>(record->window[2]),
        static_cast<uint16_t>(record->window[3]), static_cast<uint16_t>(record->window[0])};
    // The window values were narrowed to 16 bits above, so one over 65535 loses its high part:
    // 70000 would arrive as 4464.
    if (const KalStatus status = OrxCamDeviceExpV2SetMeasureWindow(device, &window)) {
        return trace(kSource, line::kWindow, kProcess, status);
    }
    const OrxCamExpV2Config reset{};
    if (const KalStatus status = OrxCamDeviceExpV2SetConfig(device, &reset)) {
        return trace(kSource, line::kReset, kProcess, status);
    }
    // The first member stays 0, and the record's two values go in reverse order, value12 before
    // value8.
    const OrxCamExpV2Config config{0, record->value12, record->value8};
    if (const KalStatus status = OrxCamDeviceExpV2SetConfig(device, &config)) {
        return trace(kSource, line::kSetConfig, kProcess, status);
    }
    // Enabled last, so that this run switches the block on only after its window and configuration
    // were accepted.
    if (const KalStatus status = OrxCamDeviceExpV2Enable(device)) {
        return trace(kSource, line::kEnable, kProcess, status);
    }
    return 0;
}

// Results travel the other way here: the queried record is written in place, so whoever reads the
// "AES_2" record next sees the new cells. If the query or the device read fails, the record keeps
// its earlier statistics.
KalStatus statistics(KalDriverUnits* units) {
    const Site site{kSource, kStatistics};
    const auto device = static_cast<Device>(units->device);
    void* found = nullptr;
    if (const KalStatus status = query(units, "AES_2", site, line::kStatisticsQuery, &found)) {
        return status;
    }
    auto* record = static_cast<Record*>(found);
    OrxCamExpV2Statistics read{};
    if (const KalStatus status = OrxCamDeviceExpV2GetStatistics(device, &read)) {
        return trace(kSource, line::kRead, kStatistics, status);
    }
    // The copy below takes its length from the device structure, so this check is what keeps it
    // inside the record's array.
    static_assert(sizeof record->statistics == sizeof read.cells);
    std::memcpy(record->statistics, read.cells, sizeof read.cells);
    // The record holds the mean in 16 bits, so only the low half of a wider device value is kept.
    record->value16416 = static_cast<uint16_t>(read.mean);
    return 0;
}

}  // namespace
}  // namespace camflow::units

extern "C" {

KalStatus KalDriverUnits_autoExposureStatistics_2_process(KalDriverUnits* units) {
    using namespace camflow::units;
    return entry(units, {kSource, kProcess}, line::kQuery, [&] { return process(units); });
}

KalStatus KalDriverUnits_autoExposureStatistics_2_statistics(KalDriverUnits* units) {
    using namespace camflow::units;
    return entry(units, {kSource, kStatistics}, line::kStatisticsQuery,
                 [&] { return statistics(units); });
}

}  // extern "C"
