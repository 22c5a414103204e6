// The light that falls on the scene: a colour temperature and an intensity.
//
// Below 4000 K the light is a black body (incandescent and halogen lamps);
// from 4000 K on it follows the CIE daylight locus, so 6504 K is D65, the
// white of sRGB. Its colour is given in linear sRGB with luminance 1, which
// makes D65 exactly (1, 1, 1). The intensity scales it: 1 is the light under
// which a perfect white at the sensor's nominal exposure and unit gain fills
// the green channel's range above black.
//
// Where it comes from: VELA_ISP_LIGHT_K (2800 to 7500, default 6504) and
// VELA_ISP_LIGHT_LEVEL (0.01 to 100, default 1), read at the first frame of
// the process; VelaIspSim_setLight() changes both from the next frame on.
#pragma once

#include "rgb.h"

namespace isp_sim {

struct Light {
    float kelvin = 6504.0f;
    float intensity = 1.0f;
};

constexpr float kLightMinKelvin = 2800.0f;
constexpr float kLightMaxKelvin = 7500.0f;

// The CIE 1931 chromaticity (x, y) of the light at `kelvin`.
void light_chromaticity(float kelvin, double& x, double& y);

// The light's colour in linear sRGB, luminance 1 (before the intensity).
Rgb light_colour(float kelvin);

// The light in use now.
Light current_light();

// Sets the light in use; false (and nothing changed) when out of range.
bool set_light(float kelvin, float intensity);

}  // namespace isp_sim
