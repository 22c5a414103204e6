// Phase sanitisation of one CSI vector (one record, one stream pair, all
// subcarriers in ascending order): the raw phase is unwrapped across the
// subcarriers, then the straight line fitted by least squares over the
// subcarrier numbers is taken away. What is left no longer carries the
// timing offset (a slope over the subcarriers) nor the carrier phase offset
// (a constant), which change from frame to frame.
#pragma once

#include <complex>
#include <cstdint>
#include <span>

namespace csiexport {

// out[t] = u[t] - (a * s[t] + b), where u is the unwrapped phase of h and
// (a, b) minimise the sum of (u[t] - a * s[t] - b)^2 over t; s are the
// subcarrier numbers. `out` has the size of `h`.
void sanitize_phase(std::span<const std::complex<float>> h, std::span<const int16_t> numbers,
                    std::span<float> out);

// The raw phase, atan2(im, re) in (-pi, pi].
void raw_phase(std::span<const std::complex<float>> h, std::span<float> out);

}  // namespace csiexport
