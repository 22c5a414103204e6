// The ISP unit ("ISP"): reads the ISP's hardware id into the record.
#include "unit_engine.h"
#include "unit_wrapper.h"

namespace camflow::units {
namespace {

constexpr Site kSite{"kal_driver_c/source/units/driver_units_isp", "KalDriverUnits_isp_process"};
constexpr const char* kKey = "ISP";

namespace line {
// The numbers passed to trace: the first for a missing record or failed query, the second for the
// device call.
constexpr int kQuery = 27;
constexpr int kHardwareId = 33;
}  // namespace line

// The id is read afresh on each call, with no mode to switch it off. It goes into a local first
// and reaches the record only after the device call succeeded, so a failed read leaves the stored
// id as it was.
KalStatus process(KalDriverUnits* units) {
    void* record = nullptr;
    if (const KalStatus status = query(units, kKey, kSite, line::kQuery, &record)) {
        return status;
    }
    uint32_t id = 0;
    if (const KalStatus status =
            OrxCamDeviceGetHardwareId(static_cast<Device>(units->device), &id)) {
        return trace(kSite.source, line::kHardwareId, kSite.function, status);
    }
    static_cast<KalDatabaseIsp*>(record)->hardwareId = id;
    return 0;
}

}  // namespace
}  // namespace camflow::units

extern "C" {

KalStatus KalDriverUnits_isp_process(KalDriverUnits* units) {
    using namespace camflow::units;
    return entry(units, kSite, line::kQuery, [&] { return process(units); });
}

KalStatus KalDriverIsp_process(KalDriver* driver) {
    return camflow::wrap_unit<KalDriverUnits_isp_process>(driver);
}

}  // extern "C"
