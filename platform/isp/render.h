// What the simulated device puts in its output buffers.
//
// A frame of the camera's own: the sensor (camera/sensor.h) exposes the
// scene (camera/scene.h) into 12-bit RGGB samples. Raw outputs carry them at
// the output's depth (the top bits). YUV outputs carry the picture the
// pipeline (pipeline/stages.h) makes of them, as full-range BT.601, with the
// frame index stamped in the first rows: bit i (least significant first, as
// many bits as width / 8 allows, at most 32) is the 8 by 8 luma block at
// column 8 * i of rows 0 to 7, luma 235 for 1 and 16 for 0.
//
// A frame made from injected input keeps the input's picture: the same format
// and size is copied unchanged; otherwise each output pixel takes the nearest
// input pixel (raw inputs are processed by black level, white-balance gains,
// the colour matrix when enabled and gamma 1/2.2, a multi-exposure input uses
// its first exposure, YUV into raw takes the luma for every channel).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "camera/rgb.h"
#include "formats.h"
#include "pipeline/stages.h"

namespace isp_sim {

struct FrameView {
    const uint8_t* data = nullptr;
    Format format;
};

struct FrameTarget {
    uint8_t* data = nullptr;
    Format format;
};

// The pipeline's settings for one frame, from the blocks in use.
struct PipelineSettings {
    std::array<uint32_t, 4> black_levels{256, 256, 256, 256};  // 12-bit codes
    bool defects_on = false;
    float defect_threshold = 0;
    bool shading_on = false;
    ShadingTables shading{};
    std::array<float, 4> gains{1, 1, 1, 1};
    bool matrix_on = false;
    float matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float offsets[3] = {0, 0, 0};
    bool gamma_on = false;
    std::array<uint16_t, 17> curve{};
    bool sharpen_on = false;
    float sharpen_amount = 0;
    float sharpen_threshold = 0;
};

// What the pipeline works in, kept from frame to frame.
struct PipelineScratch {
    BayerPlane bayer;
    RgbPlane picture;
    std::vector<Rgb> row;
};

// The processing of injected raw input, from raw signal to picture.
struct ProcessParams {
    float black[4] = {0.0625f, 0.0625f, 0.0625f, 0.0625f};  // R, Gr, Gb, B
    float gains[4] = {1, 1, 1, 1};
    bool matrix_on = false;
    float matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float offsets[3] = {0, 0, 0};
};

// Puts a raw frame of the sensor (width x height 12-bit samples) into
// target, which has the same size: as samples or as the processed picture.
void render_camera(const std::vector<uint16_t>& raw, const PipelineSettings& settings,
                   uint32_t frame_index, const FrameTarget& target, PipelineScratch& scratch);

// Draws a frame made from an injected input into target.
void render_input(const FrameView& input, const ProcessParams& process, const FrameTarget& target);

// Raw signal to picture (0..1 per channel, gamma applied).
Rgb process_pixel(const Rgb& raw, const ProcessParams& process);

}  // namespace isp_sim
