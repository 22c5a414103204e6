/*
 * Finds a record's data bytes within the record's length, judges their checksum, and turns element
 * words into complex values in ascending subcarrier order. vela_csi_element_words gives the start
 * of the words once their number is known to suffice. vela_csi_decode_pair then picks one row and
 * decodes it in one go, or run by run through an order built beforehand by
 * vela_csi_subcarrier_order_of. Nothing is kept between calls.
 */
#include "record_decode.h"

#include <algorithm>
#include <cstddef>
#include <numeric>

#include "record.h"
#include "record_words.h"

vela_csi_record_data vela_csi_record_data_of(const uint8_t* record, uint32_t length) {
    const uint16_t header_len = VELA_FIELD(record, header_len);
    const uint16_t data_bytes = VELA_FIELD(record, data_bytes);
    // Equality leaves no data byte either, and returning here keeps the subtraction below from
    // wrapping. With length 100, header_len 96 and data_bytes 64, the result is 4 bytes.
    if (header_len >= length) {
        return {};
    }
    return {record + header_len, std::min<uint32_t>(data_bytes, length - header_len)};
}

vela_csi_checksum_result vela_csi_checksum_result_of(uint16_t data_checksum, uint32_t sum) {
    if (data_checksum == 0) {
        return vela_csi_checksum_result::absent;
    }
    return static_cast<uint16_t>(sum) == data_checksum ? vela_csi_checksum_result::match
                                                       : vela_csi_checksum_result::mismatch;
}

vela_csi_subcarrier_order vela_csi_subcarrier_order_of(uint32_t n_sc, uint16_t features) {
    vela_csi_subcarrier_order order;
    order.positions.resize(n_sc);
    std::iota(order.positions.begin(), order.positions.end(), 0u);
    std::vector<int32_t> number(n_sc);
    for (uint32_t k = 0; k < n_sc; ++k) {
        number[k] = vela_csi_subcarrier_number(k, n_sc, features);
    }
    // Stable, so positions that share a number keep their data order.
    std::stable_sort(order.positions.begin(), order.positions.end(),
                     [&](uint32_t a, uint32_t b) { return number[a] < number[b]; });
    // A stable sort leaves numbers that already ascend untouched, so this test amounts to
    // positions[t] == t.
    order.identity = std::is_sorted(number.begin(), number.end());
    order.numbers.reserve(n_sc);
    for (uint32_t t = 0; t < n_sc; ++t) {
        const uint32_t k = order.positions[t];
        order.numbers.push_back(static_cast<int16_t>(number[k]));
        vela_csi_subcarrier_order::Run* last = order.runs.empty() ? nullptr : &order.runs.back();
        // Numbers 0, 1, -2, -1 give positions 2, 3, 0, 1 and so the runs {0, 2, 2} and {2, 0, 2}.
        if (last != nullptr && last->k + last->count == k) {
            ++last->count;
        } else {
            order.runs.push_back({t, k, 1});
        }
    }
    return order;
}

const uint8_t* vela_csi_element_words(const uint8_t* record, uint32_t length) {
    const std::size_t elements = std::size_t{VELA_FIELD(record, sts_streams)} *
                                 VELA_FIELD(record, rx_streams) * VELA_FIELD(record, subcarriers);
    const vela_csi_record_data d = vela_csi_record_data_of(record, length);
    if (std::size_t{d.bytes} / 4 < elements) {
        return nullptr;
    }
    // data is null here only when the header announces zero elements; a non-null pointer keeps
    // that case apart from data that are too short.
    return d.data != nullptr ? d.data : record + kVelaHeaderSize;
}

void vela_csi_decode_pair(const uint8_t* words, uint32_t n_sts, uint32_t n_sc, uint32_t j,
                          uint32_t i, uint8_t format_type, const vela_csi_subcarrier_order* order,
                          uint8_t* out) {
    // With n_sts 2, n_sc 64, i 1 and j 1 the row starts at word 192, which is byte 768.
    const uint8_t* row = words + 4 * (std::size_t{i} * n_sts + j) * n_sc;
    if (order == nullptr) {
        vela_csi_decode_words(format_type, row, n_sc, out);
        return;
    }
    for (const vela_csi_subcarrier_order::Run& run : order->runs) {
        vela_csi_decode_words(format_type, row + 4 * std::size_t{run.k}, run.count,
                              out + 8 * std::size_t{run.t});
    }
}
