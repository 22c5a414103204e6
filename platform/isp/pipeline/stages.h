// The ISP's stages from raw samples to picture, in the order the device runs
// them (README.md, "The pipeline"). Each is a pure function of its block's
// settings and the frame. Linear values are fractions of the range above
// black: 0 black, 1 a full-scale sample.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "camera/rgb.h"

namespace isp_sim {

// Bayer samples as linear values, RGGB, row after row.
struct BayerPlane {
    uint32_t width = 0, height = 0;
    std::vector<float> values;
};

struct RgbPlane {
    uint32_t width = 0, height = 0;
    std::vector<Rgb> pixels;
};

// Bls: subtracts each channel's level (12-bit codes, R Gr Gb B) and scales
// the rest of the range to 0..1; always on.
void black_level(const std::vector<uint16_t>& raw, uint32_t width, uint32_t height,
                 const std::array<uint32_t, 4>& levels, BayerPlane& out);

// Dpcc: a sample that is the strict highest or lowest of itself and its
// eight neighbours of the same colour, and lies further than `threshold`
// (a fraction of the range) from their median, takes that median.
void defect_correction(float threshold, BayerPlane& plane);

// Lsc: multiplies each sample by its channel's table (17 x 17 points evenly
// over the frame, 1024 = 1.0), interpolated between the points.
using ShadingTables = std::array<std::array<uint16_t, 17 * 17>, 4>;
void lens_shading(const ShadingTables& tables, BayerPlane& plane);

// Wb: multiplies each channel by its gain (R Gr Gb B).
void white_balance(const std::array<float, 4>& gains, BayerPlane& plane);

// Dmsc: bilinear interpolation of the two missing colours at every sample.
void demosaic(const BayerPlane& plane, RgbPlane& out);

// Ccm: out = matrix x in + offsets.
void colour_matrix(const float (&matrix)[9], const float (&offsets)[3], RgbPlane& plane);

// Gc: the curve's 17 points at inputs 0, 1/16 .. 1, each output a share of
// the last point's (so the last point is full white whatever its unit);
// values in between interpolated.
void gamma_curve(const std::array<uint16_t, 17>& curve, RgbPlane& plane);

// Ee: unsharp masking. Detail is a pixel's luma less the mean luma of its 3 x 3
// block; detail larger than `threshold` (a fraction of full scale) is added
// to each colour `amount` times over.
void sharpen(float amount, float threshold, RgbPlane& plane);

}  // namespace isp_sim
