/*
 * Turns scene light into one raw 12-bit Bayer frame. capture() writes a test pattern and returns,
 * or scales a noise-free signal by the brightness, adds noise and puts the defects on top. The
 * signal of the chart without its disc is kept in still_ and rebuilt only when size, blur or light
 * changes; the disc's band is redrawn for each frame. row_ and band_ are scratch space shared
 * between calls, so two threads must not capture with the same object.
 */
#include "sensor.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace isp_sim {
namespace {

// The defect hash takes no frame index, so defects stay in place from frame to frame; the noise
// hash does take one.
constexpr uint64_t kDefectSeed = 0x5eed'0000'00de'fec7ull;
constexpr uint64_t kNoiseSeed = 0x5eed'0000'0000'0015ull;
constexpr uint32_t kDefectArea = 40000;  // one defect per this many pixels
constexpr uint32_t kMinDefects = 16;
constexpr uint16_t kStuck = 2048;
constexpr float kSharpBlur = 0.0003f;   // of the width, at the sharp position
constexpr float kDefocusBlur = 0.004f;  // of the width, far out of focus
constexpr float kLeastBlur = 0.5f;      // pixels

constexpr Rgb kBars[8] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0},
                          {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}};

// Each step can be undone (xor with a shift, multiplication by an odd number), so different keys
// never give the same hash.
uint64_t mix64(uint64_t k) {
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdull;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53ull;
    k ^= k >> 33;
    return k;
}

// The Bayer channel (0 R, 1 G, 2 B) of the sample at x, y (RGGB).
int bayer_channel(uint32_t x, uint32_t y) {
    // Position (0,0) gives 0, (1,0) and (0,1) give 1, and (1,1) gives 2.
    return static_cast<int>((x & 1u) + (y & 1u));
}

float channel(const Rgb& c, int which) {
    return which == 0 ? c.r : (which == 1 ? c.g : c.b);
}

// The standard normal distribution's quantile, by Acklam's rational
// approximation (relative error below 1.2e-9).
double normal_quantile(double p) {
    constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02,  -2.759285104469687e+02,
                            1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
    constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                            6.680131188771972e+01, -1.328068155288572e+01};
    constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                            -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
    constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                            3.754408661907416e+00};
    constexpr double kLow = 0.02425;
    // The tails need their own fit. The upper tail is worked out from 1 - p and negated, by
    // symmetry. p must lie strictly between 0 and 1, because the logarithm of 0 is infinite.
    if (p < kLow || p > 1 - kLow) {
        const double q = std::sqrt(-2 * std::log(p < kLow ? p : 1 - p));
        const double v = (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
                         ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
        return p < kLow ? v : -v;
    }
    const double q = p - 0.5;
    const double r = q * q;
    return (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
           (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
}

// Standard normal values at 4096 evenly spaced probabilities: a hash's low
// 12 bits pick one.
struct NormalTable {
    std::array<float, 4096> values{};
    NormalTable() {
        for (std::size_t i = 0; i < values.size(); ++i) {
            // The half step keeps p off 0 and 1: the first entry has p = 0.5 / 4096 = 0.000122, so
            // the noise stays within about 3.67 standard deviations.
            const double p = (static_cast<double>(i) + 0.5) / static_cast<double>(values.size());
            values[i] = static_cast<float>(normal_quantile(p));
        }
    }
};

const NormalTable& normal() {
    static const NormalTable table;
    return table;
}

// The noise's standard deviation, in fractions of the range above black, at
// signal s (same unit) and gain g, for s in 1024 steps of 0..1.
struct NoiseTable {
    // One entry more than the 1024 steps, so that s = 1 has an index of its own.
    std::array<float, 1025> sigma{};
    NoiseTable(float gain) {
        const float read = kReadNoise * gain / kFullWell;
        const float converter = kConverterNoise / static_cast<float>(kRawTop);
        for (std::size_t i = 0; i < sigma.size(); ++i) {
            const float s = static_cast<float>(i) / 1024.0f;
            // Independent sources add as variances. A signal s is s * kFullWell / gain electrons,
            // whose shot noise comes to a variance of s * gain / kFullWell. At s = 0.5 and gain 1
            // sigma is about 0.0091, or 35 codes above a black level of 256.
            sigma[i] = std::sqrt(s * gain / kFullWell + read * read + converter * converter);
        }
    }
    float operator()(float s) const {
        return sigma[static_cast<std::size_t>(std::clamp(s, 0.0f, 1.0f) * 1024.0f)];
    }
};

// r2 is the squared distance over the squared half diagonal, so 1 at the extreme corner: red falls
// to 1 / 1.5^2 = 0.44 there, blue to 0.54.
float shading(int channel, float r2) {
    const float d = 1.0f + kShading[channel] * r2;
    return 1.0f / (d * d);
}

}  // namespace

// Width and height must not be zero, since both are divisors. The positions depend on the size
// alone; black only sets what the dead pixels read.
std::vector<DefectPixel> defect_pixels(uint32_t width, uint32_t height, uint32_t black) {
    const uint64_t area = uint64_t{width} * height;
    // 1920 x 1080 gives 51 defects; 640 x 480 would give 7 and is raised to 16.
    const auto count = static_cast<uint32_t>(std::max<uint64_t>(kMinDefects, area / kDefectArea));
    std::vector<DefectPixel> defects;
    defects.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t h = mix64(kDefectSeed + i);
        const auto x = static_cast<uint32_t>((h & 0xFFFF'FFFFu) % width);
        const auto y = static_cast<uint32_t>((h >> 32) % height);
        const uint16_t values[3] = {static_cast<uint16_t>(kRawTop), static_cast<uint16_t>(black),
                                    kStuck};
        defects.push_back({x, y, values[i % 3]});
    }
    return defects;
}

// At width 1920 the blur runs from 0.58 pixels when sharp to 8.26 at defocus 1. Sharp frames
// narrower than about 1667 pixels get the least blur.
float blur_px(uint32_t width, float defocus) {
    return std::max(kLeastBlur, static_cast<float>(width) * (kSharpBlur + kDefocusBlur * defocus));
}

// light[0] and out[0] both belong to column x0, which the Bayer channel and the shading need. The
// frame size comes from still_.view, so that must be current before the call.
void PixelArray::signal_row(uint32_t y, const Rgb* light, uint32_t x0, uint32_t count,
                            float* out) const {
    const SceneView& v = still_.view;
    const float half_w = static_cast<float>(v.width) / 2;
    const float half_h = static_cast<float>(v.height) / 2;
    const float dy = static_cast<float>(y) + 0.5f - half_h;
    const float norm = 1.0f / (half_w * half_w + half_h * half_h);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t x = x0 + i;
        const int c = bayer_channel(x, y);
        const Rgb& s = light[i];
        // Each row of kMixing sums to 1, so white light of level 1 gives 0.6, 1.0 and 0.8 before
        // shading.
        const float camera =
            kSensitivity[c] * (kMixing[c][0] * s.r + kMixing[c][1] * s.g + kMixing[c][2] * s.b);
        const float dx = static_cast<float>(x) + 0.5f - half_w;
        out[i] = camera * shading(c, (dx * dx + dy * dy) * norm);
    }
}

void PixelArray::build_still(const SceneView& view) {
    // Set first, because signal_row() reads the view for the centre and the diagonal.
    still_.view = view;
    still_.signal.resize(std::size_t{view.width} * view.height);
    row_.resize(view.width);
    for (uint32_t y = 0; y < view.height; ++y) {
        scene_row(view, y, row_.data());
        signal_row(y, row_.data(), 0, view.width,
                   still_.signal.data() + std::size_t{y} * view.width);
    }
}

void PixelArray::capture(const Exposure& e, uint32_t width, uint32_t height,
                         std::vector<uint16_t>& raw) {
    raw.resize(std::size_t{width} * height);
    // The min keeps the unsigned subtraction from wrapping when black is above 4095. With black
    // 256 the range is 3839.
    const float range = static_cast<float>(kRawTop - std::min(e.black, kRawTop));
    // Adding 0.5 makes the cast round: s = 0.5 gives 2176 with black 256. Noise may take a sample
    // below black, down to 0.
    auto code = [&](float s) {
        const float v = static_cast<float>(e.black) + s * range + 0.5f;
        return static_cast<uint16_t>(v > 0.0f ? (v < kRawTop ? v : kRawTop) : 0.0f);
    };
    if (e.test_pattern != 0) {
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(width);
                Rgb c{0.5f, 0.5f, 0.5f};
                if (e.test_pattern == 2) {
                    c = {u, u, u};
                } else if (e.test_pattern != 3) {
                    // Pattern 1 and any unlisted number draw eight equal bars. At width 1920,
                    // column 240 gives u * 8 = 1.002, the second bar.
                    c = kBars[std::min<uint32_t>(7, static_cast<uint32_t>(u * 8))];
                }
                raw[std::size_t{y} * width + x] = code(channel(c, bayer_channel(x, y)));
            }
        }
        return;
    }
    const Rgb colour = light_colour(e.light.kelvin);
    // Brightness is left out of the view, so a change of exposure or gain does not rebuild the
    // still.
    const SceneView view{
        width,
        height,
        blur_px(width, e.defocus),
        {colour.r * e.light.intensity, colour.g * e.light.intensity, colour.b * e.light.intensity}};
    const SceneView& had = still_.view;
    if (had.width != view.width || had.height != view.height || had.blur_px != view.blur_px ||
        had.light.r != view.light.r || had.light.g != view.light.g || had.light.b != view.light.b ||
        still_.signal.empty()) {
        build_still(view);
    }
    const NoiseTable noise(std::max(1.0f, e.total_gain));
    const NormalTable& n = normal();
    const PixelRect band = disc_band(width, height);
    row_.resize(width);
    band_.resize(width);
    const uint64_t frame_key = mix64(kNoiseSeed ^ (uint64_t{e.frame_index} << 32));
    for (uint32_t y = 0; y < height; ++y) {
        const float* signal = still_.signal.data() + std::size_t{y} * width;
        if (y >= band.y0 && y < band.y1 && band.x1 > band.x0) {
            // The row is copied because still_ must stay free of the disc for later frames.
            std::copy(signal, signal + width, band_.data());
            disc_band_row(view, e.frame_index, y, row_.data());
            signal_row(y, row_.data(), band.x0, band.x1 - band.x0, band_.data() + band.x0);
            signal = band_.data();
        }
        uint16_t* out = raw.data() + std::size_t{y} * width;
        for (uint32_t x = 0; x < width; ++x) {
            // Brightness comes before the noise lookup, since shot noise depends on the exposed
            // level.
            const float s = signal[x] * e.brightness;
            const uint64_t h = mix64(frame_key + std::size_t{y} * width + x);
            out[x] = code(s + noise(s) * n.values[h & 4095u]);
        }
    }
    // Written last, so that neither noise nor brightness alters a defect. Where two share a
    // position, the later one wins.
    for (const DefectPixel& d : defect_pixels(width, height, e.black)) {
        raw[std::size_t{d.y} * width + d.x] = d.value;
    }
}

}  // namespace isp_sim
