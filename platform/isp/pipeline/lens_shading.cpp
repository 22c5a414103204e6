/*
 * Multiplies each Bayer sample by a gain interpolated in both directions from its channel's 17 x
 * 17 table, which is stretched over the frame whatever its size.
 */
#include <algorithm>

#include "stages.h"

namespace isp_sim {

void lens_shading(const ShadingTables& tables, BayerPlane& plane) {
    constexpr uint32_t kPoints = 17;
    const float step_x = static_cast<float>(kPoints - 1) / static_cast<float>(plane.width);
    const float step_y = static_cast<float>(kPoints - 1) / static_cast<float>(plane.height);
    for (uint32_t y = 0; y < plane.height; ++y) {
        const float gy = (static_cast<float>(y) + 0.5f) * step_y;
        // The cap at 15 keeps the point below inside the table, even if rounding brings gy up to
        // 16.
        const uint32_t iy = std::min<uint32_t>(static_cast<uint32_t>(gy), kPoints - 2);
        const float fy = gy - static_cast<float>(iy);
        float* row = plane.values.data() + std::size_t{y} * plane.width;
        for (uint32_t x = 0; x < plane.width; ++x) {
            const std::size_t c = (y & 1u) * 2 + (x & 1u);
            // Positions are taken at sample centres: at width 1920 a cell spans 120 samples, so x
            // = 180 gives 180.5 / 120 = 1.504, hence ix 1 and fx 0.504.
            const float gx = (static_cast<float>(x) + 0.5f) * step_x;
            const uint32_t ix = std::min<uint32_t>(static_cast<uint32_t>(gx), kPoints - 2);
            const float fx = gx - static_cast<float>(ix);
            // The cell's upper left point; t[1] lies to its right and t[kPoints] one table row
            // below.
            const uint16_t* t = tables[c].data() + iy * kPoints + ix;
            const float top = static_cast<float>(t[0]) + (static_cast<float>(t[1]) - t[0]) * fx;
            const float bottom = static_cast<float>(t[kPoints]) +
                                 (static_cast<float>(t[kPoints + 1]) - t[kPoints]) * fx;
            row[x] *= (top + (bottom - top) * fy) / 1024.0f;
        }
    }
}

}  // namespace isp_sim
