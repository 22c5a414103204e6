// A record's data as the dump, a replay and an export all read them: the
// bytes at header_len that lie inside the record, the checksum's verdict on
// them, and the elements as complex numbers in ascending subcarrier order
// (the dump's numbers, the encodings of vela_csi_element_decode).
#pragma once

#include <cstdint>
#include <vector>

// The checksum result kept with every exported record.
enum class vela_csi_checksum_result : uint8_t {
    absent = 0,    // data_checksum 0: the driver gave none
    match = 1,     // the 16-bit sum of the data bytes equals data_checksum
    mismatch = 2,  // it does not: the data are damaged
};

// The data bytes of a record that lie inside it (read at header_len, as the
// dump reads them); `bytes` is 0, `data` null, when header_len points past
// the record.
struct vela_csi_record_data {
    const uint8_t* data = nullptr;
    uint32_t bytes = 0;
};
vela_csi_record_data vela_csi_record_data_of(const uint8_t* record, uint32_t length);

// The result for a record whose data bytes add up to `sum`.
vela_csi_checksum_result vela_csi_checksum_result_of(uint16_t data_checksum, uint32_t sum);

// The subcarriers of a record in ascending order of the dump's numbers:
// numbers[t] is the t-th smallest number and positions[t] the position k of
// that subcarrier in the record's data.
struct vela_csi_subcarrier_order {
    // t, t + 1, ... count - 1 taken from positions k, k + 1, ...
    struct Run {
        uint32_t t;
        uint32_t k;
        uint32_t count;
    };
    std::vector<int16_t> numbers;
    std::vector<uint32_t> positions;
    std::vector<Run> runs;  // the positions as few stretches of consecutive data
    bool identity = false;  // positions[t] == t: the data are in ascending order
};
vela_csi_subcarrier_order vela_csi_subcarrier_order_of(uint32_t n_sc, uint16_t features);

// The record's data words when they hold all N_sts x N_rx x N_sc elements
// its header announces; nullptr when the data are shorter than that.
const uint8_t* vela_csi_element_words(const uint8_t* record, uint32_t length);

// Decodes the elements of stream j and receive chain i from a record's data
// words into out[t], t in the subcarrier order given (made for the record's
// N_sc and features; nullptr when the words are already in that order).
// Element (rx i, stream j, position k) is data word (i * N_sts + j) * N_sc + k,
// as in the dump; its value is real * 2^exp + i * imag * 2^exp of
// vela_csi_element_decode's fields. `out` receives the values as a
// std::complex<float> array holds them, at any alignment.
void vela_csi_decode_pair(const uint8_t* words, uint32_t n_sts, uint32_t n_sc, uint32_t j,
                          uint32_t i, uint8_t format_type, const vela_csi_subcarrier_order* order,
                          uint8_t* out);
