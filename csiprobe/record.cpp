/*
 * Turns the coded fields of a CSI record into text and prints whole records.
 * vela_csi_parser_packet_dump drives the rest: it reads the header, names its codes through the
 * lookup functions, compares the checksum and, at higher levels, prints each element with its
 * subcarrier number. The lookups work on constant tables and keep no state between calls. Element
 * data are reached only through the pointer and byte count from vela_csi_record_data_of, so counts
 * in the header cannot lead reads past the record.
 */
#include "record.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <utility>

#include "record_decode.h"
#include "record_sum.h"
#include "util.h"

namespace {

// Modes start at 1. Slot 0 is null, and the lookup must keep rejecting it so that no null reaches
// a print format.
constexpr std::array<const char*, 8> kDot11Names = {nullptr,  "11b",      "11g",     "11a",
                                                    "11n_HT", "11ac_VHT", "11ax_HE", "11be_EHT"};

// Slot 0 is a null placeholder here too, excluded by vela_csi_band_name.
constexpr std::array<const char*, 4> kBandNames = {nullptr, "2.4G", "5G", "6G"};

// Ordered from the highest bit down, because the first match wins: a mask of 0x30 is named 160MHz,
// not 80MHz.
constexpr std::array<std::pair<uint16_t, const char*>, 7> kBandwidthBits = {{
    {0x40, "320MHz"},
    {0x20, "160MHz"},
    {0x10, "80MHz"},
    {0x08, "40MHz"},
    {0x04, "20MHz"},
    {0x02, "10MHz"},
    {0x01, "5MHz"},
}};

// The codes have gaps, so the table is searched by code and not indexed.
constexpr std::array<std::pair<uint16_t, const char*>, 25> kErrorNames = {{
    {0, "NONE"},
    {1, "FAILURE"},
    {2, "WRONG_CHECKSUM"},
    {3, "ERROR_GENERIC"},
    {4, "ERROR_OTHER"},
    {10, "WRONG_CHANNEL"},
    {11, "WRONG_MODE"},
    {20, "TX_FAIL"},
    {21, "TX_NO_ACK"},
    {30, "NO_DATA_FEEDBACK"},
    {35, "NO_TX_FEEDBACK"},
    {36, "ERROR_POWERSAVING"},
    {100, "SUPPRESSED"},
    {101, "SUPPRESSED_PMQ"},
    {102, "SUPPRESSED_FLUSH"},
    {103, "SUPPRESSED_FRAG"},
    {104, "SUPPRESSED_TBTT"},
    {105, "SUPPRESSED_BADCH"},
    {106, "SUPPRESSED_EXPTIME"},
    {107, "SUPPRESSED_UF"},
    {108, "SUPPRESSED_ABSENT"},
    {109, "SUPPRESSED_PPS"},
    {110, "SUPPRESSED_NOKEY"},
    {111, "SUPPRESSED_DMA"},
    {112, "SUPPRESSED_TWT"},
}};

// The classes the statistics count bad records in, by ranges of the codes
// above; a nonzero code outside them is generic.
struct ErrorClassRange {
    // Both ends belong to the range.
    uint16_t first;
    uint16_t last;
    vela_csi_error_class error_class;
};
// The ranges do not overlap, so their order has no effect. Codes 1, 3, 4, 10 and 11 have names
// above but fall in no range and therefore count as generic.
constexpr std::array<ErrorClassRange, 5> kErrorClasses = {{
    {2, 2, vela_csi_error_class::checksum},
    {20, 21, vela_csi_error_class::no_ack},
    {100, 112, vela_csi_error_class::no_ack},
    {30, 35, vela_csi_error_class::read},
    {36, 36, vela_csi_error_class::power_save},
}};

// Indexed by type * 16 + subtype.
constexpr std::array<const char*, 64> kFrameNames = {
    // management
    "ASSOC_REQ", "ASSOC_RESP", "REASSOC_REQ", "REASSOC_RESP", "PROBE_REQ", "PROBE_RESP",
    "TIMING_ADVERTISE", "MANG_RESERVED1", "BEACON", "ATIM", "DISASSOC", "AUTH", "DEAUTH", "ACTION",
    "ACTION_NOACK", "MANG_RESERVED2",
    // control
    "CTL_RESERVED1", "CTL_RESERVED2", "TRIGGER", "TACK", "BF_RPT_POLL", "NDPA", "CTL_EXTENSION",
    "CTL_WRAPPER", "BLOCKACK_REQ", "BLOCKACK", "PS_POLL", "RTS", "CTS", "ACK", "CF_END",
    "CF_END_ACK",
    // data
    "DATA", "DATA_CF_ACK", "DATA_CF_POLL", "DATA_CF_ACK_POLL", "NULL", "CF_ACK", "CF_POLL",
    "CF_ACK_POLL", "QOS_DATA", "QOS_DATA_CF_ACK", "QOS_DATA_CF_POLL", "QOS_DATA_CF_ACK_POLL",
    "QOS_NULL", "Reserved", "QOS_CF_POLL", "QOS_CF_ACK_POLL",
    // type 3
    "Reserved", "Reserved", "Reserved", "Reserved", "Reserved", "Reserved", "Reserved", "Reserved",
    "Reserved", "Reserved", "Reserved", "Reserved", "Reserved", "Reserved", "Reserved", "Reserved"};

// Uses plain pointers because VELA_FIELD returns its value and a function cannot return an array.
// Single bytes need no alignment.
void print_mac_pair(const uint8_t* record) {
    const uint8_t* peer = record + offsetof(vela_csi_record, peer_mac);
    const uint8_t* bss = record + offsetof(vela_csi_record, bsscfg_mac);
    VELA_REPORT(
        "peer mac: %02x:%02x:%02x:%02x:%02x:%02x  bsscfg mac: %02x:%02x:%02x:%02x:%02x:%02x\n",
        peer[0], peer[1], peer[2], peer[3], peer[4], peer[5], bss[0], bss[1], bss[2], bss[3],
        bss[4], bss[5]);
}

// Elements are stored with the subcarrier running fastest, then the STS stream, then the RX
// stream. With 2 STS streams and 64 subcarriers, i=1, j=0, k=5 gives index (1 * 2 + 0) * 64 + 5 =
// 133.
void print_elements(const uint8_t* data, uint32_t available_words, uint32_t n_sts, uint32_t n_rx,
                    uint32_t n_sc, uint16_t features, uint32_t format_type) {
    for (uint32_t i = 0; i < n_rx; ++i) {
        for (uint32_t j = 0; j < n_sts; ++j) {
            for (uint32_t k = 0; k < n_sc; ++k) {
                const uint32_t index = (i * n_sts + j) * n_sc + k;
                // The index grows by one on each step, so the first one out of range ends the
                // whole walk.
                if (index >= available_words) {
                    return;  // the rest lies outside the record's data
                }
                const auto word = vela_load<uint32_t>(data + 4 * static_cast<std::size_t>(index));
                const vela_csi_element e = vela_csi_element_decode(word, format_type);
                // The exponent may be negative: real 3 with exp -2 becomes 0.75.
                const double scale = std::pow(2.0, e.exp);
                const double re = e.real * scale;
                const double im = e.imag * scale;
                const double magnitude = std::sqrt(re * re + im * im);
                double phase = 0;
                double scaled_phase = 0;
                // Keeps the division below away from zero; both phases print as 0 in that case.
                if (re != 0) {
                    phase = std::atan(im / re);
                    scaled_phase = phase / 6.283185307179586 * 180;
                }
                // Streams are printed counting from 1, STS before RX, while the index in brackets
                // counts from 0.
                VELA_REPORT(
                    "DATA[ %d ] = 0x%X  ( %d %d %d ) = ( %d + i * %d ) * (2^ %d ) = %lf + i * "
                    "%lf     %lf %lf %lf\n",
                    static_cast<int>(index), word, static_cast<int>(j + 1), static_cast<int>(i + 1),
                    vela_csi_subcarrier_number(k, n_sc, features), e.real, e.imag, e.exp, re, im,
                    magnitude, phase, scaled_phase);
            }
        }
    }
}

}  // namespace

const char* vela_csi_dot11_mode_name(uint32_t mode) {
    return (mode >= 1 && mode < kDot11Names.size()) ? kDot11Names[mode] : "UNKNOWN";
}

const char* vela_csi_band_name(uint32_t band) {
    return (band >= 1 && band < kBandNames.size()) ? kBandNames[band] : "UNKNOWN";
}

// Returns the name of the highest known bit that is set; a mask with none of them, including 0, is
// UNKNOWN.
const char* vela_csi_bw_name(uint32_t bandwidth_mask) {
    for (const auto& [bit, name] : kBandwidthBits) {
        if ((bandwidth_mask & bit) != 0) {
            return name;
        }
    }
    return "UNKNOWN";
}

// A code missing from the table gets the same text as code 0, so the number has to be shown beside
// the name to tell them apart, as the dump does.
const char* vela_csi_error_name(uint32_t error) {
    for (const auto& [code, name] : kErrorNames) {
        if (code == error) {
            return name;
        }
    }
    return "NONE";
}

// Zero is settled before the ranges are searched, since the fallback at the end would call it
// generic. For example, 35 gives read and 12 gives generic.
vela_csi_error_class vela_csi_error_class_of(uint32_t error) {
    if (error == 0) {
        return vela_csi_error_class::good;
    }
    for (const ErrorClassRange& range : kErrorClasses) {
        if (error >= range.first && error <= range.last) {
            return range.error_class;
        }
    }
    return vela_csi_error_class::generic;
}

// Bits 2..3 hold the type and bits 4..7 the subtype; the other bits are ignored. 0x88 gives type 2
// and subtype 8, so index 40, QOS_DATA. The largest possible index is 63, the last table entry.
const char* vela_csi_fc_name(uint32_t frame_control) {
    const uint32_t type = (frame_control >> 2) & 0x3;
    const uint32_t subtype = (frame_control >> 4) & 0xF;
    const uint32_t index = type * 16 + subtype;
    return index < kFrameNames.size() ? kFrameNames[index] : "UNKNOW";
}

// The top byte selects the kind of rate and the low byte is its value. 0x0200000C has value 12 and
// reads OFDM-6.0 Mbps; 0x05000307 has value 7 with bits 0x100 and 0x200 set and reads
// HE-MCS-7(LDPC)(STBC).
std::string vela_csi_rate_text(uint32_t rate) {
    const uint32_t type = rate >> 24;
    const uint32_t value = rate & 0xFF;
    // OFDM and legacy rates count in 500 kbit/s.
    const float mbps = static_cast<float>(value / 2.0);

    // The value is at most 255, so the longest text is Legacy-127.5 Mbps, 17 characters.
    char base[32];
    switch (type) {
        case 0x02:
            std::snprintf(base, sizeof base, "OFDM-%.1f Mbps", mbps);
            break;
        case 0x03:
            std::snprintf(base, sizeof base, "HT-MCS-%d", static_cast<int>(value));
            break;
        case 0x04:
            std::snprintf(base, sizeof base, "VHT-MCS-%d", static_cast<int>(value));
            break;
        case 0x05:
            std::snprintf(base, sizeof base, "HE-MCS-%d", static_cast<int>(value));
            break;
        case 0x06:
            std::snprintf(base, sizeof base, "EHT-MCS-%d", static_cast<int>(value));
            break;
        default:
            std::snprintf(base, sizeof base, "Legacy-%.1f Mbps", mbps);
            break;
    }
    // Flags live in bits 8..23 of the word; the guard interval is bits 12..13.
    constexpr std::array<const char*, 4> kGuard = {"", "(SGI-1)", "(SGI-2)", "(SGI-3)"};
    // All suffixes together add at most 30 characters to the base, so nothing is cut off.
    char text[96];
    std::snprintf(text, sizeof text, "%s%s%s%s%s%s", base, (rate & 0x100) ? "(LDPC)" : "",
                  (rate & 0x200) ? "(STBC)" : "", (rate & 0x400) ? "(TXBF)" : "",
                  (rate & 0x800) ? "(DCM)" : "", kGuard[(rate >> 12) & 0x3]);
    return text;
}

// The cast keeps the sum modulo 65536: 300 bytes of 0xFF add up to 76500, which gives 10964.
uint16_t vela_csi_checksum(const uint8_t* data, std::size_t length) {
    return static_cast<uint16_t>(vela_csi_byte_sum(data, length));
}

// Maps a storage position to a signed number, leaving out 0 when n_sc is even. With bit 0 of
// features set, positions run in ascending order: for 64 subcarriers, k=0 is -32, k=31 is -1 and
// k=32 is 1. n_sc must not be 0, since the other branch divides by it.
int32_t vela_csi_subcarrier_number(uint32_t k, uint32_t n_sc, uint16_t features) {
    const auto half = static_cast<int32_t>(n_sc / 2);
    const auto pos = static_cast<int32_t>(k);
    if ((features & 0x1) != 0) {
        return pos < half ? pos - half : pos - half + 1;
    }
    // Here the positive half is stored first. For 64 subcarriers, k=0 gives m=32 and number 1,
    // k=31 gives 32, k=32 gives m=0 and number -32, and k=63 gives -1.
    const auto m = static_cast<int32_t>((k + n_sc / 2) % n_sc);
    return pos < half ? m - half + 1 : m - half;
}

// Level 0 or below prints nothing, level 1 prints the header and the checksum result, and higher
// levels add the elements. An error found after the header has been printed does not take that
// output back.
int32_t vela_csi_parser_packet_dump(void* /*user_data*/, const uint8_t* r, int32_t length,
                                    int32_t level) {
    if (r == nullptr || length <= 0) {
        VELA_PRINT("***Error, invalid parameter!\n");
        return -1;
    }
    if (level <= 0) {
        return 0;
    }
    // The cast cannot wrap, because lengths of 0 and below have already been turned away. The
    // field reads below rely on the full 80 bytes.
    if (static_cast<uint32_t>(length) < kVelaHeaderSize) {
        VELA_PRINT("***Error, record of %d bytes is shorter than its header!\n", length);
        return -1;
    }

    // The record is const here and may not have passed through vela_csi_parser_packet_process, so
    // the default format is applied to a local copy.
    const uint8_t format_type = VELA_FIELD(r, format_type) == 0 ? 1 : VELA_FIELD(r, format_type);
    const uint16_t frame_control = VELA_FIELD(r, frame_control);
    const uint8_t trigger_mode = VELA_FIELD(r, trigger_mode);
    const uint8_t dot11_mode = VELA_FIELD(r, dot11_mode);
    const uint16_t error = VELA_FIELD(r, error);
    const uint16_t features = VELA_FIELD(r, features);
    const uint32_t n_sts = VELA_FIELD(r, sts_streams);
    const uint32_t n_rx = VELA_FIELD(r, rx_streams);
    const uint32_t n_sc = VELA_FIELD(r, subcarriers);
    const uint16_t data_bytes = VELA_FIELD(r, data_bytes);
    const uint16_t data_checksum = VELA_FIELD(r, data_checksum);
    const uint16_t header_len = VELA_FIELD(r, header_len);
    const uint32_t rate = VELA_FIELD(r, rate);
    const auto* rssi_ant = reinterpret_cast<const int8_t*>(r + offsetof(vela_csi_record, rssi_ant));

    VELA_REPORT("\n\n=====> New CSI record\n");
    VELA_REPORT("header_version:%d, global_id:%d, data_checksum:0x%04X, RX_time:%llu\n",
                VELA_FIELD(r, header_version), static_cast<int>(VELA_FIELD(r, global_id)),
                data_checksum, static_cast<unsigned long long>(VELA_FIELD(r, RX_time)));
    VELA_REPORT("format_type:%d, frame_control:0x%X, %s(type=%d, subtype=%d)\n", format_type,
                frame_control, vela_csi_fc_name(frame_control), (frame_control >> 2) & 0x3,
                (frame_control >> 4) & 0xF);
    // Only the low four bits decide between ACTIVE and PASSIVE; the number in brackets shows the
    // whole byte.
    VELA_REPORT("trigger_mode:%s(%d), dot11_mode:%s(%d), error:%s(%d), features:0x%X\n",
                (trigger_mode & 0x0F) != 0 ? "ACTIVE" : "PASSIVE", trigger_mode,
                vela_csi_dot11_mode_name(dot11_mode), dot11_mode, vela_csi_error_name(error), error,
                features);
    print_mac_pair(r);
    VELA_REPORT("chip_flag:0x%X, band:%s(0x%X), bandwidth:%s(0x%X), channel:%d\n",
                VELA_FIELD(r, chip_flag), vela_csi_band_name(VELA_FIELD(r, band)),
                VELA_FIELD(r, band), vela_csi_bw_name(VELA_FIELD(r, bandwidth)),
                VELA_FIELD(r, bandwidth), VELA_FIELD(r, channel));
    // The receive bandwidth and sideband are printed only together with a nonzero rate.
    if (rate != 0) {
        const std::string rate_text = vela_csi_rate_text(rate);
        VELA_REPORT("rx_bw:%s(0x%X), sideband:0x%X, rate: 0x%X  %s\n",
                    vela_csi_bw_name(VELA_FIELD(r, rx_bw)), VELA_FIELD(r, rx_bw),
                    VELA_FIELD(r, sideband), rate, rate_text.c_str());
    }
    VELA_REPORT("STS streams: %d, RX streams: %d, subcarriers: %d, rx_idx_mask:0x%X\n", n_sts, n_rx,
                n_sc, VELA_FIELD(r, rx_idx_mask));
    // data_length is a count of elements, not bytes: 64 subcarriers, 2 STS and 2 RX streams print
    // 256, which take 1024 bytes.
    VELA_REPORT("RSSI: %d, NOISE: %d, RSSI_ANT: %d %d %d %d,  data_length:%u data_bytes:%u\n",
                VELA_FIELD(r, rssi), VELA_FIELD(r, noise), rssi_ant[0], rssi_ant[1], rssi_ant[2],
                rssi_ant[3], n_sc * n_sts * n_rx, data_bytes);

    // Only the data that lie inside the record are read.
    const vela_csi_record_data data = vela_csi_record_data_of(r, static_cast<uint32_t>(length));
    if (data.bytes < data_bytes) {
        VELA_REPORT("*Warning, data run past the record: header_len=%u, data_bytes=%u, length=%d\n",
                    header_len, data_bytes, length);
    }

    // A stored checksum of 0 skips the comparison. Otherwise the sum covers the data bytes that
    // lie within the record.
    if (data_checksum != 0) {
        const uint16_t computed = vela_csi_checksum(data.data, data.bytes);
        VELA_REPORT("checksum=0x%04X  computed=0x%04X\n", data_checksum, computed);
        if (vela_csi_checksum_result_of(data_checksum, computed) ==
            vela_csi_checksum_result::mismatch) {
            VELA_REPORT("***Error, checksum mismatch!\n");
            return -2;
        }
    }
    // Placed after the checksum test, so a mismatch returns -2 even for a record that also carries
    // an error code.
    if (error != 0 || data_bytes == 0) {
        return 1;
    }
    if (level <= 1) {
        return 0;
    }
    // The division drops an incomplete last word, so each element read is a full 4 bytes.
    print_elements(data.data, data.bytes / 4, n_sts, n_rx, n_sc, features, format_type);
    return 0;
}
