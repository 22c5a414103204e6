// The sensor unit ("SS"): programs the sensor's test pattern from the
// record's switch byte and 16-bit pattern number, both widened to the
// device's 32-bit words. Its wrapper runs it only for a sensor input.
#include "unit_engine.h"
#include "unit_wrapper.h"

namespace camflow::units {
namespace {

constexpr Site kSite{"kal_driver_c/source/units/driver_units_sensor",
                     "KalDriverUnits_sensor_process"};
constexpr const char* kKey = "SS";

// The "IPT" record's input mode that names the camera sensor.
constexpr uint32_t kSensorInput = 2;

namespace line {
constexpr int kQuery = 29;
constexpr int kTestPattern = 37;
}  // namespace line

KalStatus process(KalDriverUnits* units) {
    void* record = nullptr;
    if (const KalStatus status = query(units, kKey, kSite, line::kQuery, &record)) {
        return status;
    }
    const auto* ss = static_cast<const KalDatabaseSensor*>(record);
    OrxCamTestPattern pattern{};
    pattern.enable = ss->testPattern;
    pattern.pattern = ss->testPatternNumber;
    if (const KalStatus status =
            OrxCamDeviceSensorSetTestPattern(static_cast<Device>(units->device), &pattern)) {
        return trace(kSite.source, line::kTestPattern, kSite.function, status);
    }
    return 0;
}

}  // namespace
}  // namespace camflow::units

extern "C" {

KalStatus KalDriverUnits_sensor_process(KalDriverUnits* units) {
    using namespace camflow::units;
    return entry(units, kSite, line::kQuery, [&] { return process(units); });
}

// Only a driver fed by the camera sensor has a test pattern to program.
KalStatus KalDriverSensor_process(KalDriver* driver) {
    if (driver == nullptr || (driver->params.inert & 1u) != 0 || driver->ipt == nullptr ||
        driver->ipt->inputMode != camflow::units::kSensorInput) {
        return 0;
    }
    return camflow::wrap_unit<KalDriverUnits_sensor_process>(driver);
}

}  // extern "C"
