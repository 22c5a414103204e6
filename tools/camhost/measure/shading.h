// Lens shading: the mean linear luminance (sRGB decoded) of each corner box
// against the frame centre's, all of which the chart leaves as plain
// background. 1 is flat; fall-off towards the corners gives less than 1.
#pragma once

#include <array>
#include <optional>

#include "frame.h"

namespace camhost::measure {

struct ShadingFigures {
    std::array<double, 4> corner_ratio{};  // top-left, top-right, bottom-left, bottom-right
    double min_ratio = 0;
    double mean_ratio = 0;
};

// Nothing when a box holds no pixel or the centre is black.
std::optional<ShadingFigures> measure_shading(const Frame& frame);

}  // namespace camhost::measure
