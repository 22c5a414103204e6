// The CSI record as the driver delivers it: an 80-byte little-endian header
// and N_sts x N_rx x N_sc packed 32-bit complex elements. Records sit at any
// alignment inside receive buffers, so fields are read with the byte helpers.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

static_assert(std::endian::native == std::endian::little,
              "records are little-endian and read in place");

struct __attribute__((packed)) vela_csi_record {
    uint8_t magic[4];
    uint8_t header_version;
    uint8_t format_type;
    uint16_t frame_control;
    uint32_t global_id;
    uint16_t header_len;
    uint8_t trigger_mode;
    uint8_t dot11_mode;
    uint64_t RX_time;
    uint16_t error;
    uint16_t features;
    uint8_t peer_mac[6];
    uint8_t bsscfg_mac[6];
    uint8_t sts_streams;
    uint8_t rx_streams;
    uint16_t subcarriers;
    uint16_t chip_flag;
    uint8_t band;
    uint8_t sideband;
    uint16_t bandwidth;
    uint16_t channel;
    uint32_t rate;
    uint8_t rx_bw;
    uint8_t rx_idx_mask;
    int8_t rssi;
    int8_t noise;
    int8_t rssi_ant[4];
    uint8_t reserved[12];
    uint16_t data_bytes;
    uint16_t data_checksum;
};

static_assert(offsetof(vela_csi_record, magic) == 0);
static_assert(offsetof(vela_csi_record, header_version) == 4);
static_assert(offsetof(vela_csi_record, format_type) == 5);
static_assert(offsetof(vela_csi_record, frame_control) == 6);
static_assert(offsetof(vela_csi_record, global_id) == 8);
static_assert(offsetof(vela_csi_record, header_len) == 12);
static_assert(offsetof(vela_csi_record, trigger_mode) == 14);
static_assert(offsetof(vela_csi_record, dot11_mode) == 15);
static_assert(offsetof(vela_csi_record, RX_time) == 16);
static_assert(offsetof(vela_csi_record, error) == 24);
static_assert(offsetof(vela_csi_record, features) == 26);
static_assert(offsetof(vela_csi_record, peer_mac) == 28);
static_assert(offsetof(vela_csi_record, bsscfg_mac) == 34);
static_assert(offsetof(vela_csi_record, sts_streams) == 40);
static_assert(offsetof(vela_csi_record, rx_streams) == 41);
static_assert(offsetof(vela_csi_record, subcarriers) == 42);
static_assert(offsetof(vela_csi_record, chip_flag) == 44);
static_assert(offsetof(vela_csi_record, band) == 46);
static_assert(offsetof(vela_csi_record, sideband) == 47);
static_assert(offsetof(vela_csi_record, bandwidth) == 48);
static_assert(offsetof(vela_csi_record, channel) == 50);
static_assert(offsetof(vela_csi_record, rate) == 52);
static_assert(offsetof(vela_csi_record, rx_bw) == 56);
static_assert(offsetof(vela_csi_record, rx_idx_mask) == 57);
static_assert(offsetof(vela_csi_record, rssi) == 58);
static_assert(offsetof(vela_csi_record, noise) == 59);
static_assert(offsetof(vela_csi_record, rssi_ant) == 60);
static_assert(offsetof(vela_csi_record, reserved) == 64);
static_assert(offsetof(vela_csi_record, data_bytes) == 76);
static_assert(offsetof(vela_csi_record, data_checksum) == 78);
static_assert(sizeof(vela_csi_record) == 80);

inline constexpr uint32_t kVelaRecordMagic = 0x414C4556;  // "VELA"
inline constexpr uint32_t kVelaHeaderSize = sizeof(vela_csi_record);

// Reads a header field of the record starting at `record`, at any alignment.
// Usage: VELA_FIELD(p, global_id).
template <typename T>
inline T vela_load(const void* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}
#define VELA_FIELD(record, field)                                                     \
    vela_load<decltype(vela_csi_record::field)>(static_cast<const uint8_t*>(record) + \
                                                offsetof(vela_csi_record, field))

const char* vela_csi_dot11_mode_name(uint32_t mode);
const char* vela_csi_band_name(uint32_t band);
const char* vela_csi_bw_name(uint32_t bandwidth_mask);
const char* vela_csi_error_name(uint32_t error);

// How the statistics count a record by its error code.
enum class vela_csi_error_class { good, checksum, no_ack, read, power_save, generic };
vela_csi_error_class vela_csi_error_class_of(uint32_t error);
const char* vela_csi_fc_name(uint32_t frame_control);

// Human form of a rate word, for example "HE-MCS-7(LDPC)(STBC)".
std::string vela_csi_rate_text(uint32_t rate);

// 16-bit wrapping sum of the bytes: the low half of vela_csi_byte_sum
// (record_sum.h).
uint16_t vela_csi_checksum(const uint8_t* data, std::size_t length);

// One element word's fields: the value is (real + i * imag) * 2^exp. The
// encoding is chosen by format_type (0 reads as 1); a format without one
// gives zeros. Defined with the run decoder of record_words.h, from the same
// table of encodings.
struct vela_csi_element {
    int32_t real;
    int32_t imag;
    int32_t exp;
};
vela_csi_element vela_csi_element_decode(uint32_t word, uint32_t format_type);

// Signed subcarrier number of position k among n_sc.
int32_t vela_csi_subcarrier_number(uint32_t k, uint32_t n_sc, uint16_t features);

// Prints one record at the given verbosity. -1 bad arguments, -2 checksum
// mismatch, 1 error record or no data, 0 otherwise.
int32_t vela_csi_parser_packet_dump(void* user_data, const uint8_t* record, int32_t length,
                                    int32_t level);
