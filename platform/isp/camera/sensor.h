// The sensor: an RGGB Bayer array with 12-bit samples that turns the scene's
// light into raw samples the way a real one does.
//
// - Colour response: camera RGB = sensitivity x mixing x scene RGB, with
//   kSensitivity and kMixing below; the mixing is not sRGB's, so a colour
//   matrix is needed to get the chart right, and the channels' sensitivities
//   differ, so white balance is needed even in daylight.
// - Lens shading: each channel falls off as 1 / (1 + k r^2)^2 with r the
//   distance from the centre over the half diagonal (k per channel in
//   kShading: red falls off most, so the corners are also tinted).
// - Optics: the lens blurs by a Gaussian whose width grows with the distance
//   of the lens from its sharp position (the scene draws the blur).
// - Noise: photon shot noise and read noise in electrons, full well
//   kFullWell electrons over the range above black at unit gain; the gain
//   multiplies both, so a picture made bright by gain is noisier than one
//   made bright by exposure. Plus half a code of converter noise.
// - Clipping: samples stop at 4095 (full well).
// - Defects: a fixed set of pixels, hot (4095), dead (black) and stuck (2048)
//   in turn, defect_pixels() gives them.
// - A sensor test pattern replaces all of it with the pattern's exact values
//   above black (no light, no noise, no shading, no defects).
//
// Every random number comes from a hash of the frame index and the pixel's
// position, so a frame is the same in every run.
#pragma once

#include <cstdint>
#include <vector>

#include "scene.h"

namespace isp_sim {

constexpr uint32_t kRawTop = 4095;
constexpr float kFullWell = 6000.0f;     // electrons over the range above black, unit gain
constexpr float kReadNoise = 2.5f;       // electrons
constexpr float kConverterNoise = 0.5f;  // codes
constexpr float kSensitivity[3] = {0.60f, 1.00f, 0.80f};
constexpr float kMixing[3][3] = {
    {0.70f, 0.25f, 0.05f}, {0.10f, 0.80f, 0.10f}, {0.03f, 0.22f, 0.75f}};
constexpr float kShading[3] = {0.50f, 0.42f, 0.36f};

struct Exposure {
    uint32_t frame_index = 0;
    float brightness = 1.0f;  // exposure / nominal exposure x analogue x digital gain
    float total_gain = 1.0f;  // analogue x digital gain
    float defocus = 0.0f;     // 0 sharp .. 1 far out of focus
    uint32_t test_pattern = 0;
    uint32_t black = 256;  // black level, 12-bit codes
    Light light;
};

struct DefectPixel {
    uint32_t x, y;
    uint16_t value;  // what it reads (kRawTop, the black level or 2048)
};

// The defective pixels of a width x height array.
std::vector<DefectPixel> defect_pixels(uint32_t width, uint32_t height, uint32_t black);

// The lens blur's standard deviation in pixels.
float blur_px(uint32_t width, float defocus);

class PixelArray {
  public:
    // One raw frame, width x height 12-bit samples, row after row.
    void capture(const Exposure& e, uint32_t width, uint32_t height, std::vector<uint16_t>& raw);

  private:
    // The noise-free signal at unit brightness (fractions of the range above
    // black) of the chart without the disc, kept while the view stays.
    struct Still {
        SceneView view;
        std::vector<float> signal;
    };
    Still still_;
    std::vector<Rgb> row_;
    std::vector<float> band_;

    void build_still(const SceneView& view);
    void signal_row(uint32_t y, const Rgb* light, uint32_t x0, uint32_t count, float* out) const;
};

}  // namespace isp_sim
