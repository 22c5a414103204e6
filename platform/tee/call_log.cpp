/*
 * Appends one formatted line per call to the file named by the environment, reopening it each time
 * so that nothing stays buffered; without a usable file it does nothing.
 */
#include "call_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace vela_tee {

void call_log(const char* format, ...) {
    const char* path = std::getenv("VELA_TEE_LOG");
    if (path == nullptr || *path == '\0') {
        return;
    }
    FILE* file = std::fopen(path, "ae");
    if (file == nullptr) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::vfprintf(file, format, args);
    va_end(args);
    std::fputc('\n', file);
    std::fclose(file);
}

}  // namespace vela_tee
