/*
 * Turns one station into a fixed sequence of ArrayWriter calls: the peer address, the table of
 * group shapes, then the arrays of each group in turn. CSI and phase are streamed record by record
 * between begin and end, so memory for them stays at one record; the other fields are gathered
 * from the record metadata and added in one piece. Array names and the rows of the table are tied
 * together by the group's index. The size of the largest array is worked out from the shapes
 * alone, without decoding.
 */
#include "station_arrays.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "phase.h"

namespace csiexport {
namespace {

// T and `descr` must describe the same element, since the byte count comes from sizeof(T) while
// the reader goes by `descr`: uint16_t with "<u2" gives 2 bytes a record. The values go out as
// they lie in memory.
template <typename T, typename Field>
void add_field(ArrayWriter& out, const std::string& name, const char* descr, const Group& group,
               Field field) {
    std::vector<T> values;
    values.reserve(group.meta.size());
    for (const RecordMeta& m : group.meta) {
        values.push_back(static_cast<T>(field(m)));
    }
    out.add(name, descr, {values.size()}, values.data(), values.size() * sizeof(T));
}

// The peer address as a 0-d NumPy unicode string ('<U17': UTF-32LE).
void add_mac(ArrayWriter& out, const Mac& mac) {
    // Six pairs of digits, five colons and the terminating zero: 12 + 5 + 1 = 18.
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    // Each character is widened to 32 bits, which for ASCII is already its UTF-32 code; the
    // terminating zero is left out, so 17 * 4 = 68 bytes go out.
    std::vector<uint32_t> chars(text, text + 17);
    out.add("peer_mac", "<U17", {}, chars.data(), chars.size() * 4);
}

// `values` holds a single record. It is the fallback when the writer has no room to decode into,
// and the phase pass below uses it again as its input.
void add_group(ArrayWriter& out, const Group& g, const std::string& sfx, PhaseMode phase) {
    const Shape& s = g.shape;
    const std::vector<uint64_t> shape = {g.meta.size(), s.n_sts, s.n_rx, s.n_sc};
    std::vector<std::complex<float>> values(s.elements());
    auto* value_bytes = reinterpret_cast<uint8_t*>(values.data());
    const std::size_t record_bytes = values.size() * sizeof values[0];
    out.begin("csi" + sfx, "<c8", shape);
    for (std::size_t r = 0; r < g.meta.size(); ++r) {
        // Decoded straight into the output's buffer where it has the room.
        if (uint8_t* room = out.space(record_bytes); room != nullptr) {
            // Room is asked for anew for each record, because the writer may empty its buffer in
            // between and an older pointer would then be stale.
            g.decode_record(r, room);
            out.wrote(record_bytes);
        } else {
            g.decode_record(r, value_bytes);
            out.write(value_bytes, record_bytes);
        }
    }
    out.end();
    out.add("subcarrier" + sfx, "<i2", {s.n_sc}, s.order->numbers.data(), s.n_sc * sizeof(int16_t));
    add_field<uint32_t>(out, "global_id" + sfx, "<u4", g, [](auto& m) { return m.global_id; });
    add_field<uint64_t>(out, "rx_time" + sfx, "<u8", g, [](auto& m) { return m.rx_time; });
    add_field<int8_t>(out, "rssi" + sfx, "|i1", g, [](auto& m) { return m.rssi; });
    {
        // Flattened record by record, so antenna a of record r lands at 4 * r + a, as the shape
        // {records, 4} expects.
        std::vector<int8_t> ant;
        ant.reserve(4 * g.meta.size());
        for (const RecordMeta& m : g.meta) {
            ant.insert(ant.end(), m.rssi_ant.begin(), m.rssi_ant.end());
        }
        out.add("rssi_ant" + sfx, "|i1", {g.meta.size(), 4}, ant.data(), ant.size());
    }
    add_field<int8_t>(out, "noise" + sfx, "|i1", g, [](auto& m) { return m.noise; });
    add_field<uint32_t>(out, "rate" + sfx, "<u4", g, [](auto& m) { return m.rate; });
    add_field<uint16_t>(out, "bandwidth" + sfx, "<u2", g, [](auto& m) { return m.bandwidth; });
    add_field<uint8_t>(out, "rx_bw" + sfx, "|u1", g, [](auto& m) { return m.rx_bw; });
    add_field<uint16_t>(out, "channel" + sfx, "<u2", g, [](auto& m) { return m.channel; });
    add_field<uint8_t>(out, "band" + sfx, "|u1", g, [](auto& m) { return m.band; });
    add_field<uint8_t>(out, "format_type" + sfx, "|u1", g, [](auto& m) { return m.format_type; });
    add_field<uint16_t>(out, "error" + sfx, "<u2", g, [](auto& m) { return m.error; });
    add_field<uint8_t>(out, "checksum" + sfx, "|u1", g,
                       [](auto& m) { return static_cast<uint8_t>(m.checksum); });
    add_field<uint16_t>(out, "frame_control" + sfx, "<u2", g,
                        [](auto& m) { return m.frame_control; });
    add_field<uint8_t>(out, "dot11_mode" + sfx, "|u1", g, [](auto& m) { return m.dot11_mode; });
    add_field<uint8_t>(out, "trigger_mode" + sfx, "|u1", g, [](auto& m) { return m.trigger_mode; });
    add_field<uint16_t>(out, "features" + sfx, "<u2", g, [](auto& m) { return m.features; });
    add_field<uint8_t>(out, "rx_idx_mask" + sfx, "|u1", g, [](auto& m) { return m.rx_idx_mask; });
    add_field<uint8_t>(out, "sideband" + sfx, "|u1", g, [](auto& m) { return m.sideband; });
    add_field<uint16_t>(out, "chip_flag" + sfx, "<u2", g, [](auto& m) { return m.chip_flag; });
    add_field<uint8_t>(out, "header_version" + sfx, "|u1", g,
                       [](auto& m) { return m.header_version; });
    {
        std::vector<uint8_t> macs;
        macs.reserve(6 * g.meta.size());
        for (const RecordMeta& m : g.meta) {
            macs.insert(macs.end(), m.bsscfg_mac.begin(), m.bsscfg_mac.end());
        }
        out.add("bsscfg_mac" + sfx, "|u1", {g.meta.size(), 6}, macs.data(), macs.size());
    }

    // A second pass that decodes the records again: the pieces of one array must follow each
    // other, so phases can't be written while the CSI array is still open.
    if (phase != PhaseMode::none) {
        out.begin("phase" + sfx, "<f4", shape);
        std::vector<float> row(s.n_sc);
        for (std::size_t r = 0; r < g.meta.size(); ++r) {
            g.decode_record(r, value_bytes);
            // v counts the stream pairs with rx running fastest, matching the shape. With n_rx = 2
            // and n_sc = 64, v = 3 is sts 1, rx 1 and starts at element 192.
            for (std::size_t v = 0; v < std::size_t{s.n_sts} * s.n_rx; ++v) {
                const std::span<const std::complex<float>> h(values.data() + v * s.n_sc, s.n_sc);
                if (phase == PhaseMode::sanitized) {
                    sanitize_phase(h, s.order->numbers, row);
                } else {
                    raw_phase(h, row);
                }
                out.write(row.data(), row.size() * sizeof(float));
            }
        }
        out.end();
    }
}

}  // namespace

std::string member_suffix(std::size_t group) {
    return group == 0 ? std::string() : "_" + std::to_string(group);
}

void write_station_arrays(ArrayWriter& out, const Station& station, PhaseMode phase) {
    add_mac(out, station.mac);
    // The record shapes in one place: row G = (records, sts, rx, subcarriers)
    // of the members with suffix _G (none for G = 0).
    std::vector<uint32_t> groups;
    // Four numbers a group, in the order of station.groups; two groups make 8 numbers and 32
    // bytes.
    for (const Group& g : station.groups) {
        groups.insert(groups.end(), {static_cast<uint32_t>(g.meta.size()), g.shape.n_sts,
                                     g.shape.n_rx, g.shape.n_sc});
    }
    out.add("groups", "<u4", {station.groups.size(), 4}, groups.data(), groups.size() * 4);
    for (std::size_t g = 0; g < station.groups.size(); ++g) {
        add_group(out, station.groups[g], member_suffix(g), phase);
    }
}

uint64_t largest_array_bytes(const Station& station) {
    // The complex CSI (8 bytes an element) is the largest array of a group,
    // unless it has no elements: then rx_time (8 bytes a record) is. The
    // phase has half the CSI's bytes, every other array fewer per record;
    // of a few records, the peer address (17 characters of 4 bytes) or the
    // table of shapes (16 bytes a shape) may be the largest.
    uint64_t largest = std::max<uint64_t>(17 * 4, uint64_t{station.groups.size()} * 16);
    // The start value also covers a station without groups (68 bytes); the table passes the
    // address from five groups on (80 bytes).
    for (const Group& g : station.groups) {
        // Widened to 64 bits before multiplying. 1000 records of 1024 elements give 1,024,000
        // elements, so 8,192,000 bytes of CSI against 8000 of rx_time.
        const uint64_t elements = uint64_t{g.meta.size()} * g.shape.elements();
        largest = std::max({largest, elements * 8, uint64_t{g.meta.size()} * 8});
    }
    return largest;
}

}  // namespace csiexport
