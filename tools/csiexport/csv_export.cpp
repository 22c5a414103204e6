/*
 * Turns one group of a station into CSV text: a header row, then a row per record. Each row is
 * built in one string, the fixed fields through snprintf, then the amplitudes and, if asked, the
 * phases of the chosen pair, which decode_pair puts into a buffer reused from record to record.
 * has_pair must hold for the group before write_group_csv runs, as the pair goes to decode_pair
 * untested.
 */
#include "csv_export.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "phase.h"
#include "record.h"

namespace csiexport {
namespace {

constexpr const char* kFixedColumns =
    "peer_mac,global_id,rx_time,rssi,noise,rssi_ant0,rssi_ant1,rssi_ant2,rssi_ant3,rate,"
    "rate_text,bandwidth,bandwidth_name,rx_bw,channel,band,format_type,error,checksum";

// Shortest text that reads back as the same float.
void append_float(std::string& line, float v) {
    char text[32];
    // to_chars ignores the locale, so no decimal comma can split a field. It writes no terminator
    // either, so the length comes from result.ptr.
    const auto result = std::to_chars(text, text + sizeof text, v);
    line += ',';
    line.append(text, result.ptr);
}

}  // namespace

bool has_pair(const Group& group, const ExportOptions& options) {
    return options.pair_sts < group.shape.n_sts && options.pair_rx < group.shape.n_rx;
}

bool write_group_csv(OutputFile& out, const Station& station, const Group& group,
                     const ExportOptions& options) {
    const Shape& s = group.shape;
    std::string line = kFixedColumns;
    // The header counts its columns by the order's numbers and the rows count theirs by n_sc, so
    // the two must agree or values land under the wrong names.
    for (int16_t n : s.order->numbers) {
        line += ",amp_" + std::to_string(n);
    }
    if (options.phase != PhaseMode::none) {
        for (int16_t n : s.order->numbers) {
            line += ",phase_" + std::to_string(n);
        }
    }
    line += '\n';
    out.write(line);

    char mac[18];
    std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", station.mac[0], station.mac[1],
                  station.mac[2], station.mac[3], station.mac[4], station.mac[5]);
    std::vector<float> phase(s.n_sc);
    std::vector<std::complex<float>> values(s.n_sc);
    for (std::size_t r = 0; r < group.meta.size(); ++r) {
        const RecordMeta& m = group.meta[r];
        char fixed[512];
        // The arguments must keep the order of kFixedColumns. The text behind c_str() lives until
        // this statement ends, long enough for snprintf.
        std::snprintf(fixed, sizeof fixed,
                      "%s,%u,%llu,%d,%d,%d,%d,%d,%d,%u,%s,%u,%s,%u,%u,%u,%u,%u,%u", mac,
                      m.global_id, static_cast<unsigned long long>(m.rx_time), m.rssi, m.noise,
                      m.rssi_ant[0], m.rssi_ant[1], m.rssi_ant[2], m.rssi_ant[3], m.rate,
                      m.rate != 0 ? vela_csi_rate_text(m.rate).c_str() : "", m.bandwidth,
                      vela_csi_bw_name(m.bandwidth), m.rx_bw, m.channel, m.band, m.format_type,
                      m.error, static_cast<unsigned>(m.checksum));
        line = fixed;
        group.decode_pair(r, options.pair_sts, options.pair_rx, values.data());
        const std::complex<float>* h = values.data();
        for (uint32_t t = 0; t < s.n_sc; ++t) {
            // Squared in double, where the square of a large float can't overflow; 3 and 4 give 5.
            const double re = h[t].real();
            const double im = h[t].imag();
            append_float(line, static_cast<float>(std::sqrt(re * re + im * im)));
        }
        if (options.phase != PhaseMode::none) {
            const std::span<const std::complex<float>> vec(h, s.n_sc);
            if (options.phase == PhaseMode::sanitized) {
                sanitize_phase(vec, s.order->numbers, phase);
            } else {
                raw_phase(vec, phase);
            }
            for (float p : phase) {
                append_float(line, p);
            }
        }
        line += '\n';
        out.write(line);
    }
    return out.ok();
}

}  // namespace csiexport
