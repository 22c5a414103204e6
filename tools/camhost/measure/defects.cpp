/*
 * Counts isolated luma outliers in one pass over the frame. For each pixel it first tests the 3x3
 * block for a strict peak or dip, which rejects most candidates cheaply, and then compares the
 * pixel with its neighbours' median against a bar set by the ring two steps out. Rows down to the
 * stamp band's lower end are skipped.
 */
#include "defects.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "chart.h"

namespace camhost::measure {

uint64_t count_visible_defects(const Frame& frame) {
    const uint32_t w = frame.width, h = frame.height;
    if (w < 5 || h < 5) {
        return 0;
    }
    // At least 2, so that the 5x5 reads stay inside the frame even when the band is thinner.
    const uint32_t top = std::max<uint32_t>(2, pixels_of(kStampBand, w, h).y1);
    uint64_t count = 0;
    for (uint32_t y = top; y + 2 < h; ++y) {
        for (uint32_t x = 2; x + 2 < w; ++x) {
            auto at = [&](int dx, int dy) { return 255.0f * frame.luma[frame.at(x + dx, y + dy)]; };
            const float centre = at(0, 0);
            std::array<float, 8> near;
            int n = 0;
            bool highest = true, lowest = true;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    if (dx == 0 && dy == 0) {
                        continue;
                    }
                    const float v = at(dx, dy);
                    near[n++] = v;
                    highest = highest && centre > v;
                    lowest = lowest && centre < v;
                }
            }
            if (!highest && !lowest) {
                continue;
            }
            // With eight values the median is the mean of the fourth and fifth: nth_element puts
            // the fifth at index 4, and the largest of the four before it is the fourth.
            std::nth_element(near.begin(), near.begin() + 4, near.end());
            const float median = (near[4] + *std::max_element(near.begin(), near.begin() + 4)) / 2;
            float ring_low = 1e9f, ring_high = -1e9f;
            for (int dy = -2; dy <= 2; ++dy) {
                for (int dx = -2; dx <= 2; ++dx) {
                    if (std::abs(dx) == 2 || std::abs(dy) == 2) {
                        const float v = at(dx, dy);
                        ring_low = std::min(ring_low, v);
                        ring_high = std::max(ring_high, v);
                    }
                }
            }
            // A ring from 100 to 110 leaves the bar at 24; one from 100 to 120 raises it to 40.
            const double bar = std::max(kDefectThreshold, 2.0 * (ring_high - ring_low));
            if (std::fabs(centre - median) > bar) {
                ++count;
            }
        }
    }
    return count;
}

}  // namespace camhost::measure
