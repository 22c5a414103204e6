// The dump unit ("DUMP"): a list of register accesses run in order, each as
// the register unit runs one; the first failing entry ends the list. A list
// that counts entries but has no storage for them is refused.
#include "camflow.h"
#include "trace.h"
#include "unit_wrapper.h"

namespace camflow {
namespace {

constexpr const char* kSource = "kal_driver_c/source/units/driver_units_dump";
constexpr const char* kProcess = "KalDriverUnits_dump_process";

namespace line {
constexpr int kQuery = 31;
constexpr int kEntry = 37;
constexpr int kNoEntries = 34;
}  // namespace line

KalStatus process(KalDriverUnits* units) {
    void* record = nullptr;
    if (const KalStatus status = KalDatabase_query(units->database, "DUMP", &record)) {
        return trace(kSource, line::kQuery, kProcess, status);
    }
    const auto* dump = static_cast<const KalDatabaseDump*>(record);
    if (dump->count != 0 && dump->entries == nullptr) {
        return trace(kSource, line::kNoEntries, kProcess, KAL_STATUS_INVALID_ARGUMENT);
    }
    for (uint64_t i = 0; i < dump->count; ++i) {
        if (const KalStatus status = KalDriverUnits_register_process2(units, &dump->entries[i])) {
            return trace(kSource, line::kEntry, kProcess, status);
        }
    }
    return 0;
}

}  // namespace
}  // namespace camflow

extern "C" {

KalStatus KalDriverUnits_dump_process(KalDriverUnits* units) {
    if (units == nullptr) {
        return camflow::trace(camflow::kSource, camflow::line::kQuery, camflow::kProcess,
                              KAL_STATUS_INVALID_ARGUMENT);
    }
    return camflow::guarded([&] { return camflow::process(units); });
}

KalStatus KalDriverDump_process(KalDriver* driver) {
    return camflow::wrap_unit<KalDriverUnits_dump_process>(driver);
}

}  // extern "C"
