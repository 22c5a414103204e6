// The scene in front of the camera: a test chart with a documented layout
// (README.md, "The scene"), in normalised coordinates so that it holds at
// any frame size.
//
// A row of the scene is the light it sends to the sensor at unit exposure:
// reflectance (linear sRGB, as the chart would measure under D65) times the
// light's colour and intensity. Optical blur is part of the scene's drawing:
// every region is drawn as if seen through a Gaussian blur of `blur_px`
// pixels (exact for rectangles, the edge's profile and the zone plate's
// contrast), which costs nothing per pixel beyond drawing the region.
#pragma once

#include <cstdint>

#include "light.h"

namespace isp_sim {

struct SceneView {
    uint32_t width = 0;
    uint32_t height = 0;
    float blur_px = 0.5f;  // standard deviation of the lens blur, in pixels
    Rgb light{1, 1, 1};    // colour times intensity
};

// Pixel columns and rows of the band where the disc moves, [x0, x1) x [y0, y1).
struct PixelRect {
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
PixelRect disc_band(uint32_t width, uint32_t height);

// Row y of the chart without the moving disc (its band shows background),
// columns [0, width).
void scene_row(const SceneView& view, uint32_t y, Rgb* out);

// Row y of the disc band at frame `frame_index`, columns [band.x0, band.x1)
// into out[0 .. band.x1 - band.x0).
void disc_band_row(const SceneView& view, uint32_t frame_index, uint32_t y, Rgb* out);

// The reflectances of the colour checker's 24 patches, in linear sRGB.
extern const Rgb kCheckerReflectance[24];

}  // namespace isp_sim
