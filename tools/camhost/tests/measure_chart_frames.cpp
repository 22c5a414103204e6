/*
 * Paints the test chart pixel by pixel in linear light and encodes it to sRGB floats, or fills a
 * frame with one grey. Each pixel's centre is looked up in the chart's regions, the caller's
 * transform may alter the linear colour, and only then is it encoded, so a cast or vignetting acts
 * as it would on light. Either kind of frame can go on through the NV12 packer, which brings in
 * 8-bit rounding and shared chroma.
 */
#include "measure_chart_frames.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "measure/chart.h"

namespace camhost_test {

using namespace camhost::measure;

namespace {

// Half-open, so a point on the border of two adjoining rectangles falls in one of them only.
bool inside(const Rect& r, double x, double y) {
    return x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
}

Rgb grey(double v) {
    return {v, v, v};
}

// The slanted edge at pixel coordinates px, py: the line through the area's
// centre leaning kEdgeDegrees from vertical, lower end to the right.
double edge_reflectance(double px, double py, uint32_t width, uint32_t height) {
    const double cx = (kEdgeArea.x0 + kEdgeArea.x1) / 2 * width;
    const double cy = (kEdgeArea.y0 + kEdgeArea.y1) / 2 * height;
    const double slope = std::tan(kEdgeDegrees * std::numbers::pi / 180.0);
    // Rows count downwards: below the centre py - cy is positive and the boundary moves right.
    // What lies left of it is dark.
    return px - cx < (py - cy) * slope ? kEdgeDark : kEdgeLight;
}

Rgb scene(uint32_t i, uint32_t j, uint32_t width, uint32_t height) {
    const double x = (i + 0.5) / width, y = (j + 0.5) / height;
    for (int p = 0; p < kPatches; ++p) {
        if (inside(checker_patch(p), x, y)) {
            return linear_rgb_of_lab(kCheckerPatches[p].reference);
        }
    }
    if (inside(kBlackTrap, x, y)) {
        return grey(0.0);
    }
    if (inside(kEdgeArea, x, y)) {
        // The points sit at 1/8, 3/8, 5/8 and 7/8 of the pixel each way; with 4 of the 16 on the
        // dark side the pixel is a quarter dark.
        double sum = 0;
        for (int sy = 0; sy < 4; ++sy) {
            for (int sx = 0; sx < 4; ++sx) {
                sum += edge_reflectance(i + (sx + 0.5) / 4, j + (sy + 0.5) / 4, width, height);
            }
        }
        return grey(sum / 16);
    }
    if (inside(kFinePattern, x, y)) {
        const double cx = (kFinePattern.x0 + kFinePattern.x1) / 2 * width;
        const double cy = (kFinePattern.y0 + kFinePattern.y1) / 2 * height;
        const double radius = std::min((kFinePattern.x1 - kFinePattern.x0) * width,
                                       (kFinePattern.y1 - kFinePattern.y0) * height) /
                              2;
        const double dx = i + 0.5 - cx, dy = j + 0.5 - cy;
        const double r2 = dx * dx + dy * dy;
        if (r2 <= radius * radius) {
            // The rings' local frequency is r / (2 * radius) cycles per pixel: 0 at the centre and
            // 0.5, the finest a pixel grid can hold, at the rim.
            return grey(0.5 + 0.4 * std::cos(std::numbers::pi * r2 / (2 * radius)));
        }
    }
    if (inside(kRamp, x, y)) {
        return grey((x - kRamp.x0) / (kRamp.x1 - kRamp.x0));
    }
    return grey(kBackgroundReflectance);
}

uint8_t byte_of(double v) {
    return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

}  // namespace

Frame chart_frame(uint32_t width, uint32_t height, const Transform& t) {
    Frame f = Frame::sized(width, height);
    for (uint32_t j = 0; j < height; ++j) {
        for (uint32_t i = 0; i < width; ++i) {
            Rgb c = scene(i, j, width, height);
            if (t) {
                t((i + 0.5) / width, (j + 0.5) / height, c);
            }
            const std::size_t k = f.at(i, j);
            f.r[k] = static_cast<float>(linear_to_srgb(c.r));
            f.g[k] = static_cast<float>(linear_to_srgb(c.g));
            f.b[k] = static_cast<float>(linear_to_srgb(c.b));
            f.luma[k] = luma_of(f.r[k], f.g[k], f.b[k]);
        }
    }
    return f;
}

Frame flat_frame(uint32_t width, uint32_t height, float code) {
    Frame f = Frame::sized(width, height);
    std::fill(f.r.begin(), f.r.end(), code / 255.0f);
    f.g = f.r;
    f.b = f.r;
    f.luma = f.r;
    return f;
}

std::vector<uint8_t> nv12_of(const Frame& frame) {
    const uint32_t w = frame.width, h = frame.height;
    // Width and height must be even, as each chroma pair reads a whole 2x2 block.
    std::vector<uint8_t> out(std::size_t{w} * h * 3 / 2);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const std::size_t k = frame.at(x, y);
            out[k] = byte_of(255.0 * luma_of(frame.r[k], frame.g[k], frame.b[k]));
        }
    }
    for (uint32_t y = 0; y < h; y += 2) {
        for (uint32_t x = 0; x < w; x += 2) {
            double cb = 0, cr = 0;
            for (uint32_t k :
                 {frame.at(x, y), frame.at(x + 1, y), frame.at(x, y + 1), frame.at(x + 1, y + 1)}) {
                const double r = frame.r[k], g = frame.g[k], b = frame.b[k];
                cb += -0.168736 * r - 0.331264 * g + 0.5 * b;
                cr += 0.5 * r - 0.418688 * g - 0.081312 * b;
            }
            // Chroma follows the w * h luma bytes, one row of w bytes for two picture rows: at
            // 320x240 the block at (2, 2) lands at 76800 + 320 + 2.
            uint8_t* uv = out.data() + std::size_t{w} * h + std::size_t{y / 2} * w + x;
            // Grey gives 128, since each set of weights sums to 0; pure blue gives 255.5, which
            // rounds to 256 and is clamped to 255.
            uv[0] = byte_of(128.0 + 255.0 * cb / 4);
            uv[1] = byte_of(128.0 + 255.0 * cr / 4);
        }
    }
    return out;
}

}  // namespace camhost_test
