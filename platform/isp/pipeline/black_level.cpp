/*
 * Turns raw sample codes into linear values by taking off each Bayer channel's black level and
 * stretching the rest so that code 4095 becomes 1.
 */
#include <algorithm>

#include "stages.h"

namespace isp_sim {

void black_level(const std::vector<uint16_t>& raw, uint32_t width, uint32_t height,
                 const std::array<uint32_t, 4>& levels, BayerPlane& out) {
    out.width = width;
    out.height = height;
    out.values.resize(std::size_t{width} * height);
    float level[4];
    float scale[4];
    for (std::size_t c = 0; c < 4; ++c) {
        // The cap keeps 4095 - l from wrapping; a level of 4095 gets scale 0, not a division by
        // zero.
        const uint32_t l = std::min<uint32_t>(levels[c], 4095);
        level[c] = static_cast<float>(l);
        scale[c] = l < 4095 ? 1.0f / static_cast<float>(4095 - l) : 0.0f;
    }
    for (uint32_t y = 0; y < height; ++y) {
        const uint16_t* in = raw.data() + std::size_t{y} * width;
        float* o = out.values.data() + std::size_t{y} * width;
        const std::size_t row = (y & 1u) * 2;  // R Gr, then Gb B
        for (uint32_t x = 0; x < width; ++x) {
            const std::size_t c = row + (x & 1u);
            // With level 255, code 2175 gives 1920 / 3840 = 0.5; codes below the level become 0.
            o[x] = std::max(0.0f, (static_cast<float>(in[x]) - level[c]) * scale[c]);
        }
    }
}

}  // namespace isp_sim
