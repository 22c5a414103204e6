// Statistics the device measures on each frame it produces.
//
// - Channel means (R, Gr, Gb, B, fractions of full scale) of the raw signal,
//   from which automatic white balance takes its gains (grey world: each
//   channel's gain is the green mean over its mean, both above the black
//   level) and the colour
//   temperature weights (how close the red/blue balance is to that of
//   2300, 2800, 3400, 4100, 5000, 6500 and 7500 K light, summing to 1).
// - Exposure cells (ExpV2, when enabled): the measurement window (the whole
//   frame when its width or height is 0) cut into 64 by 64 cells, each the
//   mean luma of its cell in 1/4096 of full scale, and the window's mean.
// - Focus measure (Afm, when enabled): over the window, every eighth row, the
//   sum of the squared luma differences of neighbouring pixels whose
//   difference exceeds the threshold (luma 0..255), divided by 256; the same for each part of the
//   window cut into 3 columns by 2 rows; the window's mean luma (0..255) and
//   the number of samples.
// Luma is measured on the main picture when the frame has one, else on the
// raw frame ((R + Gr + Gb + B) / 4 of each Bayer cell).
#pragma once

#include <array>
#include <cstdint>

#include "orx_cam_blocks.h"
#include "render.h"

namespace isp_sim {

struct Window {
    uint32_t x = 0, y = 0, width = 0, height = 0;
};

struct StatsRequest {
    bool exposure = false;
    Window exposure_window;
    bool focus = false;
    Window focus_window;
    uint32_t focus_threshold = 0;
};

struct FrameStats {
    bool measured = false;
    std::array<float, 4> means{};  // R, Gr, Gb, B
    float mean_luma = 0;
    std::array<float, 4> awb_gains{1, 1, 1, 1};
    std::array<float, 7> temperature_weights{};
    OrxCamExpV2Statistics exposure{};
    OrxCamAfmStatistics focus{};
};

// Channel means and white-balance results from a whole raw or YUV frame;
// `black` (a fraction of full scale) is the level under a raw frame's signal,
// which the white-balance results leave out.
void measure_colour(const FrameView& frame, FrameStats& out, float black = 0);

// Luma statistics of one frame.
void measure_luma(const FrameView& frame, const StatsRequest& request, FrameStats& out);

}  // namespace isp_sim
