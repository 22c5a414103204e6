// Colour correction matrix ("CCM"): off, a manual 3 by 3 matrix with three
// offsets (from the record when its use-record switch is set, else from the
// calibration data, else as the device holds it), or on as it stands. The
// statistics always read the live matrix back.
#include "unit_engine.h"
#include "unit_wrapper.h"

namespace camflow::units {
namespace {

using Record = KalDatabaseColorCorrectionMatrix;
using Calibration = KalDatabaseCalibrationColorMatrix;

constexpr const char* kSource = "kal_driver_c/source/units/driver_units_color_correction_matrix";
constexpr const char* kProcess = "KalDriverUnits_colorCorrectionMatrix_process";
constexpr const char* kStatistics = "KalDriverUnits_colorCorrectionMatrix_statistics";

namespace line {
constexpr int kCalibration = 48;
}  // namespace line

// Nine matrix floats, then the three offsets.
constexpr FieldCopy kConfig[] = {
    {4, 4, 0, 4, 9},
    {40, 4, 36, 4, 3},
};
static_assert(fits(kConfig, sizeof(Record), sizeof(OrxCamCcmConfig)));

constexpr FieldCopy kFromCalibration[] = {
    {56, 4, 0, 4, 9},
    {92, 4, 36, 4, 3},
};
static_assert(fits(kFromCalibration, sizeof(Calibration), sizeof(OrxCamCcmConfig)));

constexpr FieldCopy kStatus[] = {
    {4, 4, 8, 4, 9},
    {40, 4, 44, 4, 3},
};
static_assert(fits(kStatus, sizeof(Record), sizeof(OrxCamCcmStatus)));

KalStatus manual_fill(KalDriverUnits* units, const uint8_t* record, uint8_t* config) {
    if ((record[offsetof(Record, useRecord)] & 1u) != 0) {
        copy_to_device(kConfig, record, config);
        return 0;
    }
    const void* element = nullptr;
    if (const KalStatus status =
            calibration_element(units, CalibrationSection::kColorMatrix, {kSource, kProcess},
                                line::kCalibration, &element)) {
        return status;
    }
    if (element != nullptr) {
        copy_to_device(kFromCalibration, static_cast<const uint8_t*>(element), config);
    }
    return 0;
}

constexpr StandardUnit kUnit{
    .key = "CCM",
    .source = kSource,
    .process_name = kProcess,
    .statistics_name = kStatistics,
    .calls = {OrxCamDeviceCcmDisable, OrxCamDeviceCcmEnable, OrxCamDeviceCcmGetConfig,
              OrxCamDeviceCcmSetConfig, OrxCamDeviceCcmGetStatus},
    .config_size = sizeof(OrxCamCcmConfig),
    .status_size = sizeof(OrxCamCcmStatus),
    .manual_mode_word = false,
    .config_fields = kConfig,
    .status_fields = kStatus,
    .manual_fill = manual_fill,
};

// The live status whatever the record says: the record has no readStatus.
KalStatus statistics(KalDriverUnits* units) {
    const Site site{kSource, kStatistics};
    void* found = nullptr;
    if (const KalStatus status =
            query(units, kUnit.key, site, kUnit.statistics_lines.query, &found)) {
        return status;
    }
    OrxCamCcmStatus live{};
    if (const KalStatus status =
            OrxCamDeviceCcmGetStatus(static_cast<Device>(units->device), &live)) {
        return trace(kSource, kUnit.statistics_lines.read, kStatistics, status);
    }
    copy_to_record(kStatus, reinterpret_cast<const uint8_t*>(&live), static_cast<uint8_t*>(found));
    return 0;
}

}  // namespace
}  // namespace camflow::units

extern "C" {

KalStatus KalDriverUnits_colorCorrectionMatrix_process(KalDriverUnits* units) {
    return camflow::units::process_entry(units, camflow::units::kUnit);
}

KalStatus KalDriverUnits_colorCorrectionMatrix_statistics(KalDriverUnits* units) {
    using namespace camflow::units;
    return entry(units, {kSource, kStatistics}, kUnit.statistics_lines.query,
                 [&] { return statistics(units); });
}

KalStatus KalDriverColorCorrectionMatrix_process(KalDriver* driver) {
    return camflow::wrap_unit<KalDriverUnits_colorCorrectionMatrix_process>(driver);
}

KalStatus KalDriverColorCorrectionMatrix_statistics(KalDriver* driver) {
    return camflow::wrap_unit<KalDriverUnits_colorCorrectionMatrix_statistics>(driver);
}

}  // extern "C"
