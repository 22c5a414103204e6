#include "npz_export.h"

#include <cstdio>
#include <string>
#include <vector>

#include "npz_writer.h"
#include "phase.h"

namespace csiexport {
namespace {

template <typename T, typename Field>
void add_field(NpzWriter& npz, const std::string& name, const char* descr, const Group& group,
               Field field) {
    std::vector<T> values;
    values.reserve(group.meta.size());
    for (const RecordMeta& m : group.meta) {
        values.push_back(static_cast<T>(field(m)));
    }
    npz.add(name, descr, {values.size()}, values.data(), values.size() * sizeof(T));
}

// The peer address as a 0-d NumPy unicode string ('<U17': UTF-32LE).
void add_mac(NpzWriter& npz, const Mac& mac) {
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    std::vector<uint32_t> chars(text, text + 17);
    npz.add("peer_mac", "<U17", {}, chars.data(), chars.size() * 4);
}

void add_group(NpzWriter& npz, const Group& g, const std::string& sfx, PhaseMode phase) {
    const Shape& s = g.shape;
    const std::vector<uint64_t> shape = {g.meta.size(), s.n_sts, s.n_rx, s.n_sc};
    std::vector<std::complex<float>> values(s.elements());
    auto* value_bytes = reinterpret_cast<uint8_t*>(values.data());
    const std::size_t record_bytes = values.size() * sizeof values[0];
    npz.begin("csi" + sfx, "<c8", shape);
    for (std::size_t r = 0; r < g.meta.size(); ++r) {
        // Decoded straight into the output's buffer where it has the room.
        if (uint8_t* room = npz.space(record_bytes); room != nullptr) {
            g.decode_record(r, room);
            npz.wrote(record_bytes);
        } else {
            g.decode_record(r, value_bytes);
            npz.write(value_bytes, record_bytes);
        }
    }
    npz.end();
    npz.add("subcarrier" + sfx, "<i2", {s.n_sc}, s.order->numbers.data(), s.n_sc * sizeof(int16_t));
    add_field<uint32_t>(npz, "global_id" + sfx, "<u4", g, [](auto& m) { return m.global_id; });
    add_field<uint64_t>(npz, "rx_time" + sfx, "<u8", g, [](auto& m) { return m.rx_time; });
    add_field<int8_t>(npz, "rssi" + sfx, "|i1", g, [](auto& m) { return m.rssi; });
    {
        std::vector<int8_t> ant;
        ant.reserve(4 * g.meta.size());
        for (const RecordMeta& m : g.meta) {
            ant.insert(ant.end(), m.rssi_ant.begin(), m.rssi_ant.end());
        }
        npz.add("rssi_ant" + sfx, "|i1", {g.meta.size(), 4}, ant.data(), ant.size());
    }
    add_field<int8_t>(npz, "noise" + sfx, "|i1", g, [](auto& m) { return m.noise; });
    add_field<uint32_t>(npz, "rate" + sfx, "<u4", g, [](auto& m) { return m.rate; });
    add_field<uint16_t>(npz, "bandwidth" + sfx, "<u2", g, [](auto& m) { return m.bandwidth; });
    add_field<uint8_t>(npz, "rx_bw" + sfx, "|u1", g, [](auto& m) { return m.rx_bw; });
    add_field<uint16_t>(npz, "channel" + sfx, "<u2", g, [](auto& m) { return m.channel; });
    add_field<uint8_t>(npz, "band" + sfx, "|u1", g, [](auto& m) { return m.band; });
    add_field<uint8_t>(npz, "format_type" + sfx, "|u1", g, [](auto& m) { return m.format_type; });
    add_field<uint16_t>(npz, "error" + sfx, "<u2", g, [](auto& m) { return m.error; });
    add_field<uint8_t>(npz, "checksum" + sfx, "|u1", g,
                       [](auto& m) { return static_cast<uint8_t>(m.checksum); });
    add_field<uint16_t>(npz, "frame_control" + sfx, "<u2", g,
                        [](auto& m) { return m.frame_control; });
    add_field<uint8_t>(npz, "dot11_mode" + sfx, "|u1", g, [](auto& m) { return m.dot11_mode; });
    add_field<uint8_t>(npz, "trigger_mode" + sfx, "|u1", g, [](auto& m) { return m.trigger_mode; });
    add_field<uint16_t>(npz, "features" + sfx, "<u2", g, [](auto& m) { return m.features; });
    add_field<uint8_t>(npz, "rx_idx_mask" + sfx, "|u1", g, [](auto& m) { return m.rx_idx_mask; });
    add_field<uint8_t>(npz, "sideband" + sfx, "|u1", g, [](auto& m) { return m.sideband; });
    add_field<uint16_t>(npz, "chip_flag" + sfx, "<u2", g, [](auto& m) { return m.chip_flag; });
    add_field<uint8_t>(npz, "header_version" + sfx, "|u1", g,
                       [](auto& m) { return m.header_version; });
    {
        std::vector<uint8_t> macs;
        macs.reserve(6 * g.meta.size());
        for (const RecordMeta& m : g.meta) {
            macs.insert(macs.end(), m.bsscfg_mac.begin(), m.bsscfg_mac.end());
        }
        npz.add("bsscfg_mac" + sfx, "|u1", {g.meta.size(), 6}, macs.data(), macs.size());
    }

    if (phase != PhaseMode::none) {
        npz.begin("phase" + sfx, "<f4", shape);
        std::vector<float> row(s.n_sc);
        for (std::size_t r = 0; r < g.meta.size(); ++r) {
            g.decode_record(r, value_bytes);
            for (std::size_t v = 0; v < std::size_t{s.n_sts} * s.n_rx; ++v) {
                const std::span<const std::complex<float>> h(values.data() + v * s.n_sc, s.n_sc);
                if (phase == PhaseMode::sanitized) {
                    sanitize_phase(h, s.order->numbers, row);
                } else {
                    raw_phase(h, row);
                }
                npz.write(row.data(), row.size() * sizeof(float));
            }
        }
        npz.end();
    }
}

}  // namespace

std::string member_suffix(std::size_t group) {
    return group == 0 ? std::string() : "_" + std::to_string(group);
}

bool write_station_npz(OutputFile& out, const Station& station, PhaseMode phase, bool* too_large) {
    NpzWriter npz(out);
    add_mac(npz, station.mac);
    // The record shapes in one place: row G = (records, sts, rx, subcarriers)
    // of the members with suffix _G (none for G = 0).
    std::vector<uint32_t> groups;
    for (const Group& g : station.groups) {
        groups.insert(groups.end(), {static_cast<uint32_t>(g.meta.size()), g.shape.n_sts,
                                     g.shape.n_rx, g.shape.n_sc});
    }
    npz.add("groups", "<u4", {station.groups.size(), 4}, groups.data(), groups.size() * 4);
    for (std::size_t g = 0; g < station.groups.size(); ++g) {
        add_group(npz, station.groups[g], member_suffix(g), phase);
    }
    const bool ok = npz.finish();
    *too_large = npz.too_large();
    return ok;
}

}  // namespace csiexport
