/*
 * Expands the 17-point curve into a table of 4097 entries once a call, then replaces each colour
 * by a table lookup.
 */
#include <algorithm>
#include <array>

#include "stages.h"

namespace isp_sim {
namespace {

constexpr std::size_t kSteps = 4096;

// NaN fails both comparisons and lands on 0.
float clamp01(float v) {
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

}  // namespace

void gamma_curve(const std::array<uint16_t, 17>& curve, RgbPlane& plane) {
    std::array<float, kSteps + 1> table{};
    // A last point of 0 would divide by zero; the table is then all 0 and the picture black.
    const float white = curve[16] > 0 ? static_cast<float>(curve[16]) : 1.0f;
    for (std::size_t i = 0; i <= kSteps; ++i) {
        // The cap keeps point + 1 inside the curve: i = 4096 gives point 15 with f = 1, exactly
        // the last point.
        const std::size_t point = std::min<std::size_t>(i / 256, 15);
        const float f = static_cast<float>(i - point * 256) / 256.0f;
        const float a = curve[point];
        const float b = curve[point + 1];
        table[i] = curve[16] > 0 ? (a + (b - a) * f) / white : 0.0f;
    }
    auto apply = [&](float v) { return table[static_cast<std::size_t>(clamp01(v) * kSteps)]; };
    for (Rgb& c : plane.pixels) {
        c = {apply(c.r), apply(c.g), apply(c.b)};
    }
}

}  // namespace isp_sim
