// Sharpness from the slanted edge, in the manner of ISO 12233's edge
// method: the edge located row by row and fitted with a line, every pixel
// projected onto the edge's normal into bins of a quarter pixel (the
// edge-spread function), its derivative (the line-spread function) under a
// Hamming window, a discrete Fourier transform, and the frequency where the
// response falls to half of its value at zero (MTF50).
#pragma once

#include <optional>

#include "chart.h"
#include "frame.h"

namespace camhost::measure {

struct EdgeFigures {
    double mtf50 = 0;          // cycles per pixel, across the edge
    double angle_degrees = 0;  // of the fitted edge from vertical
};

// Measures the near-vertical edge inside `window` on the frame's linear
// luminance (sRGB decoded). Nothing when the window holds no edge: too
// small, too little contrast, a slant under 1 or over 20 degrees (a vertical
// edge or a ramp cannot be supersampled), a fit that leaves the window, or a
// response that never falls to half.
std::optional<EdgeFigures> measure_edge(const Frame& frame, const PixelRect& window);

// The chart's edge (chart.h kEdgeWindow).
std::optional<EdgeFigures> measure_chart_edge(const Frame& frame);

}  // namespace camhost::measure
