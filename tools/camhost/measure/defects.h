// Defective pixels still visible in the picture: isolated outliers of the
// luma (Y', 8-bit codes) against their 3x3 neighbours in flat areas.
//
// A pixel counts when
//   - it is the strict maximum or minimum of its 3x3 block (a defect spread
//     by demosaicing into its neighbours counts once, at its peak),
//   - it differs from the median of its 8 neighbours by more than
//     max(kDefectThreshold, 2 x the spread of the 16 pixels two steps away),
//     so that edges, texture and noise raise the bar with them.
// Pixels closer than 2 to the frame's border and the stamp band (chart.h)
// are not looked at.
#pragma once

#include <cstdint>

#include "frame.h"

namespace camhost::measure {

constexpr double kDefectThreshold = 24.0;  // Y' codes

uint64_t count_visible_defects(const Frame& frame);

}  // namespace camhost::measure
