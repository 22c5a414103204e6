/*
 * Reads overrides from the environment through one checked parser. The parser writes its result
 * only on success, so a getter that starts from its default keeps it when the variable is unset,
 * empty or refused.
 */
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
    // Text left over after the number, as in 30fps, is refused, and so is an overflow that sets
    // errno. The negated range test also turns away NaN.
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
    // The cast drops fractions, so 2.7 waits 2 ms.
    return std::chrono::milliseconds(static_cast<long>(ms));
}

float light_kelvin() {
    double kelvin = 6504;
    number("VELA_ISP_LIGHT_K", 2800, 7500, kelvin);
    return static_cast<float>(kelvin);
}

float light_level() {
    double level = 1;
    number("VELA_ISP_LIGHT_LEVEL", 0.01, 100, level);
    return static_cast<float>(level);
}

}  // namespace isp_sim::settings
