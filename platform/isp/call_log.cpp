#include "call_log.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace isp_sim::call_log {
namespace {

constexpr const char* kVariable = "VELA_ISP_LOG";

std::mutex& lock() {
    static std::mutex* m = new std::mutex;  // never destroyed: calls may come in during exit
    return *m;
}

}  // namespace

bool enabled() {
    const char* path = std::getenv(kVariable);
    return path != nullptr && *path != '\0';
}

void write(const std::string& line) {
    const char* path = std::getenv(kVariable);
    if (path == nullptr || *path == '\0') {
        return;
    }
    std::lock_guard<std::mutex> guard(lock());
    FILE* file = std::fopen(path, "ae");
    if (file == nullptr) {
        return;  // an unwritable log never changes what the device does
    }
    std::fwrite(line.data(), 1, line.size(), file);
    std::fputc('\n', file);
    std::fclose(file);
}

}  // namespace isp_sim::call_log
