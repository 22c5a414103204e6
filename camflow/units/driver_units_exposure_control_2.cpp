// Exposure control ("EC_2"): nothing when off; for a manual exposure the
// automatic exposure is stopped and the record's sensor gain and exposure
// blocks replace what the sensor reports; otherwise automatic exposure and
// its measurement block are programmed. The statistics read the sensor's
// gain and exposure back and work out the exposure product.
#include <cstring>

#include "unit_engine.h"
#include "unit_wrapper.h"

namespace camflow::units {
namespace {

using Record = KalDatabaseExposureControl2;

constexpr const char* kSource = "kal_driver_c/source/units/driver_units_exposure_control_2";
constexpr const char* kProcess = "KalDriverUnits_exposureControl_2_process";
constexpr const char* kStatistics = "KalDriverUnits_exposureControl_2_statistics";

namespace line {
// Each constant is the line number given to trace for one step, so a reported failure shows which
// call stopped the sequence. The two query constants are also handed to entry by the exported
// functions.
constexpr int kQuery = 38;
constexpr int kAeDisable = 48;
constexpr int kGetGain = 54;
constexpr int kSetGain = 58;
constexpr int kGetExposure = 64;
constexpr int kSetExposure = 68;
constexpr int kAutoExposure = 75;
constexpr int kMeasurement = 79;
constexpr int kStatisticsQuery = 93;
constexpr int kSensorStatus = 99;
constexpr int kDigitalGain = 105;
constexpr int kSensorInfo = 111;
constexpr int kMeasurementStatistics = 124;
}  // namespace line

// The gain and exposure blocks are moved as raw bytes in both directions, with the size taken from
// the device type in one and from the record in the other. Equal sizes keep both copies within
// bounds; the order of the fields inside is not checked here.
static_assert(sizeof(Record::sensorGain) == sizeof(OrxCamSensorGain));
static_assert(sizeof(Record::sensorExposure) == sizeof(OrxCamSensorExposure));

// Automatic exposure is stopped before gain and exposure are written. A failing step returns at
// once and nothing is rolled back: if setting the exposure fails, automatic exposure stays off and
// the new gain stays set.
KalStatus manual(Device device, const Record& record) {
    if (const KalStatus status = OrxCamDeviceAeDisable(device)) {
        return trace(kSource, line::kAeDisable, kProcess, status);
    }
    OrxCamSensorGain gain{};
    if (const KalStatus status = OrxCamDeviceSensorGetGain(device, &gain)) {
        return trace(kSource, line::kGetGain, kProcess, status);
    }
    // The copy covers the whole structure, so no reported value survives it. The preceding read
    // still matters, because its failure ends the sequence before the gain is set.
    std::memcpy(&gain, record.sensorGain, sizeof gain);
    if (const KalStatus status = OrxCamDeviceSensorSetGain(device, &gain)) {
        return trace(kSource, line::kSetGain, kProcess, status);
    }
    OrxCamSensorExposure exposure{};
    if (const KalStatus status = OrxCamDeviceSensorGetExposureControl(device, &exposure)) {
        return trace(kSource, line::kGetExposure, kProcess, status);
    }
    std::memcpy(&exposure, record.sensorExposure, sizeof exposure);
    if (const KalStatus status = OrxCamDeviceSensorSetExposureControl(device, &exposure)) {
        return trace(kSource, line::kSetExposure, kProcess, status);
    }
    return 0;
}

KalStatus process(KalDriverUnits* units) {
    const Site site{kSource, kProcess};
    void* found = nullptr;
    if (const KalStatus status = query(units, "EC_2", site, line::kQuery, &found)) {
        return status;
    }
    const auto* record = static_cast<const Record*>(found);
    // Off makes no device call, so automatic exposure that is already running is not stopped here;
    // only mode 1 disables it.
    if (record->unitMode == 0) {
        return 0;
    }
    if (record->unitMode == 1) {
        // The status goes back without another trace, since manual has already traced the step
        // that failed.
        return manual(static_cast<Device>(units->device), *record);
    }
    // Every mode other than 0 and 1 ends up here. The measurement block is programmed only once
    // automatic exposure has succeeded.
    if (const KalStatus status = KalDriverUnits_autoExposure_3_process(units)) {
        return trace(kSource, line::kAutoExposure, kProcess, status);
    }
    if (const KalStatus status = KalDriverUnits_autoExposureStatistics_2_process(units)) {
        return trace(kSource, line::kMeasurement, kProcess, status);
    }
    return 0;
}

// The three device reads come before the first write to the record, so a failing one leaves the
// record as it was. For the product, an exposure of 10000 us with a line time of 10 us gives 1000
// lines, and gains of 2 and 1.5 make that 3000.
KalStatus statistics(KalDriverUnits* units) {
    const Site site{kSource, kStatistics};
    const auto device = static_cast<Device>(units->device);
    void* found = nullptr;
    if (const KalStatus status = query(units, "EC_2", site, line::kStatisticsQuery, &found)) {
        return status;
    }
    auto* record = static_cast<Record*>(found);
    OrxCamSensorStatus sensor{};
    if (const KalStatus status = OrxCamDeviceSensorGetStatus(device, &sensor)) {
        return trace(kSource, line::kSensorStatus, kStatistics, status);
    }
    OrxCamDgStatus digital_gain{};  // read as the block expects, not used
    // A failure here still ends the statistics, although the product takes its digital gain from
    // the sensor status.
    if (const KalStatus status = OrxCamDeviceDgGetStatus(device, &digital_gain)) {
        return trace(kSource, line::kDigitalGain, kStatistics, status);
    }
    OrxCamSensorInfo info{};
    if (const KalStatus status = OrxCamDeviceSensorGetInfo(device, &info)) {
        return trace(kSource, line::kSensorInfo, kStatistics, status);
    }
    std::memcpy(record->sensorGain, &sensor.gain, sizeof record->sensorGain);
    std::memcpy(record->sensorExposure, &sensor.exposure, sizeof record->sensorExposure);
    // Exposure in lines times both gains. A sensor reporting no line time
    // gives infinity or NaN, stored as it is.
    record->exposureProduct = sensor.exposure.exposureUs / info.exposureUnitUs *
                              sensor.gain.analogGain * sensor.gain.digitalGain;
    // This runs after the record has been written, so if it fails, the new gain, exposure and
    // product remain in the record.
    if (const KalStatus status = KalDriverUnits_autoExposureStatistics_2_statistics(units)) {
        return trace(kSource, line::kMeasurementStatistics, kStatistics, status);
    }
    return 0;
}

}  // namespace
}  // namespace camflow::units

extern "C" {

KalStatus KalDriverUnits_exposureControl_2_process(KalDriverUnits* units) {
    using namespace camflow::units;
    return entry(units, {kSource, kProcess}, line::kQuery, [&] { return process(units); });
}

KalStatus KalDriverUnits_exposureControl_2_statistics(KalDriverUnits* units) {
    using namespace camflow::units;
    return entry(units, {kSource, kStatistics}, line::kStatisticsQuery,
                 [&] { return statistics(units); });
}

// The driver-level calls pass the units-level functions as template arguments, so both levels run
// the same sequence.
KalStatus KalDriverExposureControl_2_process(KalDriver* driver) {
    return camflow::wrap_unit<KalDriverUnits_exposureControl_2_process>(driver);
}

KalStatus KalDriverExposureControl_2_statistics(KalDriver* driver) {
    return camflow::wrap_unit<KalDriverUnits_exposureControl_2_statistics>(driver);
}

}  // extern "C"
