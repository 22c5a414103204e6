/*
 * Steepens edges by adding each pixel's luma detail equally to its three colours, which leaves the
 * differences between the colours as they were.
 */
#include "stages.h"

namespace isp_sim {
namespace {

float luma(const Rgb& c) {
    return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
}

}  // namespace

// The frame's outer pixels, which lack a whole block, are kept.
void sharpen(float amount, float threshold, RgbPlane& plane) {
    const uint32_t w = plane.width;
    const uint32_t h = plane.height;
    // Written as a negation so that a NaN amount also leaves the frame alone.
    if (w < 3 || h < 3 || !(amount > 0.0f)) {
        return;
    }
    // Luma is taken for the whole frame first, because pixels are changed in place and the blocks
    // must see their neighbours unsharpened.
    std::vector<float> y_plane(std::size_t{w} * h);
    for (std::size_t i = 0; i < y_plane.size(); ++i) {
        y_plane[i] = luma(plane.pixels[i]);
    }
    for (uint32_t y = 1; y + 1 < h; ++y) {
        const float* above = y_plane.data() + std::size_t{y - 1} * w;
        const float* row = above + w;
        const float* below = row + w;
        Rgb* out = plane.pixels.data() + std::size_t{y} * w;
        for (uint32_t x = 1; x + 1 < w; ++x) {
            const float mean = (above[x - 1] + above[x] + above[x + 1] + row[x - 1] + row[x] +
                                row[x + 1] + below[x - 1] + below[x] + below[x + 1]) /
                               9;
            const float detail = row[x] - mean;
            // Luma 0.6 in a block of mean 0.5 has detail 0.1; amount 2 then adds 0.2 to each
            // colour. Nothing is clamped here, so results may leave 0..1.
            if (detail > threshold || -detail > threshold) {
                const float add = amount * detail;
                out[x] = {out[x].r + add, out[x].g + add, out[x].b + add};
            }
        }
    }
}

}  // namespace isp_sim
