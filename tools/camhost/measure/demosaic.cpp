/*
 * Averages the chroma of the pixels in a ring around the zone plate's centre. The region's
 * fractions of the frame are turned into pixels once for the loop bounds and once, unrounded, for
 * the centre and radius.
 */
#include "demosaic.h"

#include <algorithm>

#include "chart.h"
#include "colour.h"

namespace camhost::measure {

std::optional<double> measure_false_colour(const Frame& frame) {
    const PixelRect r = pixels_of(kFinePattern, frame.width, frame.height);
    const double cx = (kFinePattern.x0 + kFinePattern.x1) / 2 * frame.width;
    const double cy = (kFinePattern.y0 + kFinePattern.y1) / 2 * frame.height;
    const double radius = std::min((kFinePattern.x1 - kFinePattern.x0) * frame.width,
                                   (kFinePattern.y1 - kFinePattern.y0) * frame.height) /
                          2;
    if (r.width() < 8 || r.height() < 8) {
        return std::nullopt;
    }
    // Both limits are squared, so that the loop compares squared distances without a square root:
    // a radius of 100 gives 2500 and 9025.
    const double inner = radius * radius / 4;
    const double outer = 0.95 * 0.95 * radius * radius;
    double sum = 0;
    uint64_t n = 0;
    for (uint32_t y = r.y0; y < r.y1; ++y) {
        // The half moves from the pixel's index to its centre, the same scale as cx and cy.
        const double dy = y + 0.5 - cy;
        for (uint32_t x = r.x0; x < r.x1; ++x) {
            const double dx = x + 0.5 - cx;
            const double d2 = dx * dx + dy * dy;
            if (d2 < inner || d2 > outer) {
                continue;
            }
            const std::size_t i = frame.at(x, y);
            sum += chroma(lab_of_linear_rgb({srgb_to_linear(frame.r[i]), srgb_to_linear(frame.g[i]),
                                             srgb_to_linear(frame.b[i])}));
            ++n;
        }
    }
    return n > 0 ? std::optional<double>(sum / static_cast<double>(n)) : std::nullopt;
}

}  // namespace camhost::measure
