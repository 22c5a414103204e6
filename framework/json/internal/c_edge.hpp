// The C edge of the JSON and database libraries: every exported function runs
// its body through guarded(), so no exception leaves it; an allocation failure
// becomes KAL_STATUS_NO_MEMORY and anything else KAL_STATUS_FAILED.
#pragma once

#include <kal_status.h>

#include <new>
#include <utility>

namespace kal_json {

template <class Body>
KalStatus guarded(Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (const std::bad_alloc&) {
        return KAL_STATUS_NO_MEMORY;
    } catch (...) {
        return KAL_STATUS_FAILED;
    }
}

}  // namespace kal_json
