// The input unit: the input paths are set up by the units core, so the unit
// has nothing of its own to program and no record.
#include "unit_wrapper.h"

extern "C" {

KalStatus KalDriverUnits_input_process(KalDriverUnits*) {
    return 0;
}

KalStatus KalDriverInput_process(KalDriver* driver) {
    return camflow::wrap_unit<KalDriverUnits_input_process>(driver);
}

}  // extern "C"
