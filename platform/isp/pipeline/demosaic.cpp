#include <algorithm>

#include "stages.h"

namespace isp_sim {
namespace {

// Sample at x, y with the frame's edge mirrored by two (so the mirrored
// sample keeps its Bayer colour).
float at(const BayerPlane& p, int x, int y) {
    const int w = static_cast<int>(p.width);
    const int h = static_cast<int>(p.height);
    x = x < 0 ? x + 2 : (x >= w ? x - 2 : x);
    y = y < 0 ? y + 2 : (y >= h ? y - 2 : y);
    return p.values[static_cast<std::size_t>(y) * p.width + static_cast<std::size_t>(x)];
}

}  // namespace

void demosaic(const BayerPlane& p, RgbPlane& out) {
    out.width = p.width;
    out.height = p.height;
    out.pixels.resize(std::size_t{p.width} * p.height);
    for (int y = 0; y < static_cast<int>(p.height); ++y) {
        for (int x = 0; x < static_cast<int>(p.width); ++x) {
            const float here = at(p, x, y);
            const float cross =
                (at(p, x - 1, y) + at(p, x + 1, y) + at(p, x, y - 1) + at(p, x, y + 1)) / 4;
            const float diagonal = (at(p, x - 1, y - 1) + at(p, x + 1, y - 1) +
                                    at(p, x - 1, y + 1) + at(p, x + 1, y + 1)) /
                                   4;
            const float across = (at(p, x - 1, y) + at(p, x + 1, y)) / 2;
            const float down = (at(p, x, y - 1) + at(p, x, y + 1)) / 2;
            Rgb& o =
                out.pixels[static_cast<std::size_t>(y) * p.width + static_cast<std::size_t>(x)];
            const bool even_row = (y & 1) == 0;
            const bool even_col = (x & 1) == 0;
            if (even_row && even_col) {  // red
                o = {here, cross, diagonal};
            } else if (!even_row && !even_col) {  // blue
                o = {diagonal, cross, here};
            } else if (even_row) {  // green on a red row
                o = {across, here, down};
            } else {  // green on a blue row
                o = {down, here, across};
            }
        }
    }
}

}  // namespace isp_sim
