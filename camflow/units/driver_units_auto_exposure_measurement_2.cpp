// The exposure-measurement unit of this device generation has nothing to
// program: the measurement block is the exposure-statistics unit's.
#include "camflow.h"

extern "C" KalStatus KalDriverUnits_autoExposureMeasurement_2_process(KalDriverUnits* /*units*/) {
    return 0;
}
