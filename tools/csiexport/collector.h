// Collects the records the parser frames: applies the selection, decodes
// the data of each kept record and files it under its station, in one group
// per record shape, so that a shape change never reshapes or pads anything.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "record_decode.h"
#include "record_store.h"

namespace csiexport {

using Mac = std::array<uint8_t, 6>;

struct Selection {
    std::vector<Mac> macs;  // empty: every station
    bool by_id = false;
    uint32_t id_first = 0;
    uint32_t id_last = 0;
    bool by_time = false;
    uint64_t time_first = 0;
    uint64_t time_last = 0;
    bool good_only = false;  // leave out records with an error code or a checksum mismatch
};

// The header fields kept with every exported record.
struct RecordMeta {
    uint64_t rx_time;
    uint32_t global_id;
    uint32_t rate;
    uint16_t error;
    uint16_t bandwidth;
    uint16_t channel;
    uint16_t frame_control;
    uint16_t features;
    int8_t rssi;
    int8_t noise;
    std::array<int8_t, 4> rssi_ant;
    uint8_t rx_bw;
    uint8_t band;
    uint8_t format_type;
    uint8_t dot11_mode;
    uint8_t trigger_mode;
    uint8_t header_version;
    uint8_t sideband;
    uint8_t rx_idx_mask;
    uint16_t chip_flag;
    std::array<uint8_t, 6> bsscfg_mac;
    vela_csi_checksum_result checksum;
};

struct Shape {
    uint32_t n_sts = 0;
    uint32_t n_rx = 0;
    uint32_t n_sc = 0;
    const vela_csi_subcarrier_order* order = nullptr;
    std::size_t elements() const { return std::size_t{n_sts} * n_rx * n_sc; }
};

// Records of one station with one shape, in arrival order. The element
// words are kept as the records carry them (half the memory of decoded
// values) and decoded, into ascending subcarrier order, when written.
struct Group {
    Shape shape;
    std::vector<RecordMeta> meta;
    RecordStore words;  // per record its N_sts x N_rx x N_sc data words
    // The order of each record's data, by its features bit 0 (both give the
    // group's subcarrier numbers, or a record of the other kind would have
    // gone to another group).
    std::array<const vela_csi_subcarrier_order*, 2> data_order{};

    // Record r, stream j, receive chain i: out[t] in ascending subcarrier order.
    void decode_pair(std::size_t r, uint32_t j, uint32_t i, std::complex<float>* out) const;
    // Record r: value (j, i, t) at out[(j * N_rx + i) * N_sc + t], as the bytes of
    // a std::complex<float> array at any alignment (8 bytes per value).
    void decode_record(std::size_t r, uint8_t* out) const;
};

struct StationCounts {
    uint64_t written = 0;
    uint64_t skipped_error = 0;      // error code set (good-only)
    uint64_t skipped_checksum = 0;   // checksum mismatch (good-only)
    uint64_t skipped_short = 0;      // data shorter than the shape needs (always)
    uint64_t checksum_mismatch = 0;  // kept records whose checksum does not match
    uint64_t skipped() const { return skipped_error + skipped_checksum + skipped_short; }
};

struct Station {
    Mac mac{};
    std::vector<Group> groups;
    StationCounts counts;
};

struct StreamCounts {
    uint64_t bytes_read = 0;
    uint64_t records = 0;         // framed by the parser
    uint64_t record_bytes = 0;    // their bytes
    uint64_t not_selected = 0;    // outside the station, id or time selection
    uint64_t trailing_bytes = 0;  // left at the end, not a whole record
    // Bytes the parser stepped over to find the next record.
    uint64_t skipped_bytes() const { return bytes_read - record_bytes - trailing_bytes; }
};

class Collector {
  public:
    explicit Collector(Selection selection) : selection_(std::move(selection)) {}

    // One framed record (the parser's record callback, through `callback`).
    void add(const uint8_t* record, uint32_t length);
    static int32_t callback(void* collector, const uint8_t* record, int32_t length);

    const std::vector<Station>& stations() const { return stations_; }
    // Memory ran out while filing a record: the records from that one on
    // were counted but not kept, and the stations are incomplete.
    bool out_of_memory() const { return out_of_memory_; }
    StreamCounts& counts() { return counts_; }
    const StreamCounts& counts() const { return counts_; }

  private:
    void file(const uint8_t* record, uint32_t length);
    bool selected(const uint8_t* record) const;
    Station& station_for(const Mac& mac);
    const vela_csi_subcarrier_order* order_for(uint32_t n_sc, uint16_t features);

    Selection selection_;
    std::vector<Station> stations_;
    std::size_t last_station_ = 0;
    std::map<std::pair<uint32_t, uint16_t>, std::unique_ptr<vela_csi_subcarrier_order>> orders_;
    StreamCounts counts_;
    bool out_of_memory_ = false;
};

}  // namespace csiexport
