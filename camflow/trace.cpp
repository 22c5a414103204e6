/*
 * Prints one formatted trace line for a status and hands that status back without acting on it.
 */
#include "trace.h"

namespace camflow {

KalStatus trace(const char* source, int line, const char* function, KalStatus status,
                int32_t level) {
    KalCommonTracer_print(KalCommonTracerHandle, level, kTraceFormat, source, line, function,
                          KalCommonError_text(status), status);
    return status;
}

}  // namespace camflow
