#include "edge.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "colour.h"

namespace camhost::measure {
namespace {

constexpr int kOversampling = 4;       // bins per pixel along the normal
constexpr double kMinContrast = 0.02;  // linear luminance between the sides
constexpr uint32_t kMinRows = 12;      // a slant of 5 degrees moves a pixel in 11.4 rows
constexpr double kMinHalfWidth = 4.0;  // pixels of edge-spread on each side
// Between these slants the rows' phases fill every quarter-pixel bin; a
// vertical edge (or a ramp, whose rows are all alike) fills one in four.
constexpr double kMinSlantDegrees = 1.0;
constexpr double kMaxSlantDegrees = 20.0;

double hamming(double i, double n) {
    return 0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * i / (n - 1.0));
}

struct Line {
    double a = 0, b = 0;  // centre x = a + b * row
};

// Least-squares line through (row, centre) points.
Line fit(const std::vector<double>& centres) {
    const double n = static_cast<double>(centres.size());
    double sy = 0, sx = 0, syy = 0, syx = 0;
    for (std::size_t row = 0; row < centres.size(); ++row) {
        const double y = static_cast<double>(row);
        sy += y;
        sx += centres[row];
        syy += y * y;
        syx += y * centres[row];
    }
    const double den = n * syy - sy * sy;
    Line line;
    line.b = den != 0 ? (n * syx - sy * sx) / den : 0;
    line.a = (sx - line.b * sy) / n;
    return line;
}

// The centroid of each row's derivative (between pixels x and x + 1, at
// x + 0.5), weighted by a Hamming window centred on `guess` when given.
std::vector<double> centroids(const std::vector<double>& lum, uint32_t w, uint32_t h,
                              const Line* guess) {
    std::vector<double> centres(h);
    for (uint32_t y = 0; y < h; ++y) {
        const double* row = &lum[std::size_t{y} * w];
        double sum = 0, moment = 0;
        const double middle = guess ? guess->a + guess->b * y : 0;
        for (uint32_t x = 0; x + 1 < w; ++x) {
            const double pos = x + 0.5;
            double d = row[x + 1] - row[x];
            if (guess) {
                const double offset = pos - middle + (w - 1) / 2.0;
                d *= (offset >= 0 && offset <= w - 1) ? hamming(offset, w) : 0;
            }
            sum += d;
            moment += d * pos;
        }
        centres[y] = sum != 0 ? moment / sum : (w - 1) / 2.0;
    }
    return centres;
}

}  // namespace

std::optional<EdgeFigures> measure_edge(const Frame& frame, const PixelRect& window) {
    const uint32_t w = window.width();
    const uint32_t h = window.height();
    if (w < 2 * kMinHalfWidth + 2 || h < kMinRows) {
        return std::nullopt;
    }
    std::vector<double> lum(std::size_t{w} * h);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const std::size_t i = frame.at(window.x0 + x, window.y0 + y);
            lum[std::size_t{y} * w + x] = 0.2126 * srgb_to_linear(frame.r[i]) +
                                          0.7152 * srgb_to_linear(frame.g[i]) +
                                          0.0722 * srgb_to_linear(frame.b[i]);
        }
    }
    // Dark to light from left to right; a mirrored edge is turned round.
    double left = 0, right = 0;
    for (uint32_t y = 0; y < h; ++y) {
        left += lum[std::size_t{y} * w];
        right += lum[std::size_t{y} * w + w - 1];
    }
    left /= h;
    right /= h;
    if (std::fabs(right - left) < kMinContrast) {
        return std::nullopt;
    }
    if (right < left) {
        for (double& v : lum) {
            v = -v;
        }
    }

    Line line = fit(centroids(lum, w, h, nullptr));
    line = fit(centroids(lum, w, h, &line));
    const double slant_degrees = std::fabs(std::atan(line.b)) * 180.0 / std::numbers::pi;
    if (!(slant_degrees >= kMinSlantDegrees && slant_degrees <= kMaxSlantDegrees)) {
        return std::nullopt;
    }
    const double first = line.a;
    const double last = line.a + line.b * (h - 1);
    const double half = std::floor(std::min({first, last, w - 1 - first, w - 1 - last}));
    if (!(half >= kMinHalfWidth)) {
        return std::nullopt;
    }

    // The edge-spread function over [-half, half) pixels from the edge,
    // measured along the rows, in bins of 1 / kOversampling pixel.
    const int bins = static_cast<int>(2 * half) * kOversampling;
    std::vector<double> sum(bins, 0.0);
    std::vector<int> count(bins, 0);
    for (uint32_t y = 0; y < h; ++y) {
        const double centre = line.a + line.b * y;
        for (uint32_t x = 0; x < w; ++x) {
            const double s = x - centre;  // pixel x's centre lies at x (derivatives at x + 0.5)
            const int bin = static_cast<int>(std::floor((s + half) * kOversampling));
            if (bin >= 0 && bin < bins) {
                sum[bin] += lum[std::size_t{y} * w + x];
                ++count[bin];
            }
        }
    }
    std::vector<double> esf(bins);
    for (int i = 0; i < bins; ++i) {
        if (count[i] > 0) {
            esf[i] = sum[i] / count[i];
            continue;
        }
        // An empty bin (too few rows for the slant) takes its nearest filled neighbours' mean.
        int lo = i - 1, hi = i + 1;
        while (lo >= 0 && count[lo] == 0) {
            --lo;
        }
        while (hi < bins && count[hi] == 0) {
            ++hi;
        }
        const double a = lo >= 0 ? sum[lo] / count[lo] : (hi < bins ? sum[hi] / count[hi] : 0);
        const double b = hi < bins ? sum[hi] / count[hi] : a;
        esf[i] = (a + b) / 2;
    }

    // The line-spread function (central differences), windowed about its centroid.
    std::vector<double> lsf(bins, 0.0);
    double mass = 0, moment = 0;
    for (int i = 1; i + 1 < bins; ++i) {
        lsf[i] = (esf[i + 1] - esf[i - 1]) / 2;
        mass += lsf[i];
        moment += lsf[i] * i;
    }
    if (mass <= 0) {
        return std::nullopt;
    }
    const double centre = moment / mass;
    const double shift = centre - (bins - 1) / 2.0;
    for (int i = 0; i < bins; ++i) {
        const double at = i - shift;
        lsf[i] *= (at >= 0 && at <= bins - 1) ? hamming(at, bins) : 0;
    }

    // The response at frequency k / (bins * step) cycles per pixel along a
    // row, step = 1 / kOversampling; corrected for the central difference's
    // own response (sin(2 pi f step) / (2 pi f step)) and, across the edge,
    // for the slant: a row crosses the edge 1 / cos(angle) times as wide.
    const double step = 1.0 / kOversampling;
    const double slant = std::cos(std::atan(line.b));
    double dc = 0;
    for (double v : lsf) {
        dc += v;
    }
    double previous_f = 0, previous_m = 1;
    for (int k = 1; k <= bins / 2; ++k) {
        double re = 0, im = 0;
        for (int i = 0; i < bins; ++i) {
            const double phase = 2.0 * std::numbers::pi * k * i / bins;
            re += lsf[i] * std::cos(phase);
            im -= lsf[i] * std::sin(phase);
        }
        const double f = static_cast<double>(k) / (bins * step);
        const double arg = 2.0 * std::numbers::pi * f * step;
        const double m = std::hypot(re, im) / dc / (std::sin(arg) / arg);
        if (m < 0.5) {
            const double at = previous_f + (previous_m - 0.5) / (previous_m - m) * (f - previous_f);
            return EdgeFigures{at / slant, std::atan(line.b) * 180.0 / std::numbers::pi};
        }
        previous_f = f;
        previous_m = m;
    }
    return std::nullopt;
}

std::optional<EdgeFigures> measure_chart_edge(const Frame& frame) {
    return measure_edge(frame, pixels_of(kEdgeWindow, frame.width, frame.height));
}

}  // namespace camhost::measure
