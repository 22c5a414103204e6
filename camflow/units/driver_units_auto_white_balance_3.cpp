// Automatic white balance ("AWB_3"): mode, the three configuration words,
// the regions of interest, then the block and the colour matrix are switched
// on together. The statistics read the weights of the seven colour
// temperatures back. The record has no unitMode and no readStatus: the
// white-balance unit decides when this runs.
#include <cstring>

#include "unit_engine.h"

namespace camflow::units {
namespace {

using Record = KalDatabaseAutoWhiteBalance3;

constexpr const char* kSource = "kal_driver_c/source/units/driver_units_auto_white_balance_3";
constexpr const char* kProcess = "KalDriverUnits_autoWhiteBalance_3_process";
constexpr const char* kStatistics = "KalDriverUnits_autoWhiteBalance_3_statistics";

namespace line {
// Steps of both handlers share this list; the last two belong to the statistics.
constexpr int kQuery = 33;
constexpr int kSetMode = 40;
constexpr int kGetConfig = 46;
constexpr int kSetConfig = 53;
constexpr int kSetRoi = 59;
constexpr int kEnable = 63;
constexpr int kMatrix = 67;
constexpr int kStatisticsQuery = 80;
constexpr int kRead = 86;
}  // namespace line

// Sets mode, configuration and regions before anything is switched on. Each failure is traced with
// its step number and returned without undoing the earlier steps.
KalStatus process(KalDriverUnits* units) {
    const Site site{kSource, kProcess};
    const auto device = static_cast<Device>(units->device);
    void* found = nullptr;
    if (const KalStatus status = query(units, "AWB_3", site, line::kQuery, &found)) {
        return status;
    }
    const auto* record = static_cast<const Record*>(found);

    // The setter wants the address of a 32-bit word, hence the local copy of the record's mode.
    const uint32_t mode = record->mode;
    if (const KalStatus status = OrxCamDeviceAwbSetMode(device, &mode)) {
        return trace(kSource, line::kSetMode, kProcess, status);
    }
    // Read first and then changed, so that anything in the configuration besides the three words
    // below keeps the value the device reported.
    OrxCamAwbConfig config{};
    if (const KalStatus status = OrxCamDeviceAwbGetConfig(device, &config)) {
        return trace(kSource, line::kGetConfig, kProcess, status);
    }
    // The first two are crossed on purpose of the layout: w0 takes the value named 545 and w1 the
    // one named 544, while w2 takes 546. Sorting them by number would swap two settings.
    config.w0 = record->config545;
    config.w1 = record->config544;
    config.w2 = record->config546;
    if (const KalStatus status = OrxCamDeviceAwbSetConfig(device, &config)) {
        return trace(kSource, line::kSetConfig, kProcess, status);
    }
    // The regions helper, also used by the exposure unit, builds the device structure from the
    // record's count, parameter and region list.
    const OrxCamRoi roi = regions(record->regionCount, record->regionParameter, record->regions);
    if (const KalStatus status = OrxCamDeviceAwbSetRoi(device, &roi)) {
        return trace(kSource, line::kSetRoi, kProcess, status);
    }
    if (const KalStatus status = OrxCamDeviceAwbEnable(device)) {
        return trace(kSource, line::kEnable, kProcess, status);
    }
    // The matrix follows the white-balance block. If this call fails, the error is returned while
    // the white-balance block stays enabled.
    if (const KalStatus status = OrxCamDeviceCcmEnable(device)) {
        return trace(kSource, line::kMatrix, kProcess, status);
    }
    return 0;
}

// Reads from the device into the record that the query returns, which is why the record is not
// const here. Nothing is written to it unless both the query and the device read succeed.
KalStatus statistics(KalDriverUnits* units) {
    const Site site{kSource, kStatistics};
    const auto device = static_cast<Device>(units->device);
    void* found = nullptr;
    if (const KalStatus status = query(units, "AWB_3", site, line::kStatisticsQuery, &found)) {
        return status;
    }
    auto* record = static_cast<Record*>(found);
    OrxCamAwbColorTempWeight weights{};
    if (const KalStatus status = OrxCamDeviceAwbGetColorTempWeight(device, &weights)) {
        return trace(kSource, line::kRead, kStatistics, status);
    }
    // The copy length below is the record's size; equal sizes mean that it neither reads past the
    // device's weights nor leaves part of the record's array old.
    static_assert(sizeof record->weights == sizeof weights.weights);
    std::memcpy(record->weights, weights.weights, sizeof record->weights);
    return 0;
}

}  // namespace
}  // namespace camflow::units

extern "C" {

KalStatus KalDriverUnits_autoWhiteBalance_3_process(KalDriverUnits* units) {
    using namespace camflow::units;
    return entry(units, {kSource, kProcess}, line::kQuery, [&] { return process(units); });
}

KalStatus KalDriverUnits_autoWhiteBalance_3_statistics(KalDriverUnits* units) {
    using namespace camflow::units;
    return entry(units, {kSource, kStatistics}, line::kStatisticsQuery,
                 [&] { return statistics(units); });
}

}  // extern "C"
