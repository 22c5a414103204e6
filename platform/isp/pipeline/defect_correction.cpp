/*
 * Replaces outlying Bayer samples with the median of their eight neighbours of the same colour,
 * reading from a copy of the frame so that no corrected sample influences another.
 */
#include <algorithm>
#include <array>

#include "stages.h"

namespace isp_sim {

// Samples two apart in each direction share the Bayer colour; the frame's
// outer two rows and columns, which lack some of those neighbours, are kept.
void defect_correction(float threshold, BayerPlane& plane) {
    const uint32_t w = plane.width;
    const uint32_t h = plane.height;
    if (w < 5 || h < 5) {
        return;
    }
    const std::vector<float> in = plane.values;
    std::array<float, 8> around{};
    for (uint32_t y = 2; y + 2 < h; ++y) {
        const float* above = in.data() + std::size_t{y - 2} * w;
        const float* row = above + 2 * std::size_t{w};
        const float* below = row + 2 * std::size_t{w};
        float* out = plane.values.data() + std::size_t{y} * w;
        for (uint32_t x = 2; x + 2 < w; ++x) {
            around = {above[x - 2], above[x],     above[x + 2], row[x - 2],
                      row[x + 2],   below[x - 2], below[x],     below[x + 2]};
            const auto [low, high] = std::minmax_element(around.begin(), around.end());
            const float here = row[x];
            // A sample within its neighbours' range, ties included, is kept, which spares most of
            // the sorting work below.
            if (here <= *high && here >= *low) {
                continue;
            }
            // This puts the fifth smallest at index 4 with the four smaller ones before it; their
            // maximum is the fourth smallest. For neighbours 1 to 8 the median is (5 + 4) / 2 =
            // 4.5.
            std::nth_element(around.begin(), around.begin() + 4, around.end());
            const float median =
                (around[4] + *std::max_element(around.begin(), around.begin() + 4)) / 2;
            if (here - median > threshold || median - here > threshold) {
                out[x] = median;
            }
        }
    }
}

}  // namespace isp_sim
