/*
 * Takes framed records one at a time and files them by peer address and data shape, keeping the
 * raw element words and header fields and leaving the decoding for later. A record enters through
 * callback, is counted in add, and goes in file through the selection, error, checksum and length
 * tests. Within a group, words and meta are appended in step, so index r means the same record in
 * both. Groups point to subcarrier orders owned by the Collector, which must therefore outlive any
 * Group in use, copies included.
 */
#include "collector.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "record.h"
#include "record_decode.h"
#include "record_sum.h"

namespace csiexport {
namespace {

Mac peer_of(const uint8_t* record) {
    Mac mac;
    std::memcpy(mac.data(), record + offsetof(vela_csi_record, peer_mac), mac.size());
    return mac;
}

// The checksum result is passed in because file works it out while copying the data; taking it
// from the record here would mean a second read.
RecordMeta meta_of(const uint8_t* r, vela_csi_checksum_result checksum) {
    RecordMeta m{};
    m.rx_time = VELA_FIELD(r, RX_time);
    m.global_id = VELA_FIELD(r, global_id);
    m.rate = VELA_FIELD(r, rate);
    m.error = VELA_FIELD(r, error);
    m.bandwidth = VELA_FIELD(r, bandwidth);
    m.channel = VELA_FIELD(r, channel);
    m.frame_control = VELA_FIELD(r, frame_control);
    m.features = VELA_FIELD(r, features);
    m.rssi = VELA_FIELD(r, rssi);
    m.noise = VELA_FIELD(r, noise);
    std::memcpy(m.rssi_ant.data(), r + offsetof(vela_csi_record, rssi_ant), 4);
    m.rx_bw = VELA_FIELD(r, rx_bw);
    m.band = VELA_FIELD(r, band);
    m.format_type = VELA_FIELD(r, format_type);
    m.dot11_mode = VELA_FIELD(r, dot11_mode);
    m.trigger_mode = VELA_FIELD(r, trigger_mode);
    m.header_version = VELA_FIELD(r, header_version);
    m.sideband = VELA_FIELD(r, sideband);
    m.rx_idx_mask = VELA_FIELD(r, rx_idx_mask);
    m.chip_flag = VELA_FIELD(r, chip_flag);
    std::memcpy(m.bsscfg_mac.data(), r + offsetof(vela_csi_record, bsscfg_mac), 6);
    m.checksum = checksum;
    return m;
}

}  // namespace

namespace {

void decode_pair_bytes(const Group& g, std::size_t r, uint32_t j, uint32_t i, uint8_t* out) {
    const auto* record_words = reinterpret_cast<const uint8_t*>(g.words.at(r));
    // The order is chosen per record, since one group can hold both data orders: features 5 has
    // bit 0 set and picks data_order[1].
    const vela_csi_subcarrier_order* order = g.data_order[g.meta[r].features & 1];
    vela_csi_decode_pair(record_words, g.shape.n_sts, g.shape.n_sc, j, i, g.meta[r].format_type,
                         order->identity ? nullptr : order, out);
}

}  // namespace

void Group::decode_pair(std::size_t r, uint32_t j, uint32_t i, std::complex<float>* out) const {
    decode_pair_bytes(*this, r, j, i, reinterpret_cast<uint8_t*>(out));
}

void Group::decode_record(std::size_t r, uint8_t* out) const {
    constexpr std::size_t kValueBytes = sizeof(std::complex<float>);
    for (uint32_t j = 0; j < shape.n_sts; ++j) {
        for (uint32_t i = 0; i < shape.n_rx; ++i) {
            // Streams are the outer dimension, receive chains the inner. With n_rx 2 and n_sc 64,
            // stream 1 and chain 1 start at (1 * 2 + 1) * 64 * 8 = byte 1536. The cast makes the
            // product std::size_t before it can overflow 32 bits.
            decode_pair_bytes(*this, r, j, i,
                              out + (std::size_t{j} * shape.n_rx + i) * shape.n_sc * kValueBytes);
        }
    }
}

int32_t Collector::callback(void* collector, const uint8_t* record, int32_t length) {
    // The comparison is signed, so a negative length fails it too. Later code reads header fields
    // without checking the length again, and a record refused here is not even counted.
    if (length >= static_cast<int32_t>(kVelaHeaderSize)) {
        static_cast<Collector*>(collector)->add(record, static_cast<uint32_t>(length));
    }
    return 0;
}

// The tests must all pass, and both ends of each range belong to it: ids 10 to 20 keep 10 and 20.
// A range with first above last selects nothing.
bool Collector::selected(const uint8_t* record) const {
    if (!selection_.macs.empty() && std::find(selection_.macs.begin(), selection_.macs.end(),
                                              peer_of(record)) == selection_.macs.end()) {
        return false;
    }
    if (selection_.by_id) {
        const uint32_t id = VELA_FIELD(record, global_id);
        if (id < selection_.id_first || id > selection_.id_last) {
            return false;
        }
    }
    if (selection_.by_time) {
        const uint64_t t = VELA_FIELD(record, RX_time);
        if (t < selection_.time_first || t > selection_.time_last) {
            return false;
        }
    }
    return true;
}

Station& Collector::station_for(const Mac& mac) {
    // Tries the station of the previous lookup before searching. An index is kept because a
    // pointer would dangle once stations_ grows; for the same reason the returned reference holds
    // only until the next new station.
    if (last_station_ < stations_.size() && stations_[last_station_].mac == mac) {
        return stations_[last_station_];
    }
    for (std::size_t i = 0; i < stations_.size(); ++i) {
        if (stations_[i].mac == mac) {
            last_station_ = i;
            return stations_[i];
        }
    }
    stations_.emplace_back();
    stations_.back().mac = mac;
    last_station_ = stations_.size() - 1;
    return stations_.back();
}

const vela_csi_subcarrier_order* Collector::order_for(uint32_t n_sc, uint16_t features) {
    // A new key gets a null slot, which marks an order still to be built. The order lives behind a
    // unique_ptr, so its address stays fixed while groups refer to it.
    auto& slot = orders_[{n_sc, static_cast<uint16_t>(features & 0x1)}];
    if (slot == nullptr) {
        slot = std::make_unique<vela_csi_subcarrier_order>(
            vela_csi_subcarrier_order_of(n_sc, features));
    }
    return slot.get();
}

void Collector::add(const uint8_t* record, uint32_t length) {
    // Counted before any test, because skipped_bytes subtracts record_bytes from the bytes read
    // and would otherwise take rejected records for stepped-over bytes.
    ++counts_.records;
    counts_.record_bytes += length;
    if (out_of_memory_) {
        return;
    }
    // No exception goes back into the engine's parser, which called us.
    try {
        file(record, length);
    } catch (const std::bad_alloc&) {
        out_of_memory_ = true;
    }
}

void Collector::file(const uint8_t* record, uint32_t length) {
    if (!selected(record)) {
        ++counts_.not_selected;
        return;
    }
    // Runs after the selection, so an unselected peer gets no entry. A selected one gets its entry
    // even if this record is then skipped, which gives the skip counts a place.
    Station& station = station_for(peer_of(record));
    if (selection_.good_only && VELA_FIELD(record, error) != 0) {
        ++station.counts.skipped_error;
        return;
    }

    Shape shape;
    shape.n_sts = VELA_FIELD(record, sts_streams);
    shape.n_rx = VELA_FIELD(record, rx_streams);
    shape.n_sc = VELA_FIELD(record, subcarriers);
    shape.order = order_for(shape.n_sc, VELA_FIELD(record, features));
    // Same shape: same streams, and the same subcarrier numbers (an odd
    // count numbers differently with the other order bit).
    auto same = [&](const Group& g) {
        return g.shape.n_sts == shape.n_sts && g.shape.n_rx == shape.n_rx &&
               g.shape.n_sc == shape.n_sc &&
               (g.shape.order == shape.order || g.shape.order->numbers == shape.order->numbers);
    };
    const uint8_t* words = vela_csi_element_words(record, length);
    const std::size_t word_bytes = 4 * shape.elements();
    const vela_csi_record_data data = vela_csi_record_data_of(record, length);
    auto group = words == nullptr
                     ? station.groups.end()
                     : std::find_if(station.groups.begin(), station.groups.end(), same);

    // The data are read once: summed for the checksum while the element
    // words are filed (a record of a shape seen before, the usual case).
    uint32_t sum = 0;
    bool filed = false;
    // Copying and summing together needs the words to begin exactly where the data begin;
    // otherwise the sum would cover the wrong bytes.
    if (group != station.groups.end() && words == data.data) {
        auto* slot = reinterpret_cast<uint8_t*>(group->words.append());
        // With 128 elements and 520 data bytes, 512 are copied and summed, and the last 8 are only
        // summed.
        sum = vela_csi_copy_and_sum(slot, words, word_bytes) +
              vela_csi_byte_sum(data.data + word_bytes, data.bytes - word_bytes);
        filed = true;
    } else if (data.bytes > 0) {
        sum = vela_csi_byte_sum(data.data, data.bytes);
    }
    const vela_csi_checksum_result checksum =
        vela_csi_checksum_result_of(VELA_FIELD(record, data_checksum), sum);
    if (selection_.good_only && checksum == vela_csi_checksum_result::mismatch) {
        if (filed) {
            // Takes back the slot appended above; without this, words would run one record ahead
            // of meta.
            group->words.drop_last();
        }
        ++station.counts.skipped_checksum;
        return;
    }
    // Comes after the checksum test, so with good_only a short record whose checksum mismatches
    // counts as skipped_checksum.
    if (words == nullptr) {
        ++station.counts.skipped_short;
        return;
    }
    // Created only once the record is certain to be kept, so no group starts out empty.
    if (group == station.groups.end()) {
        station.groups.push_back(Group{shape, {}, RecordStore(shape.elements()), {}});
        station.groups.back().data_order = {order_for(shape.n_sc, 0), order_for(shape.n_sc, 1)};
        // push_back may move the groups, so the iterator is taken afresh.
        group = station.groups.end() - 1;
    }
    if (!filed) {
        std::memcpy(group->words.append(), words, word_bytes);
    }
    group->meta.push_back(meta_of(record, checksum));
    ++station.counts.written;
    if (checksum == vela_csi_checksum_result::mismatch) {
        ++station.counts.checksum_mismatch;
    }
}

}  // namespace csiexport
