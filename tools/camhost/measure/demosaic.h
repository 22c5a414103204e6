// Demosaicing artefacts on the fine pattern: the zone plate is grey, so any
// colour in its outer half (0.25 to 0.5 cycles per pixel, where Bayer
// sampling aliases) is false colour.
#pragma once

#include <optional>

#include "frame.h"

namespace camhost::measure {

// The mean C*ab (L*a*b* under D50, as for the checker) of the pixels at
// R / 2 to 0.95 R from the zone plate's centre (R half the region's shorter
// side, in pixels). A grey rendering gives 0; a colour cast over the whole
// picture adds to it (read it with the neutral patches' chroma). Nothing when
// the region has fewer than 8 pixels across.
std::optional<double> measure_false_colour(const Frame& frame);

}  // namespace camhost::measure
