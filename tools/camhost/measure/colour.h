// Colour figures: the sRGB decoding, sRGB (D65) to CIE XYZ to L*a*b* (D50,
// Bradford adaptation), CIEDE2000, and the colour checker's patches measured
// on a frame.
#pragma once

#include <array>
#include <optional>

#include "chart.h"
#include "frame.h"

namespace camhost::measure {

struct Rgb {
    double r, g, b;
};

// The sRGB transfer curve and its inverse (odd-symmetric, so values outside
// 0..1 keep their sign).
double srgb_to_linear(double encoded);
double linear_to_srgb(double linear);

// Linear sRGB to CIE XYZ under D50 (the D65 white adapted by Bradford's
// transform).
std::array<double, 3> xyz50_of_linear_rgb(const Rgb& linear);

// Linear sRGB (D65 white at 1, 1, 1) to L*a*b* under D50, and back.
Lab lab_of_linear_rgb(const Rgb& linear);
Rgb linear_rgb_of_lab(const Lab& lab);

// CIEDE2000 colour difference (kL = kC = kH = 1).
double ciede2000(const Lab& a, const Lab& b);

// C*ab, the chroma.
double chroma(const Lab& lab);

// The mean linear R, G, B over a rectangle (encoded values decoded first);
// nothing for a rectangle without pixels.
std::optional<Rgb> mean_linear_rgb(const Frame& frame, const PixelRect& r);

struct ColourFigures {
    std::array<double, kPatches> delta_e{};  // per patch against its reference
    double mean_delta_e = 0;
    double max_delta_e = 0;
    std::array<double, kNeutrals> neutral_chroma{};  // white to black
    double mean_neutral_chroma = 0;
};
// Nothing when the frame is too small for every patch window to hold a pixel.
std::optional<ColourFigures> measure_colour(const Frame& frame);

}  // namespace camhost::measure
