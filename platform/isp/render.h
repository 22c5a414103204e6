// What the simulated device draws into its output buffers.
//
// The sensor sees a neutral grey scene: a horizontal ramp (reflectance 0.15 on
// the left to 0.70 on the right) crossed by a bright vertical bar (0.9) that
// moves right by 1/100 of the width every frame and wraps. The light is
// greenish (R 0.6, G 1.0, B 0.8), so the raw frame needs white balance. The
// bar's edges soften as the lens leaves its sharp position. The raw signal is
// black level + (1 - black level) * reflectance * light * brightness, where
// brightness = exposure / nominal exposure * analogue gain * digital gain.
// A sensor test pattern replaces the scene: 1 eight colour bars, 2 a grey
// ramp, 3 solid grey.
//
// Raw outputs carry that signal as RGGB Bayer samples. YUV outputs carry the
// processed picture: black level subtracted (Bls), white-balance gains (Wb or
// automatic white balance), colour matrix (Ccm, when enabled), gamma 1/2.2,
// full-range BT.601. A YUV frame of the synthetic scene carries its frame
// index in the first rows: bit i (least significant first, as many bits as
// width / 8 allows, at most 32) is the 8 by 8 luma block at column 8 * i of
// rows 0 to 7, luma 235 for 1 and 16 for 0.
//
// A frame made from injected input keeps the input's picture: the same format
// and size is copied unchanged; otherwise each output pixel takes the nearest
// input pixel (raw inputs are processed as above, a multi-exposure input uses
// its first exposure, YUV into raw takes the luma for every channel).
#pragma once

#include <cstdint>
#include <vector>

#include "formats.h"

namespace isp_sim {

struct Rgb {
    float r = 0, g = 0, b = 0;
};

struct FrameView {
    const uint8_t* data = nullptr;
    Format format;
};

struct FrameTarget {
    uint8_t* data = nullptr;
    Format format;
};

// The scene as the sensor sees it at one frame.
struct SceneParams {
    uint32_t frame_index = 0;
    float brightness = 1.0f;
    float defocus = 0.0f;  // 0 sharp .. 1 far out of focus
    uint32_t test_pattern = 0;
    float black = 0.0625f;  // sensor black level, fraction of full scale
};

// The ISP's processing from raw signal to picture.
struct ProcessParams {
    float black[4] = {0.0625f, 0.0625f, 0.0625f, 0.0625f};  // R, Gr, Gb, B
    float gains[4] = {1, 1, 1, 1};
    bool matrix_on = false;
    float matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float offsets[3] = {0, 0, 0};
};

constexpr Rgb kLight{0.6f, 1.0f, 0.8f};

// One row of the scene's raw signal (fractions of full scale), width samples.
void scene_row(const SceneParams& scene, uint32_t width, std::vector<Rgb>& row);

// Draws the synthetic scene into target.
void render_scene(const SceneParams& scene, const ProcessParams& process,
                  const FrameTarget& target);

// Draws a frame made from an injected input into target.
void render_input(const FrameView& input, const ProcessParams& process, const FrameTarget& target);

// Raw signal to picture (0..1 per channel, gamma applied).
Rgb process_pixel(const Rgb& raw, const ProcessParams& process);

}  // namespace isp_sim
