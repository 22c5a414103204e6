// Automatic exposure ("AE_3"): the record's tuning goes field by field into
// the auto-exposure configuration the device reports (set point, limits,
// the 32 by 32 weight grid, the tables of eight), then the mode, the regions
// of interest, and the block and the digital gain are switched on. The
// record has no unitMode: the exposure-control unit decides when this runs.
#include "unit_engine.h"

namespace camflow::units {
namespace {

using Record = KalDatabaseAutoExposure3;

constexpr const char* kSource = "kal_driver_c/source/units/driver_units_auto_exposure_3";
constexpr const char* kProcess = "KalDriverUnits_autoExposure_3_process";

namespace line {
constexpr int kQuery = 36;
constexpr int kGetConfig = 44;
constexpr int kSetConfig = 71;
constexpr int kSetMode = 80;
constexpr int kSetRoi = 86;
constexpr int kEnable = 90;
constexpr int kDigitalGain = 94;
}  // namespace line

// Record fields into the 4292-byte configuration. The bytes at 10 and 4132
// widen to words; the pair at 4812 goes in swapped.
constexpr FieldCopy kConfig[] = {
    {12, 4, 8, 4},          // set point
    {16, 4, 28, 4},         // float
    {20, 4, 24, 4},         // float
    {24, 4, 12, 4},         // float
    {28, 4, 20, 4},         // float
    {32, 4, 16, 4},         // float
    {10, 1, 192, 4},        // byte widened
    {36, 4, 196, 4, 1024},  // 32 by 32 weight grid
    {4132, 1, 188, 4},      // byte widened
    {4136, 4, 144, 4, 8},   // eight floats
    {4168, 4, 176, 4},      // word
    {4172, 4, 112, 4, 8},   // eight floats
    {4204, 4, 76, 4, 8},    // eight floats
    {4236, 4, 108, 4},      // word
    {4240, 4, 44, 4, 8},    // eight floats
    {4276, 1, 32, 1, 8},    // eight bytes
    {4796, 4, 0, 4},        // float
    {4800, 4, 40, 4},       // float
    {4804, 4, 4, 4},        // float
    {4816, 4, 180, 4},      // the pair swapped
    {4812, 4, 184, 4},      // word
};
static_assert(fits(kConfig, sizeof(Record), sizeof(OrxCamAeConfig)));

KalStatus process(KalDriverUnits* units) {
    const Site site{kSource, kProcess};
    const auto device = static_cast<Device>(units->device);
    void* found = nullptr;
    if (const KalStatus status = query(units, "AE_3", site, line::kQuery, &found)) {
        return status;
    }
    const auto* record = static_cast<const Record*>(found);

    OrxCamAeConfig config{};
    if (const KalStatus status = OrxCamDeviceAeGetConfig(device, &config)) {
        return trace(kSource, line::kGetConfig, kProcess, status);
    }
    copy_to_device(kConfig, reinterpret_cast<const uint8_t*>(record),
                   reinterpret_cast<uint8_t*>(&config));
    if (const KalStatus status = OrxCamDeviceAeSetConfig(device, &config)) {
        return trace(kSource, line::kSetConfig, kProcess, status);
    }

    const OrxCamAeMode mode{record->mode4792, record->mode8, record->modeParameter};
    if (const KalStatus status = OrxCamDeviceAeSetMode(device, &mode)) {
        return trace(kSource, line::kSetMode, kProcess, status);
    }

    const OrxCamRoi roi = regions(record->regionCount, record->regionParameter, record->regions);
    if (const KalStatus status = OrxCamDeviceAeSetRoi(device, &roi)) {
        return trace(kSource, line::kSetRoi, kProcess, status);
    }

    if (const KalStatus status = OrxCamDeviceAeEnable(device)) {
        return trace(kSource, line::kEnable, kProcess, status);
    }
    if (const KalStatus status = OrxCamDeviceDgEnable(device)) {
        return trace(kSource, line::kDigitalGain, kProcess, status);
    }
    return 0;
}

}  // namespace
}  // namespace camflow::units

extern "C" KalStatus KalDriverUnits_autoExposure_3_process(KalDriverUnits* units) {
    using namespace camflow::units;
    return entry(units, {kSource, kProcess}, line::kQuery, [&] { return process(units); });
}
