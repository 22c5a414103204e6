// A preload library for the end-to-end tests: makes rename(2) onto one
// key-store name fail, as a full disk or an immutable file would make the
// key-store writer's last step fail. Every other call passes through.
//
//   VELA_FS_FAIL_RENAME=NAME[:ERRNO]   a rename whose target's last path
//                                      component is NAME fails with ERRNO
//                                      (default 28, ENOSPC)
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "preload_real.h"

namespace {

// The errno for a rename onto target, or 0 to let it through.
int planned_failure(const char* target) {
    const char* rule = std::getenv("VELA_FS_FAIL_RENAME");
    if (rule == nullptr || *rule == '\0' || target == nullptr) {
        return 0;
    }
    const std::string text(rule);
    const std::size_t colon = text.find(':');
    const std::string name = text.substr(0, colon);
    const char* slash = std::strrchr(target, '/');
    if (name != (slash != nullptr ? slash + 1 : target)) {
        return 0;
    }
    const int error = colon == std::string::npos ? ENOSPC : std::atoi(text.c_str() + colon + 1);
    return error > 0 ? error : ENOSPC;
}

}  // namespace

extern "C" int rename(const char* from, const char* to) {
    try {
        if (const int error = planned_failure(to); error != 0) {
            errno = error;
            return -1;
        }
    } catch (...) {
        errno = ENOMEM;
        return -1;
    }
    return REAL(rename)(from, to);
}
