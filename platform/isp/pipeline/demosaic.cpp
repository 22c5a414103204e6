#include <algorithm>

#include "stages.h"

namespace isp_sim {
namespace {

// The two missing colours of the sample at x, y from its neighbours: those
// across (left and right), down (above and below), on the cross (all four)
// and on the diagonals.
Rgb interpolate(float here, float across, float down, float diagonal, bool even_row,
                bool even_col) {
    const float cross = (across + down) / 2;
    if (even_row && even_col) {  // red
        return {here, cross, diagonal};
    }
    if (!even_row && !even_col) {  // blue
        return {diagonal, cross, here};
    }
    return even_row ? Rgb{across, here, down} : Rgb{down, here, across};  // green
}

// Sample at x, y with the frame's edge mirrored by two (so the mirrored
// sample keeps its Bayer colour).
float mirrored(const BayerPlane& p, int x, int y) {
    const int w = static_cast<int>(p.width);
    const int h = static_cast<int>(p.height);
    x = x < 0 ? x + 2 : (x >= w ? x - 2 : x);
    y = y < 0 ? y + 2 : (y >= h ? y - 2 : y);
    return p.values[static_cast<std::size_t>(y) * p.width + static_cast<std::size_t>(x)];
}

void edge_pixel(const BayerPlane& p, int x, int y, Rgb& out) {
    const float across = (mirrored(p, x - 1, y) + mirrored(p, x + 1, y)) / 2;
    const float down = (mirrored(p, x, y - 1) + mirrored(p, x, y + 1)) / 2;
    const float diagonal = (mirrored(p, x - 1, y - 1) + mirrored(p, x + 1, y - 1) +
                            mirrored(p, x - 1, y + 1) + mirrored(p, x + 1, y + 1)) /
                           4;
    out = interpolate(mirrored(p, x, y), across, down, diagonal, (y & 1) == 0, (x & 1) == 0);
}

}  // namespace

void demosaic(const BayerPlane& p, RgbPlane& out) {
    const auto w = static_cast<int>(p.width);
    const auto h = static_cast<int>(p.height);
    out.width = p.width;
    out.height = p.height;
    out.pixels.resize(std::size_t{p.width} * p.height);
    Rgb* pixels = out.pixels.data();
    for (int y = 0; y < h; ++y) {
        Rgb* row_out = pixels + static_cast<std::size_t>(y) * p.width;
        if (y == 0 || y == h - 1) {
            for (int x = 0; x < w; ++x) {
                edge_pixel(p, x, y, row_out[x]);
            }
            continue;
        }
        const float* above = p.values.data() + static_cast<std::size_t>(y - 1) * p.width;
        const float* row = above + p.width;
        const float* below = row + p.width;
        const bool even_row = (y & 1) == 0;
        edge_pixel(p, 0, y, row_out[0]);
        for (int x = 1; x < w - 1; ++x) {
            const float across = (row[x - 1] + row[x + 1]) / 2;
            const float down = (above[x] + below[x]) / 2;
            const float diagonal = (above[x - 1] + above[x + 1] + below[x - 1] + below[x + 1]) / 4;
            row_out[x] = interpolate(row[x], across, down, diagonal, even_row, (x & 1) == 0);
        }
        edge_pixel(p, w - 1, y, row_out[w - 1]);
    }
}

}  // namespace isp_sim
