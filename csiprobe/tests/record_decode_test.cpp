// The record module's loops that every element word and data byte of a
// dump, a replay and an export go through: the element decoding per format,
// the subcarrier order and the runs it is decoded in, the byte sums behind
// the checksum, and the data bytes a record's checksum covers, against values
// worked out by hand.
#include "record_decode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"
#include "record.h"
#include "record_sum.h"
#include "record_words.h"

namespace {

struct Element {
    int real;
    int imag;
    int exp;
};

// Words put together from each format's documented bit fields.
uint32_t sign_magnitude(int v, unsigned shift, unsigned bits) {
    const uint32_t magnitude = static_cast<uint32_t>(std::abs(v));
    return (magnitude << shift) | (v < 0 ? 1u << (shift + bits) : 0u);
}
uint32_t twos(int v, unsigned shift, unsigned bits) {
    return (static_cast<uint32_t>(v) & ((1u << bits) - 1)) << shift;
}
uint32_t encode(uint8_t format, const Element& e) {
    switch (format) {
        case 1:
            return sign_magnitude(e.real, 14, 8) | sign_magnitude(e.imag, 5, 8) | twos(e.exp, 0, 5);
        case 2:
            return sign_magnitude(e.real, 18, 11) | sign_magnitude(e.imag, 6, 11) |
                   twos(e.exp, 0, 6);
        case 3:
            return twos(e.real, 13, 13) | twos(e.imag, 0, 13);
        case 4:
            return twos(e.real, 14, 14) | twos(e.imag, 0, 14);
        default:  // 5
            return sign_magnitude(e.real, 15, 9) | sign_magnitude(e.imag, 5, 9) | twos(e.exp, 0, 5);
    }
}

std::vector<uint8_t> word_bytes(const std::vector<uint32_t>& words) {
    std::vector<uint8_t> b(4 * words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        for (int k = 0; k < 4; ++k) {
            b[4 * i + k] = static_cast<uint8_t>(words[i] >> (8 * k));
        }
    }
    return b;
}

// Decodes `words` at an odd offset of both the input and the output (as the
// record store and an archive's buffer give them) and returns the values.
std::vector<std::complex<float>> decode_unaligned(uint8_t format,
                                                  const std::vector<uint32_t>& words) {
    std::vector<uint8_t> in(1 + 4 * words.size());
    const auto b = word_bytes(words);
    std::copy(b.begin(), b.end(), in.begin() + 1);
    std::vector<uint8_t> out(3 + 8 * words.size() + 5, 0xEE);
    vela_csi_decode_words(format, in.data() + 1, words.size(), out.data() + 3);
    EXPECT_EQ(out[2], 0xEE) << "written before the output";
    EXPECT_EQ(out[3 + 8 * words.size()], 0xEE) << "written past the output";
    std::vector<std::complex<float>> values(words.size());
    std::memcpy(values.data(), out.data() + 3, 8 * words.size());
    return values;
}

// Each format's extremes: largest magnitudes of both signs, a sign bit on a
// zero magnitude, the smallest and largest exponents. Bits above a format's
// fields are set in every other word and must not matter. 37 words, so the
// loops run their vector part and their remainder.
TEST(DecodeWords, EveryFormatDecodesItsFieldsExactly) {
    struct Case {
        uint8_t format;   // of the words
        uint8_t as;       // format_type given to the decoder
        uint32_t unused;  // bits outside the format's fields
        std::vector<Element> elements;
    };
    const std::vector<Case> cases = {
        {1, 1, 0xFF800000u, {{255, -255, -16}, {-1, 0, 15}, {0, 7, 0}, {-128, 100, -1}}},
        {1, 0, 0xFF800000u, {{-5, 3, -1}, {200, -7, 3}}},  // format 0 reads as format 1
        {2, 2, 0xC0000000u, {{2047, -2047, -32}, {-1, 2047, 31}, {1500, -1000, 0}, {0, -1, 5}}},
        {3, 3, 0xFC000000u, {{-4096, 4095, 0}, {1, -1, 0}, {0, 0, 0}, {-1, -4096, 0}}},
        {4, 4, 0xF0000000u, {{8191, -8192, 0}, {-3, 0, 0}, {-8192, 8191, 0}, {1, 1, 0}}},
        {5, 5, 0xFE000000u, {{511, -256, -16}, {-300, 5, 2}, {-511, 511, 15}, {0, -1, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("format " + std::to_string(c.format) + " as " + std::to_string(c.as));
        std::vector<uint32_t> words;
        std::vector<std::complex<float>> expected;
        for (std::size_t i = 0; i < 37; ++i) {
            const Element& e = c.elements[i % c.elements.size()];
            words.push_back(encode(c.format, e) | (i % 2 == 1 ? c.unused : 0u));
            expected.emplace_back(std::ldexp(static_cast<float>(e.real), e.exp),
                                  std::ldexp(static_cast<float>(e.imag), e.exp));
        }
        EXPECT_EQ(decode_unaligned(c.as, words), expected);
    }
    // A sign bit on a zero magnitude is a plain zero, not a negative one.
    const auto zero = decode_unaligned(1, {(1u << 22) | (1u << 13)});
    EXPECT_FALSE(std::signbit(zero[0].real()));
    EXPECT_FALSE(std::signbit(zero[0].imag()));
}

// A format without an encoding gives zeros, whatever the output held.
TEST(DecodeWords, UnknownFormatsGiveZeros) {
    for (uint8_t format : {6, 7, 255}) {
        const auto values = decode_unaligned(format, std::vector<uint32_t>(9, 0xFFFFFFFFu));
        EXPECT_EQ(values, std::vector<std::complex<float>>(9)) << int{format};
    }
}

// The same numbers as the record dump's decoding of each word, for words
// with every field at and around its limits and any bits in between.
TEST(DecodeWords, AgreesWithTheDumpsDecoding) {
    std::vector<uint32_t> words;
    for (unsigned bit = 0; bit < 32; ++bit) {
        words.push_back(1u << bit);
        words.push_back(~(1u << bit));
        words.push_back((1u << bit) - 1);
    }
    uint32_t seed = 2463534242u;
    for (int i = 0; i < 4000; ++i) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        words.push_back(seed);
    }
    for (uint8_t format = 0; format <= 6; ++format) {
        const auto values = decode_unaligned(format, words);
        for (std::size_t i = 0; i < words.size(); ++i) {
            const vela_csi_element e = vela_csi_element_decode(words[i], format);
            const std::complex<float> dump(static_cast<float>(e.real * std::pow(2.0, e.exp)),
                                           static_cast<float>(e.imag * std::pow(2.0, e.exp)));
            ASSERT_EQ(values[i], dump)
                << "format " << int{format} << " word 0x" << std::hex << words[i];
        }
    }
}

// The dump numbers the subcarriers of either order; the order sorts them.
TEST(SubcarrierOrder, SortsTheDumpsNumbers) {
    struct Case {
        uint32_t n_sc;
        uint16_t features;
        std::vector<int16_t> numbers;
        std::vector<uint32_t> positions;
        bool identity;
    };
    const std::vector<Case> cases = {
        {4, 0, {-2, -1, 1, 2}, {2, 3, 0, 1}, false},  // data numbered +1 +2 -2 -1
        {4, 1, {-2, -1, 1, 2}, {0, 1, 2, 3}, true},   // data numbered -2 -1 +1 +2
        {3, 1, {-1, 1, 2}, {0, 1, 2}, true},
        {3, 0, {-1, 1, 1}, {2, 0, 1}, false},  // data numbered +1 +1 -1
        {0, 0, {}, {}, true},
    };
    for (const Case& c : cases) {
        const auto order = vela_csi_subcarrier_order_of(c.n_sc, c.features);
        EXPECT_EQ(order.numbers, c.numbers) << c.n_sc << "/" << c.features;
        EXPECT_EQ(order.positions, c.positions) << c.n_sc << "/" << c.features;
        EXPECT_EQ(order.identity, c.identity) << c.n_sc << "/" << c.features;
    }
}

// The subcarrier order as stretches of consecutive data positions, which
// the decoder copies out run by run.
TEST(SubcarrierOrder, RunsCoverThePositionsInOrder) {
    using Run = vela_csi_subcarrier_order::Run;
    struct Case {
        uint32_t n_sc;
        uint16_t features;
        std::vector<Run> runs;  // t, k, count
    };
    const std::vector<Case> cases = {
        {4, 0, {{0, 2, 2}, {2, 0, 2}}},  // data numbered +1 +2 -2 -1
        {4, 1, {{0, 0, 4}}},             // already ascending
        {3, 0, {{0, 2, 1}, {1, 0, 2}}},  // data numbered +1 +1 -1
        {5, 0, {{0, 3, 2}, {2, 0, 3}}},  // data numbered +1 +2 +2 -2 -1
        {256, 0, {{0, 128, 128}, {128, 0, 128}}},
        {0, 0, {}},
    };
    for (const Case& c : cases) {
        const auto order = vela_csi_subcarrier_order_of(c.n_sc, c.features);
        ASSERT_EQ(order.runs.size(), c.runs.size()) << c.n_sc << "/" << c.features;
        for (std::size_t i = 0; i < c.runs.size(); ++i) {
            EXPECT_EQ(order.runs[i].t, c.runs[i].t) << c.n_sc << "/" << c.features << " run " << i;
            EXPECT_EQ(order.runs[i].k, c.runs[i].k) << c.n_sc << "/" << c.features << " run " << i;
            EXPECT_EQ(order.runs[i].count, c.runs[i].count)
                << c.n_sc << "/" << c.features << " run " << i;
        }
    }
}

// Sums of every length around the 8-byte steps and the 1 KiB batches, of
// bytes all 0xFF (the most each batch can hold) and of a ramp 0, 1, 2, ...
// (n = 256q + r sums to 32640q + r(r-1)/2), copied to and from odd addresses;
// the record checksum is their low half.
TEST(ByteSum, SumsAndCopiesEveryLength) {
    for (std::size_t n : {0, 1, 7, 8, 9, 15, 1023, 1024, 1025, 1031, 3000, 70001}) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> ones(n + 1, 0xFF);
        std::vector<uint8_t> ramp(n + 3);
        for (std::size_t i = 0; i < n; ++i) {
            ramp[i + 3] = static_cast<uint8_t>(i);
        }
        const uint32_t all_ones = static_cast<uint32_t>(255 * n);
        const std::size_t q = n / 256;
        const std::size_t r = n % 256;
        const uint32_t ramp_sum = static_cast<uint32_t>(32640 * q + r * (r - (r > 0 ? 1 : 0)) / 2);
        EXPECT_EQ(vela_csi_byte_sum(ones.data() + 1, n), all_ones);
        EXPECT_EQ(vela_csi_byte_sum(ramp.data() + 3, n), ramp_sum);
        EXPECT_EQ(vela_csi_checksum(ones.data() + 1, n), static_cast<uint16_t>(all_ones));
        EXPECT_EQ(vela_csi_checksum(ramp.data() + 3, n), static_cast<uint16_t>(ramp_sum));

        std::vector<uint8_t> copy(n + 2, 0x11);
        EXPECT_EQ(vela_csi_copy_and_sum(copy.data() + 1, ramp.data() + 3, n), ramp_sum);
        EXPECT_TRUE(std::equal(copy.begin() + 1, copy.begin() + 1 + static_cast<long>(n),
                               ramp.begin() + 3));
        EXPECT_EQ(copy.front(), 0x11);
        EXPECT_EQ(copy.back(), 0x11);
    }
}

// The bytes a record's checksum covers, which the dump checks and an export
// files: data_bytes at header_len, cut at the record's end, none when
// header_len points past it. The dump's computed sum and verdict are those
// of exactly these bytes.
TEST(RecordData, TheBytesAtHeaderLenThatLieInsideTheRecord) {
    struct Case {
        uint16_t header_len;
        uint16_t data_bytes;
        uint32_t length;  // of the record given
        int32_t offset;   // where its data start, -1 for none
        uint32_t bytes;   // how many of them lie inside
    };
    const Case cases[] = {
        {80, 16, 96, 80, 16},  // the usual record
        {80, 16, 88, 80, 8},   // cut short
        {84, 16, 96, 84, 12},  // a longer header: the data move on and lose their end
        {40, 16, 96, 40, 16},  // a shorter one: the data lie in the header
        {0, 16, 96, 0, 16},    {80, 0, 96, 80, 0},
        {96, 16, 96, -1, 0},  // header_len at the end or past it: nothing is read
        {4000, 16, 96, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("header_len " + std::to_string(c.header_len) + " data_bytes " +
                     std::to_string(c.data_bytes) + " length " + std::to_string(c.length));
        vela_test::RecordBytes r({0x04030201, 0x08070605, 0x0C0B0A09, 0x100F0E0D});
        r.put16(12, c.header_len).put16(76, c.data_bytes);
        std::vector<uint8_t> record(r.bytes().begin(), r.bytes().begin() + c.length);

        const vela_csi_record_data data = vela_csi_record_data_of(record.data(), c.length);
        EXPECT_EQ(data.data, c.offset < 0 ? nullptr : record.data() + c.offset);
        ASSERT_EQ(data.bytes, c.bytes);
        uint32_t sum = 0;
        for (uint32_t i = 0; i < c.bytes; ++i) {
            sum += record[c.offset + i];
        }

        for (const uint16_t expected :
             {static_cast<uint16_t>(sum + 1), static_cast<uint16_t>(sum)}) {
            if (expected == 0) {
                continue;  // no checksum: nothing to compare
            }
            record[78] = static_cast<uint8_t>(expected);
            record[79] = static_cast<uint8_t>(expected >> 8);
            int32_t status = 0;
            const std::string out = vela_test::console_of([&] {
                status = vela_csi_parser_packet_dump(nullptr, record.data(),
                                                     static_cast<int32_t>(c.length), 1);
            });
            char line[64];
            std::snprintf(line, sizeof line, "checksum=0x%04X  computed=0x%04X\n", expected,
                          static_cast<uint16_t>(sum));
            EXPECT_NE(out.find(line), std::string::npos) << out;
            const vela_csi_checksum_result verdict = vela_csi_checksum_result_of(expected, sum);
            EXPECT_EQ(verdict, expected == static_cast<uint16_t>(sum)
                                   ? vela_csi_checksum_result::match
                                   : vela_csi_checksum_result::mismatch);
            EXPECT_EQ(status == -2, verdict == vela_csi_checksum_result::mismatch);
        }
    }
    EXPECT_EQ(vela_csi_checksum_result_of(0, 5), vela_csi_checksum_result::absent);
}

}  // namespace
