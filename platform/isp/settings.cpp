#include "settings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace isp_sim::settings {
namespace {

constexpr const char* kIgnored = "isp-sim: ignoring %s='%s'\n";
constexpr long kDefaultWaitMs = 100;

bool number(const char* name, double low, double high, double& value) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    if (*end != '\0' || errno != 0 || !(v >= low && v <= high)) {
        std::fprintf(stderr, kIgnored, name, text);
        return false;
    }
    value = v;
    return true;
}

}  // namespace

float fps_override() {
    double fps = 0;
    return number("VELA_ISP_FPS", 1, 10000, fps) ? static_cast<float>(fps) : 0.0f;
}

std::chrono::milliseconds dequeue_wait() {
    double ms = kDefaultWaitMs;
    number("VELA_ISP_DQ_TIMEOUT_MS", 0, 60000, ms);
    return std::chrono::milliseconds(static_cast<long>(ms));
}

}  // namespace isp_sim::settings
