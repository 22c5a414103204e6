/*
 * Divides the luminance of each corner box by that of the centre box and keeps the ratios, their
 * minimum and their mean. A single box without pixels voids the whole result.
 */
#include "shading.h"

#include <algorithm>

#include "chart.h"
#include "colour.h"

namespace camhost::measure {
namespace {

std::optional<double> luminance(const Frame& frame, const Rect& box) {
    const auto rgb = mean_linear_rgb(frame, pixels_of(box, frame.width, frame.height));
    if (!rgb) {
        return std::nullopt;
    }
    return 0.2126 * rgb->r + 0.7152 * rgb->g + 0.0722 * rgb->b;
}

}  // namespace

std::optional<ShadingFigures> measure_shading(const Frame& frame) {
    const auto centre = luminance(frame, kCentre);
    // The centre is the divisor, so it has to be above zero.
    if (!centre || *centre <= 0) {
        return std::nullopt;
    }
    ShadingFigures f;
    // A start value far above real ratios, which the first corner replaces.
    f.min_ratio = 1e300;
    for (std::size_t i = 0; i < kCorners.size(); ++i) {
        const auto corner = luminance(frame, kCorners[i]);
        if (!corner) {
            return std::nullopt;
        }
        f.corner_ratio[i] = *corner / *centre;
        f.min_ratio = std::min(f.min_ratio, f.corner_ratio[i]);
        f.mean_ratio += f.corner_ratio[i] / kCorners.size();
    }
    return f;
}

}  // namespace camhost::measure
