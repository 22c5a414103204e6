// Failure traces of camflow: every failure is printed through the process's
// tracer before its status is returned, as
//   "<source>:<line>: <function>(): <status text>(<status>)\n"
// with the source path of the module, the fixed line of the failing step (a
// named constant in each module), the step or function name, the common
// library's text for the status and the status itself. An inner step traces
// under its own name first, then the exported function under its name.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>

#include "kal_common.h"

namespace camflow {

inline constexpr const char* kTraceFormat = "%s:%d: %s(): %s(%d)\n";

enum TraceLevel : int32_t { kDetail = 0, kInfo = 1, kWarning = 2, kError = 3 };

// Traces status (returned unchanged, so callers can `return trace(...)`).
KalStatus trace(const char* source, int line, const char* function, KalStatus status,
                int32_t level = kError);

// Runs body and turns any exception into KAL_STATUS_NO_MEMORY (the only
// exception the library's own code can raise is an allocation failure), so
// that nothing escapes an extern "C" function.
template <typename Body>
KalStatus guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return KAL_STATUS_NO_MEMORY;
    }
}

// Atomic access to the plain fields that worker threads and the host share.
template <typename T>
std::atomic_ref<T> shared(T& field) {
    return std::atomic_ref<T>(field);
}

}  // namespace camflow
