/*
 * Measures noise and black level on the luma plane, scaled to 8-bit codes. measure_noise makes two
 * passes over a rectangle, one to fit a plane and one to sum what the plane leaves;
 * measure_grey_noise runs it on each neutral patch, and the black offset is a plain mean.
 */
#include "noise.h"

#include <cmath>

namespace camhost::measure {

std::optional<PatchNoise> measure_noise(const Frame& frame, const PixelRect& r) {
    // Three pixels each way keep xx and yy above zero and leave at least 6 degrees of freedom for
    // the division by n - 3.
    if (r.width() < 3 || r.height() < 3) {
        return std::nullopt;
    }
    // The plane v = c + p x + q y, with x and y centred so that the three
    // sums separate: c is the mean, p and q the slopes.
    const double cx = (r.width() - 1) / 2.0;
    const double cy = (r.height() - 1) / 2.0;
    double sum = 0, sx = 0, sy = 0, xx = 0, yy = 0;
    for (uint32_t y = 0; y < r.height(); ++y) {
        for (uint32_t x = 0; x < r.width(); ++x) {
            const double v = 255.0 * frame.luma[frame.at(r.x0 + x, r.y0 + y)];
            const double dx = x - cx, dy = y - cy;
            sum += v;
            sx += v * dx;
            sy += v * dy;
            xx += dx * dx;
            yy += dy * dy;
        }
    }
    const double n = static_cast<double>(r.width()) * r.height();
    const double mean = sum / n;
    // Over a full rectangle the centred dx, dy and their products sum to zero, so each slope is a
    // simple quotient and no 3x3 system has to be solved.
    const double p = sx / xx, q = sy / yy;
    double squares = 0;
    for (uint32_t y = 0; y < r.height(); ++y) {
        for (uint32_t x = 0; x < r.width(); ++x) {
            const double v = 255.0 * frame.luma[frame.at(r.x0 + x, r.y0 + y)];
            const double e = v - (mean + p * (x - cx) + q * (y - cy));
            squares += e * e;
        }
    }
    PatchNoise noise;
    noise.mean = mean;
    noise.sigma = std::sqrt(squares / (n - 3));  // three fitted parameters
    // Rounding can leave a tiny residue on a perfectly flat patch, hence a limit above zero; a
    // mean of 0 has no logarithm. A mean of 100 with a sigma of 1 gives 40 dB.
    if (noise.sigma > 1e-9 && mean > 0) {
        noise.snr_db = 20.0 * std::log10(mean / noise.sigma);
    }
    return noise;
}

std::optional<std::array<PatchNoise, kNeutrals>> measure_grey_noise(const Frame& frame) {
    std::array<PatchNoise, kNeutrals> greys;
    for (int i = 0; i < kNeutrals; ++i) {
        const auto noise = measure_noise(
            frame, pixels_of(checker_window(kFirstNeutral + i), frame.width, frame.height));
        // One patch without a result voids the whole set, so a returned array has no unmeasured
        // entries.
        if (!noise) {
            return std::nullopt;
        }
        greys[i] = *noise;
    }
    return greys;
}

std::optional<double> measure_black_offset(const Frame& frame) {
    const PixelRect r = pixels_of(kBlackWindow, frame.width, frame.height);
    if (r.empty()) {
        return std::nullopt;
    }
    double sum = 0;
    for (uint32_t y = r.y0; y < r.y1; ++y) {
        for (uint32_t x = r.x0; x < r.x1; ++x) {
            sum += 255.0 * frame.luma[frame.at(x, y)];
        }
    }
    return sum / (static_cast<double>(r.width()) * r.height());
}

}  // namespace camhost::measure
