#include "csi_decode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numeric>

#include "record.h"

namespace csiexport {
namespace {

// 2^exp for every exponent an element can carry (6-bit two's complement at
// most), so the scaling is one exact multiplication.
constexpr int kMinExp = -32;
const std::array<float, 64>& powers_of_two() {
    static const std::array<float, 64> table = [] {
        std::array<float, 64> t{};
        for (int e = 0; e < 64; ++e) {
            t[e] = std::ldexp(1.0f, e + kMinExp);
        }
        return t;
    }();
    return table;
}

}  // namespace

RecordData record_data(const uint8_t* record, uint32_t length) {
    const uint16_t header_len = VELA_FIELD(record, header_len);
    const uint16_t data_bytes = VELA_FIELD(record, data_bytes);
    if (header_len >= length) {
        return {};
    }
    return {record + header_len, std::min<uint32_t>(data_bytes, length - header_len)};
}

ChecksumResult record_checksum(const uint8_t* record, uint32_t length) {
    const uint16_t expected = VELA_FIELD(record, data_checksum);
    if (expected == 0) {
        return ChecksumResult::absent;
    }
    const RecordData d = record_data(record, length);
    return vela_csi_checksum(d.data, d.bytes) == expected ? ChecksumResult::match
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
    for (uint32_t k : order.positions) {
        order.numbers.push_back(static_cast<int16_t>(number[k]));
    }
    return order;
}

const uint8_t* element_words(const uint8_t* record, uint32_t length) {
    const std::size_t elements = std::size_t{VELA_FIELD(record, sts_streams)} *
                                 VELA_FIELD(record, rx_streams) * VELA_FIELD(record, subcarriers);
    const RecordData d = record_data(record, length);
    if (std::size_t{d.bytes} / 4 < elements) {
        return nullptr;
    }
    return d.data != nullptr ? d.data : record + kVelaHeaderSize;
}

void decode_pair(const uint8_t* words, uint32_t n_sts, uint32_t n_sc, uint32_t j, uint32_t i,
                 uint8_t format_type, const SubcarrierOrder* order, std::complex<float>* out) {
    const auto& pow2 = powers_of_two();
    const uint32_t* positions = order != nullptr ? order->positions.data() : nullptr;
    const uint8_t* row = words + 4 * (std::size_t{i} * n_sts + j) * n_sc;
    for (uint32_t t = 0; t < n_sc; ++t) {
        const std::size_t k = positions != nullptr ? positions[t] : t;
        const auto w = vela_load<uint32_t>(row + 4 * k);
        const vela_csi_element e = vela_csi_element_decode(w, format_type);
        const float scale = pow2[static_cast<std::size_t>(e.exp - kMinExp) & 63];
        out[t] = {static_cast<float>(e.real) * scale, static_cast<float>(e.imag) * scale};
    }
}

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
                        out + (std::size_t{j} * n_rx + i) * n_sc);
        }
    }
    return true;
}

}  // namespace csiexport
