/*
 * Checks how a CSI record is turned into text and numbers, against values worked out by hand. The
 * first tests cover the building blocks separately: names for coded fields, rate text, element
 * decoding, subcarrier numbering and the checksum. The later ones run the whole dump on records
 * built in memory and compare its printed text and its return value, using one fully populated
 * sample as the baseline and changing a field at a time. The last test gives the dump records
 * whose header promises more than the bytes hold.
 */
#include "record.h"

#include <gtest/gtest.h>

#include "fixture.h"

using vela_test::console_of;
using vela_test::RecordBytes;

// The tables take known codes, codes just outside the known ones and gaps between them. The
// fallback differs per table: UNKNOWN for mode, band and bandwidth, NONE for errors, Reserved for
// frame control.
TEST(RecordNames, CodedFieldsAndTheirDefaults) {
    struct Case {
        const char* (*fn)(uint32_t);
        uint32_t code;
        const char* name;
    };
    const Case cases[] = {
        {vela_csi_dot11_mode_name, 1, "11b"},
        {vela_csi_dot11_mode_name, 7, "11be_EHT"},
        {vela_csi_dot11_mode_name, 0, "UNKNOWN"},
        {vela_csi_dot11_mode_name, 8, "UNKNOWN"},
        {vela_csi_band_name, 1, "2.4G"},
        {vela_csi_band_name, 3, "6G"},
        {vela_csi_band_name, 4, "UNKNOWN"},
        {vela_csi_bw_name, 0x0C, "40MHz"},
        {vela_csi_bw_name, 0x41, "320MHz"},
        {vela_csi_bw_name, 0x01, "5MHz"},
        {vela_csi_bw_name, 0x80, "UNKNOWN"},
        {vela_csi_bw_name, 0, "UNKNOWN"},
        {vela_csi_error_name, 0, "NONE"},
        {vela_csi_error_name, 2, "WRONG_CHECKSUM"},
        {vela_csi_error_name, 36, "ERROR_POWERSAVING"},
        {vela_csi_error_name, 112, "SUPPRESSED_TWT"},
        {vela_csi_error_name, 5, "NONE"},
        {vela_csi_error_name, 113, "NONE"},
        {vela_csi_fc_name, 0x0080, "BEACON"},
        {vela_csi_fc_name, 0x00D4, "ACK"},
        {vela_csi_fc_name, 0x0088, "QOS_DATA"},
        {vela_csi_fc_name, 0x00C8, "QOS_NULL"},
        {vela_csi_fc_name, 0x0000, "ASSOC_REQ"},
        {vela_csi_fc_name, 0x00FC, "Reserved"},
        {vela_csi_fc_name, 0x0054, "NDPA"},
        {vela_csi_fc_name, 0xFF08, "DATA"},
    };
    // Frame control names depend on the low byte alone: bits 2 and 3 are the type and bits 4 to 7
    // the subtype. 0x00D4 is type 1, subtype 13, an ACK, and 0xFF08 still reads as DATA.
    for (const Case& c : cases) {
        EXPECT_STREQ(c.fn(c.code), c.name) << "code " << c.code;
    }
}

// The top byte picks the rate family, and a value without a family, such as 7, reads as Legacy.
// The low byte is the MCS index, or for Legacy and OFDM the speed in steps of 0.5 Mbps: 0x18 is
// 24, so 12.0. Bits 0x300 add LDPC and STBC, 0xC00 add TXBF and DCM, and bits 12 and 13 hold the
// SGI number, left out when 0.
TEST(RecordRate, TextOfEveryTypeAndFlag) {
    const std::pair<uint32_t, const char*> cases[] = {
        {0x05000307, "HE-MCS-7(LDPC)(STBC)"},
        {0x02000018, "OFDM-12.0 Mbps"},
        {0x0200000B, "OFDM-5.5 Mbps"},
        {0x00001002, "Legacy-1.0 Mbps(SGI-1)"},
        {0x07000003, "Legacy-1.5 Mbps"},
        {0x03000C05, "HT-MCS-5(TXBF)(DCM)"},
        {0x04003009, "VHT-MCS-9(SGI-3)"},
        {0x0600200D, "EHT-MCS-13(SGI-2)"},
        {0x05003F0B, "HE-MCS-11(LDPC)(STBC)(TXBF)(DCM)(SGI-3)"},
    };
    for (const auto& [word, text] : cases) {
        EXPECT_EQ(vela_csi_rate_text(word), text) << std::hex << word;
    }
}

// Formats 1, 2 and 5 store a sign bit next to a magnitude and a two's-complement exponent; formats
// 3 and 4 have no exponent field, so it decodes as 0. Format 0 is read as format 1, and a format
// without an encoding gives zeros.
TEST(RecordElement, FiveEncodings) {
    struct Case {
        uint32_t word;
        uint32_t format;
        vela_csi_element expected;
    };
    const Case cases[] = {
        // format 1: bit 22 sign, 5 in 14..21, exponent 31 = -1
        {(1u << 22) | (5u << 14) | 31u, 1, {-5, 0, -1}},
        {(1u << 22) | (5u << 14) | 31u, 0, {-5, 0, -1}},
        {(3u << 14) | (1u << 13) | (200u << 5) | 15u, 1, {3, -200, 15}},
        // format 2: 11-bit magnitudes, 6-bit exponent 0x3E = -2
        {(1000u << 18) | (1u << 17) | (3u << 6) | 0x3Eu, 2, {1000, -3, -2}},
        {(1u << 29) | (2047u << 18) | (2047u << 6) | 0x1Fu, 2, {-2047, 2047, 31}},
        // format 3: two 13-bit two's-complement numbers
        {(0x1FFFu << 13) | 0x0FFFu, 3, {-1, 4095, 0}},
        {(0x1000u << 13) | 0x1000u, 3, {-4096, -4096, 0}},
        // format 4: two 14-bit two's-complement numbers
        {(0x2000u << 14) | 0x1FFFu, 4, {-8192, 8191, 0}},
        // format 5: 9-bit magnitudes, signs at 24 and 14
        {(1u << 24) | (300u << 15) | (511u << 5) | 15u, 5, {-300, 511, 15}},
        {(1u << 14) | (7u << 5) | 0x10u, 5, {0, -7, -16}},
        {0xFFFFFFFF, 6, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        const vela_csi_element e = vela_csi_element_decode(c.word, c.format);
        EXPECT_EQ(e.real, c.expected.real) << std::hex << c.word << " f" << c.format;
        EXPECT_EQ(e.imag, c.expected.imag) << std::hex << c.word << " f" << c.format;
        EXPECT_EQ(e.exp, c.expected.exp) << std::hex << c.word << " f" << c.format;
    }
}

// There is no subcarrier 0, so the numbers jump from -1 to 1. In ascending order position k of n
// is k - n/2, plus one from the middle on: 255 of 256 gives 127 + 1 = 128. In the shifted order
// the first half is k + 1 and the second k - n: 128 gives -128.
TEST(RecordSubcarrier, BothOrders) {
    const int32_t ascending[] = {-2, -1, 1, 2};  // features bit 0 set
    const int32_t shifted[] = {1, 2, -2, -1};    // features bit 0 clear
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(vela_csi_subcarrier_number(k, 4, 0x1), ascending[k]) << k;
        EXPECT_EQ(vela_csi_subcarrier_number(k, 4, 0x0), shifted[k]) << k;
    }
    EXPECT_EQ(vela_csi_subcarrier_number(0, 256, 0x1), -128);
    EXPECT_EQ(vela_csi_subcarrier_number(255, 256, 0x1), 128);
    EXPECT_EQ(vela_csi_subcarrier_number(127, 256, 0x0), 128);
    EXPECT_EQ(vela_csi_subcarrier_number(128, 256, 0x0), -128);
}

TEST(RecordChecksum, SixteenBitWrappingSum) {
    std::vector<uint8_t> bytes(300, 0xFF);  // 300 * 255 = 76500 = 0x12AD4
    // Only the low 16 bits of the sum are kept: 76500 - 65536 = 10964 = 0x2AD4.
    EXPECT_EQ(vela_csi_checksum(bytes.data(), bytes.size()), 0x2AD4);
    EXPECT_EQ(vela_csi_checksum(bytes.data(), 0), 0);
}

namespace {

// One fully populated record: 1 x 1 x 2 elements in format 1.
RecordBytes sample_record() {
    // In format 1 the first word is -5 with exponent -1, so -2.5, and the second is 3 + 4i with
    // exponent 1, so 6 + 8i with magnitude 10. The receive time set below needs more than 32 bits,
    // which would show a truncated field.
    RecordBytes r({0x0041401F, 0x0000C081});
    r.put8(4, 1)           // header_version
        .put8(5, 0)        // format_type 0 reads as 1
        .put16(6, 0x0080)  // beacon
        .global_id(258)
        .trigger_mode(0x02)
        .put8(15, 6)  // 11ax_HE
        .rx_time(123456789012ull)
        .put16(26, 0x1)  // features: ascending subcarriers
        .peer({0x00, 0x11, 0x22, 0xaa, 0xbb, 0xcc});
    // Fills the bsscfg address at offsets 34 to 39, giving 02:00:00:00:00:01.
    for (int i = 0; i < 6; ++i) {
        r.put8(34 + i, i == 0 ? 0x02 : (i == 5 ? 0x01 : 0x00));
    }
    // Signal levels are signed bytes, so -45 is stored as 0xD3. The four antenna levels share one
    // word, lowest byte first: 0xD4 is -44, 0xD2 is -46, 0x80 is -128 and 0x00 is 0. The checksum
    // covers the data bytes alone, so header fields can be changed without updating it.
    r.shape(1, 1, 2)
        .put16(44, 0x4345)  // chip_flag
        .put8(46, 2)        // 5G
        .put8(47, 1)        // sideband
        .put16(48, 0x0C)    // 40 MHz
        .put16(50, 36)
        .put32(52, 0x05000307)
        .put8(56, 0x04)
        .put8(57, 0x3)
        .put8(58, static_cast<uint8_t>(-45))
        .put8(59, static_cast<uint8_t>(-92))
        .put32(60, 0x0080D2D4)  // -44 -46 -128 0
        .checksum(0x01E1);      // 1F+40+41+00 + 81+C0+00+00
    return r;
}

// The header part shared by dump levels 1 and 2. It shows format_type 1 although the record stores
// 0, and data_length counts elements while data_bytes counts bytes, hence 2 and 8.
const char* const kSampleHeader =
    "\n\n=====> New CSI record\n"
    "header_version:1, global_id:258, data_checksum:0x01E1, RX_time:123456789012\n"
    "format_type:1, frame_control:0x80, BEACON(type=0, subtype=8)\n"
    "trigger_mode:ACTIVE(2), dot11_mode:11ax_HE(6), error:NONE(0), features:0x1\n"
    "peer mac: 00:11:22:aa:bb:cc  bsscfg mac: 02:00:00:00:00:01\n"
    "chip_flag:0x4345, band:5G(0x2), bandwidth:40MHz(0xC), channel:36\n"
    "rx_bw:20MHz(0x4), sideband:0x1, rate: 0x5000307  HE-MCS-7(LDPC)(STBC)\n"
    "STS streams: 1, RX streams: 1, subcarriers: 2, rx_idx_mask:0x3\n"
    "RSSI: -45, NOISE: -92, RSSI_ANT: -44 -46 -128 0,  data_length:2 data_bytes:8\n"
    "checksum=0x01E1  computed=0x01E1\n";

// Returns the dump's status and puts its printed text into out, replacing what was there, so one
// string can serve several calls.
int32_t dump(const RecordBytes& r, int32_t level, std::string* out) {
    int32_t result = 0;
    *out = console_of(
        [&] { result = vela_csi_parser_packet_dump(nullptr, r.data(), r.size(), level); });
    return result;
}

}  // namespace

// The level changes only what is printed: header and elements at 2, the header at 1, nothing at 0.
// The status is 0 each time.
TEST(RecordDump, FullRecordAtEveryLevel) {
    const RecordBytes r = sample_record();
    std::string out;
    EXPECT_EQ(dump(r, 2, &out), 0);
    EXPECT_EQ(out, std::string(kSampleHeader) +
                       "DATA[ 0 ] = 0x41401F  ( 1 1 -1 ) = ( -5 + i * 0 ) * (2^ -1 ) = -2.500000 + "
                       "i * 0.000000     2.500000 -0.000000 -0.000000\n"
                       "DATA[ 1 ] = 0xC081  ( 1 1 1 ) = ( 3 + i * 4 ) * (2^ 1 ) = 6.000000 + i * "
                       "8.000000     10.000000 0.927295 26.565051\n");
    EXPECT_EQ(dump(r, 1, &out), 0);
    EXPECT_EQ(out, kSampleHeader);
    EXPECT_EQ(dump(r, 0, &out), 0);
    EXPECT_EQ(out, "");
}

// The status tells the cases apart: -2 for a checksum mismatch, 1 for a record that reports an
// error or has no data, -1 for invalid arguments and 0 otherwise. Elements of a mismatched or
// failed record are not printed.
TEST(RecordDump, ResultsOfChecksumErrorAndEmptyRecords) {
    std::string out;
    RecordBytes mismatch = sample_record();
    mismatch.checksum(0x01E2);
    EXPECT_EQ(dump(mismatch, 2, &out), -2);
    EXPECT_NE(out.find("checksum=0x01E2  computed=0x01E1\n***Error, checksum mismatch!\n"),
              std::string::npos);
    EXPECT_EQ(out.find("DATA["), std::string::npos);

    RecordBytes unchecked = sample_record();
    // A stored checksum of 0 means that there is none, so the comparison and its output line are
    // left out.
    unchecked.checksum(0);
    EXPECT_EQ(dump(unchecked, 2, &out), 0);
    EXPECT_EQ(out.find("checksum="), std::string::npos);

    RecordBytes failed = sample_record();
    // The checksum is cleared as well, so the status of 1 can come only from the error field.
    failed.checksum(0).error(2);
    EXPECT_EQ(dump(failed, 2, &out), 1);
    EXPECT_NE(out.find("error:WRONG_CHECKSUM(2)"), std::string::npos);
    EXPECT_EQ(out.find("DATA["), std::string::npos);

    RecordBytes empty;
    EXPECT_EQ(dump(empty, 2, &out), 1);
    EXPECT_NE(out.find("data_length:0 data_bytes:0\n"), std::string::npos);
    EXPECT_EQ(out.find("rate:"), std::string::npos) << "no rate line for rate 0";

    out = console_of([] { EXPECT_EQ(vela_csi_parser_packet_dump(nullptr, nullptr, 100, 2), -1); });
    EXPECT_EQ(out, "[T] vela_csi_parser_packet_dump(L): ***Error, invalid parameter!\n");
}

TEST(RecordDump, ElementOrderIsChainsThenStreamsThenSubcarriers) {
    // The words count up from 1, so each printed value tells which position in the data it was
    // read from.
    RecordBytes r({0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7, 0x8});
    r.shape(2, 2, 2);
    std::string out;
    ASSERT_EQ(dump(r, 2, &out), 0);
    // The regex picks index, word, stream, chain and subcarrier out of each line. One digit per
    // field is enough, since nothing in this 2 x 2 x 2 record goes above 8.
    const std::regex element(R"(DATA\[ (\d) \] = 0x(\d)  \( (\d) (\d) (-?\d) \))");
    std::string order;
    for (std::sregex_iterator it(out.begin(), out.end(), element), end; it != end; ++it) {
        order += (*it)[1].str() + (*it)[2].str() + (*it)[3].str() + (*it)[4].str() +
                 (*it)[5].str() + " ";
    }
    // index, word, stream, chain, subcarrier (features 0: +1 then -1)
    EXPECT_EQ(order, "01111 1211-1 23211 3421-1 45121 5612-1 67221 7822-1 ");
}

TEST(RecordDump, NeverReadsOutsideTheRecord) {
    std::string out;
    // More elements announced than data words present: only the present ones.
    RecordBytes short_data({0x1, 0x2});
    // 2 x 2 x 1 announces 4 elements but only 2 words exist. The dump stops after the second and
    // still returns 0.
    short_data.shape(2, 2, 1);
    EXPECT_EQ(dump(short_data, 2, &out), 0);
    EXPECT_NE(out.find("DATA[ 1 ]"), std::string::npos);
    EXPECT_EQ(out.find("DATA[ 2 ]"), std::string::npos);

    // Data announced beyond the record's length (a record cut short).
    RecordBytes cut({0x1, 0x2, 0x3, 0x4});
    cut.shape(1, 1, 4);
    // Dropping 8 of the 96 bytes leaves 88, so 2 of the 4 announced words remain. The header still
    // says 16 data bytes, and the length argument is what limits the reading.
    std::vector<uint8_t> bytes(cut.bytes().begin(), cut.bytes().end() - 8);
    out = console_of([&] {
        EXPECT_EQ(vela_csi_parser_packet_dump(nullptr, bytes.data(),
                                              static_cast<int32_t>(bytes.size()), 2),
                  0);
    });
    EXPECT_NE(
        out.find("*Warning, data run past the record: header_len=80, data_bytes=16, length=88\n"),
        std::string::npos);
    EXPECT_NE(out.find("DATA[ 1 ]"), std::string::npos);
    EXPECT_EQ(out.find("DATA[ 2 ]"), std::string::npos);

    // A header_len pointing past the end: nothing of the data is read.
    RecordBytes far({0x1});
    // Offset 12 holds header_len. The data word's bytes add up to 1, so the stored checksum would
    // match if they were read; the computed 0 and the mismatch show that they were not.
    far.shape(1, 1, 1).put16(12, 4000).checksum(0x1);
    EXPECT_EQ(dump(far, 2, &out), -2);
    EXPECT_NE(out.find("checksum=0x0001  computed=0x0000\n"), std::string::npos);

    // Shorter than a header.
    std::vector<uint8_t> stub(40, 0);
    // 40 bytes cannot hold the 80-byte header, so the record is refused with -1, the same status
    // as a null pointer gets.
    out = console_of(
        [&] { EXPECT_EQ(vela_csi_parser_packet_dump(nullptr, stub.data(), 40, 2), -1); });
}
