/*
 * Converts a colour temperature to a linear sRGB colour and holds the light shared by the whole
 * process. A temperature becomes a chromaticity on one of two curves, then XYZ, then RGB. The
 * shared setting is read from the environment once, on first use, and set_light() overwrites it
 * afterwards.
 */
#include "light.h"

#include <atomic>
#include <mutex>

#include "settings.h"

namespace isp_sim {
namespace {

// Kim et al.'s cubic fit to the Planckian locus (1667 K to 25000 K).
void planckian(double t, double& x, double& y) {
    const double t2 = t * t;
    const double t3 = t2 * t;
    x = t < 4000 ? -0.2661239e9 / t3 - 0.2343589e6 / t2 + 0.8776956e3 / t + 0.179910
                 : -3.0258469e9 / t3 + 2.1070379e6 / t2 + 0.2226347e3 / t + 0.240390;
    const double x2 = x * x;
    const double x3 = x2 * x;
    if (t < 2222) {
        y = -1.1063814 * x3 - 1.34811020 * x2 + 2.18555832 * x - 0.20219683;
    } else {
        y = -0.9549476 * x3 - 1.37418593 * x2 + 2.09137015 * x - 0.16748867;
    }
}

// The CIE daylight locus (4000 K to 25000 K).
void daylight(double t, double& x, double& y) {
    const double t2 = t * t;
    const double t3 = t2 * t;
    x = t <= 7000 ? -4.6070e9 / t3 + 2.9678e6 / t2 + 0.09911e3 / t + 0.244063
                  : -2.0064e9 / t3 + 1.9018e6 / t2 + 0.24748e3 / t + 0.237040;
    y = -3.0 * x * x + 2.870 * x - 0.275;
}

struct LightSetting {
    std::once_flag from_environment;
    std::atomic<float> kelvin{6504.0f};
    std::atomic<float> intensity{1.0f};
};

LightSetting& setting() {
    static LightSetting s;
    // Both current_light() and set_light() pass through here first, so the environment is read
    // before any store and cannot later overwrite a light set by a call.
    std::call_once(s.from_environment, [] {
        s.kelvin = settings::light_kelvin();
        s.intensity = settings::light_level();
    });
    return s;
}

}  // namespace

void light_chromaticity(float kelvin, double& x, double& y) {
    // Exactly 4000 K takes the daylight curve.
    if (kelvin < 4000.0f) {
        planckian(kelvin, x, y);
    } else {
        daylight(kelvin, x, y);
    }
}

Rgb light_colour(float kelvin) {
    double x = 0, y = 0;
    light_chromaticity(kelvin, x, y);
    // Scaling to Y = 1 gives X = x / y, and it turns the Y column of the matrix into the plain
    // constants below. For D65, x = 0.3127 and y = 0.3290 give X near 0.950 and Z near 1.089, so
    // red comes to about 1.
    const double big_x = x / y;
    const double big_z = (1 - x - y) / y;
    // XYZ (Y = 1) to linear sRGB (IEC 61966-2-1).
    const double r = 3.2406 * big_x - 1.5372 - 0.4986 * big_z;
    const double g = -0.9689 * big_x + 1.8758 + 0.0415 * big_z;
    const double b = 0.0557 * big_x - 0.2040 + 1.0570 * big_z;
    return {static_cast<float>(r), static_cast<float>(g), static_cast<float>(b)};
}

Light current_light() {
    LightSetting& s = setting();
    return {s.kelvin.load(std::memory_order_relaxed), s.intensity.load(std::memory_order_relaxed)};
}

bool set_light(float kelvin, float intensity) {
    // Written as negated range tests so that NaN, which fails every comparison, is refused as
    // well.
    if (!(kelvin >= kLightMinKelvin && kelvin <= kLightMaxKelvin) ||
        !(intensity >= 0.01f && intensity <= 100.0f)) {
        return false;
    }
    LightSetting& s = setting();
    s.kelvin = kelvin;
    s.intensity = intensity;
    return true;
}

}  // namespace isp_sim
