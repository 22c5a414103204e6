// Focus control ("FC"): off programs nothing; manual switches automatic focus
// off and moves the lens to the record's position (16-bit, widened) with its
// second value, over what the sensor reported; automatic runs the focus
// measurement, then automatic focus. The statistics read the lens position
// back.
#include "unit_engine.h"
#include "unit_wrapper.h"

namespace camflow::units {
namespace {

using Record = KalDatabaseFocusControl;

constexpr const char* kKey = "FC";
constexpr const char* kSource = "kal_driver_c/source/units/driver_units_focus_control";
constexpr const char* kProcess = "KalDriverUnits_focusControl_process";
constexpr const char* kStatistics = "KalDriverUnits_focusControl_statistics";

namespace line {
// Each constant marks one call, so the number passed to trace tells which step of process or
// statistics failed.
constexpr int kQuery = 31;
constexpr int kAfDisable = 41;
constexpr int kGetPosition = 46;
constexpr int kSetPosition = 51;
constexpr int kMeasurement = 56;
constexpr int kAutoFocus = 59;
constexpr int kStatisticsQuery = 71;
constexpr int kStatisticsRead = 76;
}  // namespace line

// Mode 0 returns before any device call, so the lens and automatic focus stay as they were. Mode 1
// sets the record's position, and every other value takes the automatic path. The first failure
// ends the pass and earlier steps are not undone: if the position read fails, automatic focus is
// already disabled.
KalStatus process(KalDriverUnits* units) {
    const auto device = static_cast<Device>(units->device);
    void* found = nullptr;
    if (const KalStatus status = query(units, kKey, {kSource, kProcess}, line::kQuery, &found)) {
        return status;
    }
    const auto& record = *static_cast<const Record*>(found);
    if (record.unitMode == 0) {
        return 0;
    }
    if (record.unitMode == 1) {
        // Automatic focus has to stop before the lens is placed; left running, it could move the
        // lens away from the manual position.
        if (const KalStatus status = OrxCamDeviceAfDisable(device)) {
            return trace(kSource, line::kAfDisable, kProcess, status);
        }
        // The read also fills the range behind the position; it is not used.
        OrxCamFocusRead read{};
        if (const KalStatus status = OrxCamDeviceSensorGetFocusPositon(device, &read)) {
            return trace(kSource, line::kGetPosition, kProcess, status);
        }
        // The new values go into the structure the sensor just filled, so a member not assigned
        // here would go back as reported.
        read.position.position = record.position;
        read.position.speed = record.position2;
        if (const KalStatus status = OrxCamDeviceSensorSetFocusPositon(device, &read.position)) {
            return trace(kSource, line::kSetPosition, kProcess, status);
        }
        return 0;
    }
    // The measurement has to succeed first; if it fails, automatic focus is not run in this pass.
    if (const KalStatus status = KalDriverUnits_autoFocusMeasurement_process(units)) {
        return trace(kSource, line::kMeasurement, kProcess, status);
    }
    if (const KalStatus status = KalDriverUnits_autoFocus_3_process(units)) {
        return trace(kSource, line::kAutoFocus, kProcess, status);
    }
    return 0;
}

// Works the same in every mode, as unitMode is not looked at. The database's own record is changed
// in place.
KalStatus statistics(KalDriverUnits* units) {
    const auto device = static_cast<Device>(units->device);
    void* found = nullptr;
    if (const KalStatus status =
            query(units, kKey, {kSource, kStatistics}, line::kStatisticsQuery, &found)) {
        return status;
    }
    // The sensor is read into a local structure, so a failed read leaves the record's earlier
    // position and second value untouched.
    OrxCamFocusRead read{};
    if (const KalStatus status = OrxCamDeviceSensorGetFocusPositon(device, &read)) {
        return trace(kSource, line::kStatisticsRead, kStatistics, status);
    }
    auto& record = *static_cast<Record*>(found);
    // The record's field holds 16 bits, so only the low half of the device's word is kept: 66000
    // would be stored as 464.
    record.position = static_cast<uint16_t>(read.position.position & 0xFFFFu);
    record.position2 = read.position.speed;
    return 0;
}

}  // namespace
}  // namespace camflow::units

extern "C" {

KalStatus KalDriverUnits_focusControl_process(KalDriverUnits* units) {
    using namespace camflow::units;
    return entry(units, {kSource, kProcess}, line::kQuery, [&] { return process(units); });
}

KalStatus KalDriverUnits_focusControl_statistics(KalDriverUnits* units) {
    using namespace camflow::units;
    return entry(units, {kSource, kStatistics}, line::kStatisticsQuery,
                 [&] { return statistics(units); });
}

KalStatus KalDriverFocusControl_process(KalDriver* driver) {
    return camflow::wrap_unit<KalDriverUnits_focusControl_process>(driver);
}

KalStatus KalDriverFocusControl_statistics(KalDriver* driver) {
    return camflow::wrap_unit<KalDriverUnits_focusControl_statistics>(driver);
}

}  // extern "C"
