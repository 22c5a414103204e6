#include "heatmap_export.h"

#include <cmath>
#include <cstdio>
#include <span>

#include "phase.h"

namespace csiexport {
namespace {

HeatmapInput common(const Station& station, const Group& group, const ExportOptions& options,
                    const char* quantity) {
    HeatmapInput input;
    char title[160];
    const Mac& m = station.mac;
    std::snprintf(title, sizeof title,
                  "%02x:%02x:%02x:%02x:%02x:%02x  %s  sts %u rx %u  (%zu records)", m[0], m[1],
                  m[2], m[3], m[4], m[5], quantity, options.pair_sts + 1, options.pair_rx + 1,
                  group.meta.size());
    input.title = title;
    input.subcarriers = group.shape.order->numbers;
    const uint64_t start = group.meta.empty() ? 0 : group.meta.front().rx_time;
    for (const RecordMeta& r : group.meta) {
        input.seconds.push_back((static_cast<double>(r.rx_time) - static_cast<double>(start)) /
                                1e6);
    }
    input.values.resize(group.meta.size() * group.shape.n_sc);
    return input;
}

}  // namespace

HeatmapInput amplitude_heatmap(const Station& station, const Group& group,
                               const ExportOptions& options) {
    HeatmapInput input = common(station, group, options, "amplitude (dB)");
    input.palette = Palette::sequential;
    const uint32_t n_sc = group.shape.n_sc;
    std::vector<std::complex<float>> h(n_sc);
    for (std::size_t r = 0; r < group.meta.size(); ++r) {
        group.decode_pair(r, options.pair_sts, options.pair_rx, h.data());
        for (uint32_t t = 0; t < n_sc; ++t) {
            const double re = h[t].real();
            const double im = h[t].imag();
            // 20 log10 |h| = 10 log10 |h|^2; a zero element has no value.
            input.values[r * n_sc + t] = static_cast<float>(10 * std::log10(re * re + im * im));
        }
    }
    return input;
}

HeatmapInput phase_heatmap(const Station& station, const Group& group,
                           const ExportOptions& options) {
    HeatmapInput input = common(station, group, options, "sanitised phase (rad)");
    input.palette = Palette::diverging;
    const uint32_t n_sc = group.shape.n_sc;
    std::vector<std::complex<float>> h(n_sc);
    for (std::size_t r = 0; r < group.meta.size(); ++r) {
        group.decode_pair(r, options.pair_sts, options.pair_rx, h.data());
        sanitize_phase(h, group.shape.order->numbers,
                       std::span<float>(input.values.data() + r * n_sc, n_sc));
    }
    return input;
}

}  // namespace csiexport
