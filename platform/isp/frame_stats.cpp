/*
 * Measures a frame from sparse samples: channel means with the white-balance results, and luma for
 * brightness, exposure and focus. measure_colour averages the four Bayer positions and hands the
 * means to white_balance. measure_luma reads pixels mostly through luma_at and fills the exposure
 * and focus parts only on request, leaving them untouched otherwise. The two write different
 * fields of FrameStats, so they can run in either order, but only measure_colour sets measured.
 */
#include "frame_stats.h"

#include <algorithm>
#include <cmath>

namespace isp_sim {
namespace {

constexpr uint32_t kCells = 64;
constexpr uint32_t kSamplesPerCell = 4;  // per side
constexpr uint32_t kFocusRowStep = 8;
// Red over blue of the sensor's signal above black from grey under each
// reference light (camera/sensor.h's response to camera/light.h's colours).
constexpr float kTemperatureRatios[7] = {4.43f, 2.85f, 1.94f, 1.43f, 1.05f, 0.75f, 0.65f};

// Returns luma as 0..1. A YUV frame gives its Y byte; a raw frame gives the mean of the 2 by 2
// cell around the pixel, so x = 4 and x = 5 give the same result in an even row or an odd one.
// With several exposures, only the first is read.
float luma_at(const FrameView& f, uint32_t x, uint32_t y) {
    const Format& fmt = f.format;
    if (!fmt.is_raw()) {
        const std::size_t i = fmt.code == ORX_CAM_FMT_YUYV
                                  ? std::size_t{y} * fmt.width * 2 + std::size_t{x} * 2
                                  : std::size_t{y} * fmt.width + x;
        return static_cast<float>(f.data[i]) / 255.0f;
    }
    const uint32_t cx = std::min(x & ~1u, fmt.width - 2);
    const uint32_t cy = std::min(y & ~1u, fmt.height - 2);
    const float top = static_cast<float>((uint64_t{1} << fmt.bits) - 1);
    auto s = [&](uint32_t sx, uint32_t sy) {
        const std::size_t i = std::size_t{sy} * fmt.width + sx;
        const uint32_t v = fmt.bytes_per_sample() == 1
                               ? f.data[i]
                               : (f.data[2 * i] | (uint32_t{f.data[2 * i + 1]} << 8));
        return static_cast<float>(v) / top;
    };
    return (s(cx, cy) + s(cx + 1, cy) + s(cx, cy + 1) + s(cx + 1, cy + 1)) / 4;
}

// Never returns an empty window for a non-empty frame. The corner is limited before the size,
// because f.width - c.x would wrap for a corner outside. In a frame 1920 wide, x = 1900 with width
// 100 keeps 20 columns, and x = 5000 becomes column 1919 with width 1.
Window clip(const Window& w, const Format& f) {
    if (w.width == 0 || w.height == 0) {
        return {0, 0, f.width, f.height};
    }
    Window c = w;
    c.x = std::min(c.x, f.width - 1);
    c.y = std::min(c.y, f.height - 1);
    c.width = std::min(c.width, f.width - c.x);
    c.height = std::min(c.height, f.height - c.y);
    return c;
}

void white_balance(FrameStats& out, float black) {
    auto above = [&](float mean) { return mean - black; };
    const float green = (above(out.means[1]) + above(out.means[2])) / 2;
    // A channel with almost no signal above black keeps gain 1 instead of dividing by nearly zero.
    // With means 0.2, 0.35, 0.35, 0.15 and black 0.05, green is 0.3 above black, so red gets 2 and
    // blue 3.
    auto gain = [&](float mean) { return above(mean) > 1e-4f ? green / above(mean) : 1.0f; };
    out.awb_gains = {gain(out.means[0]), 1.0f, 1.0f, gain(out.means[3])};
    const float ratio =
        above(out.means[3]) > 1e-4f ? above(out.means[0]) / above(out.means[3]) : 1.0f;
    float total = 0;
    for (std::size_t i = 0; i < 7; ++i) {
        // Distance is taken on a log scale, so twice and half a reference ratio count as equally
        // far. A ratio of 1.5 weighs about 0.90 against 1.43 but only 0.05 against 1.94, before
        // the weights are scaled.
        const float d = std::log(ratio / kTemperatureRatios[i]) / 0.15f;
        out.temperature_weights[i] = std::exp(-d * d);
        total += out.temperature_weights[i];
    }
    for (float& w : out.temperature_weights) {
        // A ratio far from all references can round every weight to 0; they then stay 0 and do not
        // sum to 1.
        w = total > 0 ? w / total : 0;
    }
}

}  // namespace

void measure_colour(const FrameView& frame, FrameStats& out, float black) {
    const Format& f = frame.format;
    // Steps are even so that each sample starts on the first pixel of a Bayer cell; an odd step
    // would mix the channels. A width of 1000 gives 15, cut to 14.
    const uint32_t step_x = std::max<uint32_t>(2, (f.width / 64) & ~1u);
    const uint32_t step_y = std::max<uint32_t>(2, (f.height / 64) & ~1u);
    double sums[4] = {0, 0, 0, 0};
    double count = 0;
    for (uint32_t y = 0; y + 1 < f.height; y += step_y) {
        for (uint32_t x = 0; x + 1 < f.width; x += step_x) {
            if (f.is_raw()) {
                const float top = static_cast<float>((uint64_t{1} << f.bits) - 1);
                auto s = [&](uint32_t sx, uint32_t sy) {
                    const std::size_t i = std::size_t{sy} * f.width + sx;
                    const uint32_t v =
                        f.bytes_per_sample() == 1
                            ? frame.data[i]
                            : (frame.data[2 * i] | (uint32_t{frame.data[2 * i + 1]} << 8));
                    return static_cast<float>(v) / top;
                };
                sums[0] += s(x, y);
                sums[1] += s(x + 1, y);
                sums[2] += s(x, y + 1);
                sums[3] += s(x + 1, y + 1);
            } else {
                // All four sums get the same luma, so a YUV frame yields gains of 1 and a red/blue
                // ratio of 1, whatever its colours.
                const float l = luma_at(frame, x, y);
                for (double& s : sums) {
                    s += l;
                }
            }
            count += 1;
        }
    }
    for (std::size_t i = 0; i < 4; ++i) {
        out.means[i] = count > 0 ? static_cast<float>(sums[i] / count) : 0;
    }
    white_balance(out, black);
    out.measured = true;
}

void measure_luma(const FrameView& frame, const StatsRequest& request, FrameStats& out) {
    const Format& f = frame.format;
    {
        // Mean luma of the whole frame, on a coarse grid.
        double sum = 0;
        double n = 0;
        const uint32_t sx = std::max<uint32_t>(1, f.width / 64);
        const uint32_t sy = std::max<uint32_t>(1, f.height / 64);
        for (uint32_t y = 0; y < f.height; y += sy) {
            for (uint32_t x = 0; x < f.width; x += sx) {
                sum += luma_at(frame, x, y);
                n += 1;
            }
        }
        out.mean_luma = n > 0 ? static_cast<float>(sum / n) : 0;
    }
    if (request.exposure) {
        const Window w = clip(request.exposure_window, f);
        double total = 0;
        for (uint32_t cy = 0; cy < kCells; ++cy) {
            for (uint32_t cx = 0; cx < kCells; ++cx) {
                // Neighbouring cells share their integer bounds, so no column is skipped: in a
                // window 100 wide, cell 1 covers columns 1 and 2. In one narrower than 64, max
                // keeps a cell at least one pixel wide, so cells may measure the same pixel.
                const uint32_t x0 = w.x + cx * w.width / kCells;
                const uint32_t x1 = std::max(x0 + 1, w.x + (cx + 1) * w.width / kCells);
                const uint32_t y0 = w.y + cy * w.height / kCells;
                const uint32_t y1 = std::max(y0 + 1, w.y + (cy + 1) * w.height / kCells);
                // The division rounds down, so a cell may get more than four samples a side: 30
                // columns give step 7 and five samples, at 0, 7, 14, 21 and 28.
                const uint32_t stepx = std::max<uint32_t>(1, (x1 - x0) / kSamplesPerCell);
                const uint32_t stepy = std::max<uint32_t>(1, (y1 - y0) / kSamplesPerCell);
                float sum = 0;
                uint32_t n = 0;
                for (uint32_t y = y0; y < y1 && y < f.height; y += stepy) {
                    for (uint32_t x = x0; x < x1 && x < f.width; x += stepx) {
                        sum += luma_at(frame, x, y);
                        ++n;
                    }
                }
                const float mean = n > 0 ? sum / static_cast<float>(n) : 0;
                out.exposure.cells[cy * kCells + cx] = static_cast<uint32_t>(mean * 4095.0f + 0.5f);
                total += mean;
            }
        }
        // Averages the unrounded cell means, so each cell weighs the same however many samples it
        // had.
        out.exposure.mean = static_cast<uint32_t>(total / (kCells * kCells) * 4095.0 + 0.5);
    }
    if (request.focus) {
        const Window w = clip(request.focus_window, f);
        OrxCamAfmStatistics s{};
        uint64_t sharpness = 0;
        uint64_t grid[6] = {};
        uint64_t luma_sum = 0;
        uint32_t samples = 0;
        const std::size_t step = f.code == ORX_CAM_FMT_YUYV ? 2 : 1;
        // The last third takes the remainder: a window 100 wide at x = 0 is cut at 33 and 66.
        const uint32_t bounds[4] = {w.x, w.x + w.width / 3, w.x + w.width * 2 / 3, w.x + w.width};
        std::vector<int> luma(w.width);
        const uint32_t threshold = request.focus_threshold;
        const bool raw = f.is_raw();
        for (uint32_t y = w.y; y < w.y + w.height; y += kFocusRowStep) {
            // Luma 0..255 of the row: straight from the Y bytes of a YUV
            // frame, from the Bayer cells of a raw one.
            const uint8_t* row = frame.data + std::size_t{y} * f.width * step;
            for (uint32_t x = 0; x < w.width; ++x) {
                luma[x] = raw ? static_cast<int>(luma_at(frame, w.x + x, y) * 255.0f + 0.5f)
                              : row[(w.x + x) * step];
                luma_sum += static_cast<uint64_t>(luma[x]);
            }
            samples += w.width;
            // Always 0 or 1, since y - w.y stays below the height.
            const uint32_t part_row = (y - w.y) * 2 / w.height;
            for (uint32_t part = 0; part < 3; ++part) {
                uint64_t sum = 0;
                // The window's first column has no left neighbour inside it. A difference across a
                // part's border counts for the right-hand part, so none is counted twice.
                for (uint32_t x = std::max(bounds[part], w.x + 1); x < bounds[part + 1]; ++x) {
                    const int d = luma[x - w.x] - luma[x - w.x - 1];
                    const auto diff = static_cast<uint32_t>(d < 0 ? -d : d);
                    // Squared, so that a sharp edge weighs more than the same
                    // step spread over many pixels.
                    sum += diff > threshold ? uint64_t{diff} * diff : 0;
                }
                grid[part_row * 3 + part] += sum;
                sharpness += sum;
            }
        }
        // Divided in 64 bits and then capped, so a very sharp frame reads UINT32_MAX and does not
        // wrap. The parts are rounded down separately below, so they can add up to less than this
        // total.
        s.sharpness = static_cast<uint32_t>(std::min<uint64_t>(sharpness / 256, UINT32_MAX));
        s.luminance = samples > 0 ? static_cast<uint32_t>((luma_sum + samples / 2) / samples) : 0;
        s.pixelCount = samples;
        for (std::size_t i = 0; i < 6; ++i) {
            s.gridSharpness[i] =
                static_cast<uint32_t>(std::min<uint64_t>(grid[i] / 256, UINT32_MAX));
        }
        out.focus = s;
    }
}

}  // namespace isp_sim
