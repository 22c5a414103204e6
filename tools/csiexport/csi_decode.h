// One CSI record's data as complex numbers, decoded and numbered as the
// record dump decodes and numbers them, without printing anything: the
// element encodings of the engine, the subcarrier numbers of the dump, the
// data read at header_len and never beyond the record, the same checksum.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace csiexport {

// The checksum result kept with every exported record.
enum class ChecksumResult : uint8_t {
    absent = 0,    // data_checksum 0: the driver gave none
    match = 1,     // the 16-bit sum of the data bytes equals data_checksum
    mismatch = 2,  // it does not: the data are damaged
};

// The data bytes of a record that lie inside it (read at header_len, as the
// dump reads them); `bytes` is 0 when header_len points past the record.
struct RecordData {
    const uint8_t* data = nullptr;
    uint32_t bytes = 0;
};
RecordData record_data(const uint8_t* record, uint32_t length);

ChecksumResult record_checksum(const uint8_t* record, uint32_t length);
// The result for a record whose data bytes add up to `sum`.
ChecksumResult checksum_result(uint16_t data_checksum, uint32_t sum);

// The subcarriers of a record in ascending order of the dump's numbers:
// numbers[t] is the t-th smallest number and positions[t] the position k of
// that subcarrier in the record's data.
struct SubcarrierOrder {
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
SubcarrierOrder subcarrier_order(uint32_t n_sc, uint16_t features);

// The record's data words when they hold all N_sts x N_rx x N_sc elements
// its header announces; nullptr when the data are shorter than that.
const uint8_t* element_words(const uint8_t* record, uint32_t length);

// Decodes the elements of stream j and receive chain i from a record's data
// words into out[t], t in the subcarrier order given (made for the record's
// N_sc and features; nullptr when the words are already in that order). Element (rx i, stream j,
// position k) is data word (i * N_sts + j) * N_sc + k, as in the dump; its value is real * 2^exp +
// i * imag * 2^exp with the engine's element decoding.
// `out` receives the values as a std::complex<float> array holds them, at any
// alignment.
void decode_pair(const uint8_t* words, uint32_t n_sts, uint32_t n_sc, uint32_t j, uint32_t i,
                 uint8_t format_type, const SubcarrierOrder* order, uint8_t* out);

// All elements of a record into out[(sts * N_rx + rx) * N_sc + t]. False,
// with `out` untouched, when the record's data are too short for its shape.
bool decode_elements(const uint8_t* record, uint32_t length, const SubcarrierOrder& order,
                     std::complex<float>* out);

}  // namespace csiexport
