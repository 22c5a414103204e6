// Demosaicing ("DMSC_1_1") with its chromatic-aberration correction and its
// filter. Manual, in this order: read the configuration, switch the
// aberration correction, take the sharpening values from the record or (with
// its use-record switch clear) from element 0 of the calibration's demosaic
// section, switch the filter, copy the three 16-bit values, set the
// configuration, set the threshold, enable. Off disables the block; any other
// mode only enables it. The statistics read the configuration and the
// threshold back; the three switches are not read back.
#include <cmath>
#include <cstring>

#include "unit_engine.h"
#include "unit_wrapper.h"

namespace camflow::units {
namespace {

using Record = KalDatabaseDeMosaic11;
using Calibration = KalDatabaseCalibrationDemosaic;

constexpr const char* kKey = "DMSC_1_1";
constexpr const char* kSource = "kal_driver_c/source/units/driver_units_demosaic_1_1";
constexpr const char* kProcess = "KalDriverUnits_deMosaic_1_1_process";
constexpr const char* kStatistics = "KalDriverUnits_deMosaic_1_1_statistics";

namespace line {
constexpr int kQuery = 58;
constexpr int kGetConfig = 67;
constexpr int kCac = 73;
constexpr int kCalibration = 82;
constexpr int kFilter = 101;
constexpr int kSetConfig = 106;
constexpr int kSetThreshold = 109;
constexpr int kEnable = 112;
constexpr int kStatisticsQuery = 124;
constexpr int kStatisticsConfig = 130;
constexpr int kStatisticsThreshold = 134;
}  // namespace line

// The sharpening values, record 8 to 35.
constexpr FieldCopy kSharpening[] = {
    {8, 4, 12, 4, 4},
    {24, 4, 28, 4},  // float
    {28, 4, 36, 4},  // two 16-bit values
    {32, 4, 32, 4},  // float
};
static_assert(fits(kSharpening, sizeof(Record), sizeof(OrxCamDmscConfig)));

// The three 16-bit values, the first two widened to the block's words.
constexpr FieldCopy kValues[] = {
    {36, 2, 8, 4},
    {38, 2, 4, 4},
    {40, 2, 0, 2},
};
static_assert(fits(kValues, sizeof(Record), sizeof(OrxCamDmscConfig)));

// A float as the device's signed 16-bit value: converted to a signed 32-bit
// integer the way the target's conversion instruction does (NaN 0, out of
// range the nearest limit, fraction cut toward zero), then its low 16 bits.
int16_t float_to_i16(float value) {
    int32_t whole = 0;
    if (std::isnan(value)) {
        whole = 0;
    } else if (value <= -2147483648.0f) {
        whole = INT32_MIN;
    } else if (value >= 2147483648.0f) {
        whole = INT32_MAX;
    } else {
        whole = static_cast<int32_t>(value);
    }
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(whole) & 0xFFFFu));
}

void from_calibration(const Calibration& c, OrxCamDmscConfig& config) {
    config.values[0] = c.word136;
    config.values[1] = c.word124;
    config.values[2] = c.word140;
    config.values[3] = c.word128;
    config.f28 = c.float144;
    config.f32 = c.float132;
    config.limits[0] = float_to_i16(c.float116);
    config.limits[1] = float_to_i16(c.float120);
}

KalStatus process(KalDriverUnits* units) {
    const Site site{kSource, kProcess};
    const auto device = static_cast<Device>(units->device);
    void* found = nullptr;
    if (const KalStatus status = query(units, kKey, site, line::kQuery, &found)) {
        return status;
    }
    const auto* record = static_cast<const uint8_t*>(found);
    const auto& fields = *static_cast<const Record*>(found);
    if (fields.unitMode == 0) {
        return OrxCamDeviceDmscDisable(device);
    }
    if (fields.unitMode == 1) {
        OrxCamDmscConfig config{};
        if (const KalStatus status = OrxCamDeviceDmscGetConfig(device, &config)) {
            return trace(kSource, line::kGetConfig, kProcess, status);
        }
        const bool cac = (fields.chromaticAberration & 1u) != 0;
        if (const KalStatus status =
                cac ? OrxCamDeviceDmscCacEnable(device) : OrxCamDeviceDmscCacDisable(device)) {
            return trace(kSource, line::kCac, kProcess, status);
        }
        auto* bytes = reinterpret_cast<uint8_t*>(&config);
        if ((fields.useRecord & 1u) != 0) {
            copy_to_device(kSharpening, record, bytes);
        } else {
            const void* element = nullptr;
            if (const KalStatus status = calibration_element(units, CalibrationSection::kDemosaic,
                                                             site, line::kCalibration, &element)) {
                return status;
            }
            if (element != nullptr) {
                from_calibration(*static_cast<const Calibration*>(element), config);
            }
        }
        const bool filter = (fields.filter & 1u) != 0;
        if (const KalStatus status =
                filter ? OrxCamDeviceDmscFltEnable(device) : OrxCamDeviceDmscFltDisable(device)) {
            return trace(kSource, line::kFilter, kProcess, status);
        }
        copy_to_device(kValues, record, bytes);
        if (const KalStatus status = OrxCamDeviceDmscSetConfig(device, &config)) {
            return trace(kSource, line::kSetConfig, kProcess, status);
        }
        if (const KalStatus status = OrxCamDeviceDmscSetThreshold(device, fields.threshold)) {
            return trace(kSource, line::kSetThreshold, kProcess, status);
        }
    }
    if (const KalStatus status = OrxCamDeviceDmscEnable(device)) {
        return trace(kSource, line::kEnable, kProcess, status);
    }
    return 0;
}

// Both reads come before the record is touched, so a failing one leaves the
// record as it was.
KalStatus statistics(KalDriverUnits* units) {
    const Site site{kSource, kStatistics};
    const auto device = static_cast<Device>(units->device);
    void* found = nullptr;
    if (const KalStatus status = query(units, kKey, site, line::kStatisticsQuery, &found)) {
        return status;
    }
    OrxCamDmscConfig config{};
    if (const KalStatus status = OrxCamDeviceDmscGetConfig(device, &config)) {
        return trace(kSource, line::kStatisticsConfig, kStatistics, status);
    }
    uint8_t threshold = 0;
    if (const KalStatus status = OrxCamDeviceDmscGetThreshold(device, &threshold)) {
        return trace(kSource, line::kStatisticsThreshold, kStatistics, status);
    }
    auto* record = static_cast<uint8_t*>(found);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&config);
    copy_to_record(kSharpening, bytes, record);
    copy_to_record(kValues, bytes, record);
    static_cast<Record*>(found)->threshold = threshold;
    return 0;
}

}  // namespace
}  // namespace camflow::units

extern "C" {

KalStatus KalDriverUnits_deMosaic_1_1_process(KalDriverUnits* units) {
    using namespace camflow::units;
    return entry(units, {kSource, kProcess}, line::kQuery, [&] { return process(units); });
}

KalStatus KalDriverUnits_deMosaic_1_1_statistics(KalDriverUnits* units) {
    using namespace camflow::units;
    return entry(units, {kSource, kStatistics}, line::kStatisticsQuery,
                 [&] { return statistics(units); });
}

KalStatus KalDriverDeMosaic_1_1_process(KalDriver* driver) {
    return camflow::wrap_unit<KalDriverUnits_deMosaic_1_1_process>(driver);
}

KalStatus KalDriverDeMosaic_1_1_statistics(KalDriver* driver) {
    return camflow::wrap_unit<KalDriverUnits_deMosaic_1_1_statistics>(driver);
}

}  // extern "C"
