// White balance ("WB"): off, the record's four gains (automatic white
// balance is stopped first, so it does not overwrite them), or automatic
// white balance. The statistics read the gains in use back, then the
// automatic unit's colour-temperature weights.
#include <cstring>

#include "unit_engine.h"
#include "unit_wrapper.h"

namespace camflow::units {
namespace {

using Record = KalDatabaseWhiteBalance;

constexpr const char* kSource = "kal_driver_c/source/units/driver_units_white_balance";
constexpr const char* kProcess = "KalDriverUnits_whiteBalance_process";
constexpr const char* kStatistics = "KalDriverUnits_whiteBalance_statistics";

namespace line {
// The first number belongs to process and the next three to manual, which traces under the name of
// process as well. The last three belong to statistics.
constexpr int kQuery = 34;
constexpr int kAwbDisable = 44;
constexpr int kGetConfig = 50;
constexpr int kSetConfig = 55;
constexpr int kAutomatic = 60;
constexpr int kEnable = 64;
constexpr int kStatisticsQuery = 76;
constexpr int kRead = 82;
constexpr int kWeights = 88;
}  // namespace line

// The gains are moved with memcpy in both directions, so the record's array must have exactly the
// size of the device's configuration and of its status gains. A change to one of them stops the
// build here instead of copying too much or too little.
static_assert(sizeof(Record::gains) == sizeof(OrxCamWbConfig));
static_assert(sizeof(Record::gains) == sizeof(OrxCamWbStatus::gains));

// Writes the gains but does not enable the block; process does that afterwards. Each failure is
// traced here, so the caller passes the status on as it is.
KalStatus manual(Device device, const Record& record) {
    if (const KalStatus status = OrxCamDeviceAwbDisable(device)) {
        return trace(kSource, line::kAwbDisable, kProcess, status);
    }
    OrxCamWbConfig config{};
    if (const KalStatus status = OrxCamDeviceWbGetConfig(device, &config)) {
        return trace(kSource, line::kGetConfig, kProcess, status);
    }
    // The copy covers the whole configuration, not just some members of it.
    std::memcpy(&config, record.gains, sizeof config);
    if (const KalStatus status = OrxCamDeviceWbSetConfig(device, &config)) {
        return trace(kSource, line::kSetConfig, kProcess, status);
    }
    return 0;
}

// Mode 0 disables the block and returns that call's status untraced. Mode 1 uses the record's
// gains, and every other value runs the automatic unit. Both of these paths then meet at the
// enable call.
KalStatus process(KalDriverUnits* units) {
    const Site site{kSource, kProcess};
    const auto device = static_cast<Device>(units->device);
    void* found = nullptr;
    if (const KalStatus status = query(units, "WB", site, line::kQuery, &found)) {
        return status;
    }
    const auto* record = static_cast<const Record*>(found);
    if (record->unitMode == 0) {
        return OrxCamDeviceWbDisable(device);
    }
    if (record->unitMode == 1) {
        if (const KalStatus status = manual(device, *record)) {
            return status;
        }
    } else if (const KalStatus status = KalDriverUnits_autoWhiteBalance_3_process(units)) {
        return trace(kSource, line::kAutomatic, kProcess, status);
    }
    // Enabling comes last, so the block is switched on only after the gains or the automatic unit
    // were set up without a failure.
    if (const KalStatus status = OrxCamDeviceWbEnable(device)) {
        return trace(kSource, line::kEnable, kProcess, status);
    }
    return 0;
}

// Reads the gains from the block's status rather than its configuration, whatever the record's
// mode.
KalStatus statistics(KalDriverUnits* units) {
    const Site site{kSource, kStatistics};
    const auto device = static_cast<Device>(units->device);
    void* found = nullptr;
    if (const KalStatus status = query(units, "WB", site, line::kStatisticsQuery, &found)) {
        return status;
    }
    auto* record = static_cast<Record*>(found);
    OrxCamWbStatus live{};
    if (const KalStatus status = OrxCamDeviceWbGetStatus(device, &live)) {
        return trace(kSource, line::kRead, kStatistics, status);
    }
    // The gains are stored before the weights are read, so a failure in the automatic unit's
    // statistics returns an error with the gains already updated.
    std::memcpy(record->gains, live.gains, sizeof record->gains);
    if (const KalStatus status = KalDriverUnits_autoWhiteBalance_3_statistics(units)) {
        return trace(kSource, line::kWeights, kStatistics, status);
    }
    return 0;
}

}  // namespace
}  // namespace camflow::units

extern "C" {

// Uses the same number as the query inside process, so the two are not told apart by it.
KalStatus KalDriverUnits_whiteBalance_process(KalDriverUnits* units) {
    using namespace camflow::units;
    return entry(units, {kSource, kProcess}, line::kQuery, [&] { return process(units); });
}

KalStatus KalDriverUnits_whiteBalance_statistics(KalDriverUnits* units) {
    using namespace camflow::units;
    return entry(units, {kSource, kStatistics}, line::kStatisticsQuery,
                 [&] { return statistics(units); });
}

KalStatus KalDriverWhiteBalance_process(KalDriver* driver) {
    return camflow::wrap_unit<KalDriverUnits_whiteBalance_process>(driver);
}

KalStatus KalDriverWhiteBalance_statistics(KalDriver* driver) {
    return camflow::wrap_unit<KalDriverUnits_whiteBalance_statistics>(driver);
}

}  // extern "C"
