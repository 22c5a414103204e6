// For the preload stand-ins: REAL(name) is the C library's own function that
// an interposed one hands every call it does not take over to.
#pragma once

#include <dlfcn.h>

namespace preload {

template <typename Fn>
Fn next(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace preload

#define REAL(name)                                                      \
    ([] {                                                               \
        static const auto fn = preload::next<decltype(&::name)>(#name); \
        return fn;                                                      \
    }())
