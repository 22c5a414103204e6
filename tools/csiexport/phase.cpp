/*
 * Turns complex values into phases, either as atan2 gives them or with a fitted line removed;
 * `numbers` and `out` need at least as many entries as `h`.
 */
#include "phase.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace csiexport {

void raw_phase(std::span<const std::complex<float>> h, std::span<float> out) {
    for (std::size_t t = 0; t < h.size(); ++t) {
        out[t] = std::atan2(h[t].imag(), h[t].real());
    }
}

void sanitize_phase(std::span<const std::complex<float>> h, std::span<const int16_t> numbers,
                    std::span<float> out) {
    const std::size_t n = h.size();
    if (n == 0) {
        return;
    }
    constexpr double kTwoPi = 2 * std::numbers::pi;
    // Unwrap: each step between neighbours is taken into (-pi, pi].
    thread_local std::vector<double> u;
    // Kept per thread between calls, so only a longer vector allocates; all n entries are set
    // again below.
    u.resize(n);
    double previous = std::atan2(static_cast<double>(h[0].imag()), h[0].real());
    u[0] = previous;
    for (std::size_t t = 1; t < n; ++t) {
        const double phase = std::atan2(static_cast<double>(h[t].imag()), h[t].real());
        double step = phase - previous;
        // From 3.0 to -3.0 the raw step is -6.0; the ceil gives -1, one turn is added, and the
        // step becomes about 0.283. A step of exactly -pi becomes +pi.
        step -= kTwoPi * std::ceil((step - std::numbers::pi) / kTwoPi);
        u[t] = u[t - 1] + step;
        previous = phase;
    }
    // Least-squares line over the subcarrier numbers, centred for accuracy.
    double mean_s = 0;
    double mean_u = 0;
    for (std::size_t t = 0; t < n; ++t) {
        mean_s += numbers[t];
        mean_u += u[t];
    }
    mean_s /= static_cast<double>(n);
    mean_u /= static_cast<double>(n);
    double sxx = 0;
    double sxu = 0;
    for (std::size_t t = 0; t < n; ++t) {
        const double ds = numbers[t] - mean_s;
        sxx += ds * ds;
        sxu += ds * (u[t] - mean_u);
    }
    // With one subcarrier sxx is 0, so only the mean is taken away.
    const double slope = sxx > 0 ? sxu / sxx : 0.0;
    for (std::size_t t = 0; t < n; ++t) {
        out[t] = static_cast<float>(u[t] - mean_u - slope * (numbers[t] - mean_s));
    }
}

}  // namespace csiexport
