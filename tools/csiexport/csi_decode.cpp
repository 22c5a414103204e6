/*
 * Finds the data bytes of one CSI record, checks their 16-bit sum and turns the packed words into
 * complex values in ascending subcarrier order. record_data sets the bounds that record_checksum
 * and element_words rely on. A SubcarrierOrder is worked out beforehand and can serve every record
 * with the same subcarrier count and features, while decode_pair applies it to one stream and
 * receive chain and decode_elements to all of them.
 */
#include "csi_decode.h"

#include <algorithm>
#include <cstddef>
#include <numeric>

#include "byte_sum.h"
#include "record.h"
#include "word_decode.h"

namespace csiexport {

RecordData record_data(const uint8_t* record, uint32_t length) {
    const uint16_t header_len = VELA_FIELD(record, header_len);
    const uint16_t data_bytes = VELA_FIELD(record, data_bytes);
    if (header_len >= length) {
        return {};
    }
    // The header's size is cut to what the record holds: with length 200, header_len 120 and
    // data_bytes 100, 80 bytes remain.
    return {record + header_len, std::min<uint32_t>(data_bytes, length - header_len)};
}

ChecksumResult record_checksum(const uint8_t* record, uint32_t length) {
    const uint16_t expected = VELA_FIELD(record, data_checksum);
    if (expected == 0) {
        return ChecksumResult::absent;
    }
    const RecordData d = record_data(record, length);
    return checksum_result(expected, d.bytes == 0 ? 0 : byte_sum(d.data, d.bytes));
}

ChecksumResult checksum_result(uint16_t data_checksum, uint32_t sum) {
    if (data_checksum == 0) {
        return ChecksumResult::absent;
    }
    // Only the low 16 bits count: a sum of 0x12345 matches 0x2345.
    return static_cast<uint16_t>(sum) == data_checksum ? ChecksumResult::match
                                                       : ChecksumResult::mismatch;
}

SubcarrierOrder subcarrier_order(uint32_t n_sc, uint16_t features) {
    SubcarrierOrder order;
    order.positions.resize(n_sc);
    std::iota(order.positions.begin(), order.positions.end(), 0u);
    std::vector<int32_t> number(n_sc);
    for (uint32_t k = 0; k < n_sc; ++k) {
        number[k] = vela_csi_subcarrier_number(k, n_sc, features);
    }
    // Stable, so positions that share a number keep their data order.
    std::stable_sort(order.positions.begin(), order.positions.end(),
                     [&](uint32_t a, uint32_t b) { return number[a] < number[b]; });
    order.identity = std::is_sorted(number.begin(), number.end());
    order.numbers.reserve(n_sc);
    for (uint32_t t = 0; t < n_sc; ++t) {
        const uint32_t k = order.positions[t];
        order.numbers.push_back(static_cast<int16_t>(number[k]));
        SubcarrierOrder::Run* last = order.runs.empty() ? nullptr : &order.runs.back();
        // Extends the last run while the data positions stay consecutive. Numbers 0, 1, -2, -1
        // give positions 2, 3, 0, 1 and so the runs {0, 2, 2} and {2, 0, 2}.
        if (last != nullptr && last->k + last->count == k) {
            ++last->count;
        } else {
            order.runs.push_back({t, k, 1});
        }
    }
    return order;
}

const uint8_t* element_words(const uint8_t* record, uint32_t length) {
    const std::size_t elements = std::size_t{VELA_FIELD(record, sts_streams)} *
                                 VELA_FIELD(record, rx_streams) * VELA_FIELD(record, subcarriers);
    const RecordData d = record_data(record, length);
    // The division rounds down, so a partial last word does not count: 128 elements need 512
    // bytes, and 511 give 127.
    if (std::size_t{d.bytes} / 4 < elements) {
        return nullptr;
    }
    // data is null here only when no elements are announced; null would mean too short, so another
    // pointer stands in.
    return d.data != nullptr ? d.data : record + kVelaHeaderSize;
}

void decode_pair(const uint8_t* words, uint32_t n_sts, uint32_t n_sc, uint32_t j, uint32_t i,
                 uint8_t format_type, const SubcarrierOrder* order, uint8_t* out) {
    // Receive chains are the outer dimension in the words, unlike in the output. With n_sts 2 and
    // n_sc 64, chain 1 and stream 0 start at word 128, byte 512.
    const uint8_t* row = words + 4 * (std::size_t{i} * n_sts + j) * n_sc;
    if (order == nullptr) {
        decode_words(format_type, row, n_sc, out);
        return;
    }
    for (const SubcarrierOrder::Run& run : order->runs) {
        // A word takes 4 bytes and its decoded value 8, hence the two scales.
        decode_words(format_type, row + 4 * std::size_t{run.k}, run.count,
                     out + 8 * std::size_t{run.t});
    }
}

// `order` must cover exactly the record's subcarrier count, since its runs decide what is read and
// written.
bool decode_elements(const uint8_t* record, uint32_t length, const SubcarrierOrder& order,
                     std::complex<float>* out) {
    const uint8_t* words = element_words(record, length);
    if (words == nullptr) {
        return false;
    }
    const uint32_t n_sts = VELA_FIELD(record, sts_streams);
    const uint32_t n_rx = VELA_FIELD(record, rx_streams);
    const uint32_t n_sc = VELA_FIELD(record, subcarriers);
    for (uint32_t j = 0; j < n_sts; ++j) {
        for (uint32_t i = 0; i < n_rx; ++i) {
            decode_pair(words, n_sts, n_sc, j, i, VELA_FIELD(record, format_type), &order,
                        reinterpret_cast<uint8_t*>(out + (std::size_t{j} * n_rx + i) * n_sc));
        }
    }
    return true;
}

}  // namespace csiexport
