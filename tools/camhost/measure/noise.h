// Signal to noise of flat patches, on the luma as delivered (Y', in 8-bit
// codes): the mean over the patch window against the standard deviation left
// after a least-squares plane is taken out (so shading across a patch is not
// counted as noise).
#pragma once

#include <array>
#include <optional>

#include "chart.h"
#include "frame.h"

namespace camhost::measure {

struct PatchNoise {
    double mean = 0;   // Y' codes
    double sigma = 0;  // Y' codes
    // 20 log10(mean / sigma); nothing when sigma is 0 (no noise to measure).
    std::optional<double> snr_db;
};

// Nothing for a rectangle of fewer than 3 by 3 pixels.
std::optional<PatchNoise> measure_noise(const Frame& frame, const PixelRect& r);

// The six neutral patches of the checker, white to black.
std::optional<std::array<PatchNoise, kNeutrals>> measure_grey_noise(const Frame& frame);

// The black offset: the mean Y' (8-bit codes) of the black trap's window,
// 0 when the black level is taken out exactly.
std::optional<double> measure_black_offset(const Frame& frame);

}  // namespace camhost::measure
