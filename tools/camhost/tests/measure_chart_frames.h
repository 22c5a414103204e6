// Frames of the documented chart built for the measures' tests: each pixel's
// linear colour from the layout's regions (chart.h, README.md), changed by an
// optional per-pixel transform (a colour cast, vignetting), then sRGB-encoded
// into a measure::Frame without rounding, or into 8-bit NV12.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "measure/colour.h"
#include "measure/frame.h"

namespace camhost_test {

// x, y: the pixel's centre in normalised coordinates; `linear` in and out.
using Transform = std::function<void(double x, double y, camhost::measure::Rgb& linear)>;

// The chart lit so that reflectance 1 gives linear 1: background 0.18, the
// checker's patches at their reference colours (outside 0..1 where sRGB
// cannot hold them), the black trap 0, the slanted edge sharp (each pixel
// averaged over 4x4 points), the ramp, the zone plate (point-sampled); the
// disc band is left as background (nothing measures it).
camhost::measure::Frame chart_frame(uint32_t width, uint32_t height, const Transform& t = {});

// A frame of one linear grey with luma `code` everywhere (Y' codes 0..255).
camhost::measure::Frame flat_frame(uint32_t width, uint32_t height, float code);

// NV12 of a frame (full-range BT.601, chroma averaged over each 2x2 block,
// rounded and clamped to 0..255).
std::vector<uint8_t> nv12_of(const camhost::measure::Frame& frame);

}  // namespace camhost_test
