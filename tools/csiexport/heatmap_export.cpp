/*
 * Reduces a group's records to the input of a heatmap, for amplitude or for phase. Both public
 * functions hand summarise a title, a palette and a function that turns one decoded record into a
 * row of floats; summarise decodes the records one by one and adds each row to the HeatmapInput,
 * so only one record's pair is held at a time.
 */
#include "heatmap_export.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <span>
#include <vector>

#include "phase.h"

namespace csiexport {
namespace {

// Runs `values(h, out)` on the chosen pair of every record and bins the
// result; records whose data failed their checksum are left out (their
// values would stretch the colour scale), a column of only such records
// shows no value.
template <typename Values>
HeatmapInput summarise(const Station& station, const Group& group, const ExportOptions& options,
                       const char* quantity, Palette palette, Values values) {
    HeatmapInput input(group.meta.size(), group.shape.order->numbers);
    char title[160];
    const Mac& m = station.mac;
    std::snprintf(title, sizeof title,
                  "%02x:%02x:%02x:%02x:%02x:%02x  %s  sts %u rx %u  (%zu records)", m[0], m[1],
                  m[2], m[3], m[4], m[5], quantity, options.pair_sts + 1, options.pair_rx + 1,
                  group.meta.size());
    input.title = title;
    input.palette = palette;
    const uint32_t n_sc = group.shape.n_sc;
    std::vector<std::complex<float>> h(n_sc);
    std::vector<float> row(n_sc);
    // add ignores values that aren't finite, so a row of NaN passes on a record's time without
    // touching any mean.
    const std::vector<float> none(n_sc, std::numeric_limits<float>::quiet_NaN());
    const uint64_t start = group.meta.empty() ? 0 : group.meta.front().rx_time;
    for (std::size_t r = 0; r < group.meta.size(); ++r) {
        const RecordMeta& meta = group.meta[r];
        // Converted before subtracting, so a record stamped earlier than the first gives a
        // negative time instead of wrapping round. A difference of 1500000 becomes 1.5 seconds.
        const double seconds =
            (static_cast<double>(meta.rx_time) - static_cast<double>(start)) / 1e6;
        if (meta.checksum == vela_csi_checksum_result::mismatch) {
            input.add(r, seconds, none.data());
            continue;
        }
        group.decode_pair(r, options.pair_sts, options.pair_rx, h.data());
        values(h, row);
        input.add(r, seconds, row.data());
    }
    return input;
}

}  // namespace

HeatmapInput amplitude_heatmap(const Station& station, const Group& group,
                               const ExportOptions& options) {
    return summarise(station, group, options, "amplitude (dB)", Palette::sequential,
                     [](const std::vector<std::complex<float>>& h, std::vector<float>& out) {
                         for (std::size_t t = 0; t < h.size(); ++t) {
                             // An element of 60 + 80i has a squared magnitude of 10000, which
                             // gives 40 dB; zero gives minus infinity, which add leaves out.
                             const double re = h[t].real();
                             const double im = h[t].imag();
                             // 20 log10 |h| = 10 log10 |h|^2; a zero element has no value.
                             out[t] = static_cast<float>(10 * std::log10(re * re + im * im));
                         }
                     });
}

HeatmapInput phase_heatmap(const Station& station, const Group& group,
                           const ExportOptions& options) {
    // The lambda keeps this reference, which is enough because summarise has finished with it
    // before returning. options.phase isn't consulted: the picture is sanitised in every mode.
    const std::vector<int16_t>& numbers = group.shape.order->numbers;
    return summarise(station, group, options, "sanitised phase (rad)", Palette::diverging,
                     [&numbers](const std::vector<std::complex<float>>& h,
                                std::vector<float>& out) { sanitize_phase(h, numbers, out); });
}

}  // namespace csiexport
