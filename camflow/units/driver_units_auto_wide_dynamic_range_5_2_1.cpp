// Automatic wide dynamic range: the block has no automatic variant on this
// device, so the handler does nothing.
#include "camflow.h"

extern "C" KalStatus KalDriverUnits_autoWideDynamicRange_5_2_1_process(KalDriverUnits* /*units*/) {
    return 0;
}
