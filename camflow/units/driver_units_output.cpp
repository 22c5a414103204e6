// The output unit ("OPT"): only checks that its record exists. The output
// paths themselves are set up by the units core; the unit pass's wrapper
// never calls the handler.
#include "unit_engine.h"

namespace camflow::units {
namespace {

constexpr Site kSite{"kal_driver_c/source/units/driver_units_output",
                     "KalDriverUnits_output_process"};
constexpr const char* kKey = "OPT";

namespace line {
constexpr int kQuery = 25;
}  // namespace line

}  // namespace
}  // namespace camflow::units

extern "C" {

KalStatus KalDriverUnits_output_process(KalDriverUnits* units) {
    using namespace camflow::units;
    return entry(units, kSite, line::kQuery, [&] {
        void* record = nullptr;
        return query(units, kKey, kSite, line::kQuery, &record);
    });
}

KalStatus KalDriverOutput_process(KalDriver*) {
    return 0;
}

}  // extern "C"
