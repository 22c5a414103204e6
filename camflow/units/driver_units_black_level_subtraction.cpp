// Black level subtraction ("BLS"). The block is always on: it has no off and
// no enable call. unitMode 1 programs the four manual levels, either the
// record's own (use-record switch set) or element 0 of the calibration's
// black-level section; without calibration the message goes to the logger
// and the block is set again with the levels it reported. Any other unitMode
// hands the block to the gain table of the selected "ABLS" profile. The
// statistics read the live levels or the manual ones back.
#include <cstring>

#include "unit_engine.h"
#include "unit_wrapper.h"

namespace camflow::units {
namespace {

using Record = KalDatabaseBlackLevelSubtraction;

constexpr const char* kSource = "kal_driver_c/source/units/driver_units_black_level_subtraction";
constexpr const char* kProcess = "KalDriverUnits_blackLevelSubtraction_process";
constexpr const char* kStatistics = "KalDriverUnits_blackLevelSubtraction_statistics";

// Step lines of the process handler's traces.
constexpr int kLineQuery = 34;
constexpr int kLineGetConfig = 44;
constexpr int kLineCalibration = 52;
constexpr int kLineSetConfig = 60;
constexpr int kLineAutomatic = 66;

// The four manual levels of the configuration and where the live ones sit.
constexpr uint32_t kManualLevels = 408;
constexpr uint32_t kLiveLevels = 8;
// The four levels within a calibration black-level element.
constexpr uint32_t kCalibrationLevels = 100;

constexpr FieldCopy kConfig[] = {{offsetof(Record, levels), 4, kManualLevels, 4, 4}};
static_assert(fits(kConfig, sizeof(Record), sizeof(OrxCamBlsConfig)));

constexpr FieldCopy kCalibration[] = {{kCalibrationLevels, 4, kManualLevels, 4, 4}};
static_assert(fits(kCalibration, sizeof(KalDatabaseCalibrationBlackLevel),
                   sizeof(OrxCamBlsConfig)));

constexpr FieldCopy kStatus[] = {{offsetof(Record, levels), 4, kLiveLevels, 4, 4}};
static_assert(fits(kStatus, sizeof(Record), sizeof(OrxCamBlsStatus)));

// Only the statistics take the standard shape; the block calls that the
// process handler would need for it do not exist.
constexpr StandardUnit kReadBack{
    .key = "BLS",
    .source = kSource,
    .process_name = kProcess,
    .statistics_name = kStatistics,
    .calls = {nullptr, nullptr, OrxCamDeviceBlsGetConfig, OrxCamDeviceBlsSetConfig,
              OrxCamDeviceBlsGetStatus},
    .config_size = sizeof(OrxCamBlsConfig),
    .status_size = sizeof(OrxCamBlsStatus),
    .manual_mode_word = true,
    .config_fields = kConfig,
    .status_fields = kStatus,
    .read_status = offsetof(Record, readStatus),
};

KalStatus manual(KalDriverUnits* units, const uint8_t* record) {
    const Site site{kSource, kProcess};
    const auto device = static_cast<Device>(units->device);
    OrxCamBlsConfig storage{};
    auto* config = reinterpret_cast<uint8_t*>(&storage);
    if (const KalStatus status = OrxCamDeviceBlsGetConfig(device, config)) {
        return trace(kSource, kLineGetConfig, kProcess, status);
    }
    storage.tableMode = 0;
    if ((record[offsetof(Record, useRecord)] & 1u) != 0) {
        copy_to_device(kConfig, record, config);
    } else {
        const void* element = nullptr;
        if (const KalStatus status = calibration_element(units, CalibrationSection::kBlackLevel,
                                                         site, kLineCalibration, &element)) {
            return status;
        }
        if (element != nullptr) {
            copy_to_device(kCalibration, static_cast<const uint8_t*>(element), config);
        }
    }
    if (const KalStatus status = OrxCamDeviceBlsSetConfig(device, config)) {
        return trace(kSource, kLineSetConfig, kProcess, status);
    }
    return 0;
}

KalStatus process(KalDriverUnits* units) {
    void* found = nullptr;
    if (const KalStatus status = query(units, "BLS", {kSource, kProcess}, kLineQuery, &found)) {
        return status;
    }
    const auto* record = static_cast<const uint8_t*>(found);
    uint32_t mode = 0;
    std::memcpy(&mode, record + offsetof(Record, unitMode), sizeof mode);
    if (mode == 1) {
        return manual(units, record);
    }
    if (const KalStatus status = KalDriverUnits_autoBlackLevelSubtraction_process(units)) {
        return trace(kSource, kLineAutomatic, kProcess, status);
    }
    return 0;
}

}  // namespace
}  // namespace camflow::units

extern "C" {

KalStatus KalDriverUnits_blackLevelSubtraction_process(KalDriverUnits* units) {
    using namespace camflow::units;
    return entry(units, {kSource, kProcess}, kLineQuery, [&] { return process(units); });
}

KalStatus KalDriverUnits_blackLevelSubtraction_statistics(KalDriverUnits* units) {
    using namespace camflow::units;
    return entry(units, {kSource, kStatistics}, kReadBack.statistics_lines.query,
                 [&] { return standard_statistics(units, kReadBack); });
}

KalStatus KalDriverBlackLevelSubtraction_process(KalDriver* driver) {
    return camflow::wrap_unit<KalDriverUnits_blackLevelSubtraction_process>(driver);
}

KalStatus KalDriverBlackLevelSubtraction_statistics(KalDriver* driver) {
    return camflow::wrap_unit<KalDriverUnits_blackLevelSubtraction_statistics>(driver);
}

}  // extern "C"
