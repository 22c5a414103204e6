// Automatic global tone mapping: the block has no automatic variant on this
// device, so the handler does nothing.
#include "camflow.h"

extern "C" KalStatus KalDriverUnits_autoGlobalToneMapping_process(KalDriverUnits* /*units*/) {
    return 0;
}
