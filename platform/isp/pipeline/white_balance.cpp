/*
 * Scales each Bayer sample by its channel's gain, two columns at a time.
 */
#include "stages.h"

namespace isp_sim {

void white_balance(const std::array<float, 4>& gains, BayerPlane& plane) {
    for (uint32_t y = 0; y < plane.height; ++y) {
        float* row = plane.values.data() + std::size_t{y} * plane.width;
        // Even rows use gains 0 and 1 (R, Gr), odd rows 2 and 3 (Gb, B).
        const float even = gains[(y & 1u) * 2];
        const float odd = gains[(y & 1u) * 2 + 1];
        for (uint32_t x = 0; x + 1 < plane.width; x += 2) {
            row[x] *= even;
            row[x + 1] *= odd;
        }
    }
}

}  // namespace isp_sim
