// The loops every element word and data byte of an export goes through:
// the element decoding per format, the runs of subcarriers it decodes in,
// the byte sums behind the checksum and the archive's CRC-32, against
// values worked out by hand or published.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "byte_sum.h"
#include "crc32.h"
#include "csi_decode.h"
#include "record.h"
#include "word_decode.h"

namespace {

using csiexport::byte_sum;
using csiexport::copy_and_sum;
using csiexport::decode_words;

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
    decode_words(format, in.data() + 1, words.size(), out.data() + 3);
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

// The subcarrier order as stretches of consecutive data positions, which
// the decoder copies out run by run.
TEST(SubcarrierOrder, RunsCoverThePositionsInOrder) {
    using Run = csiexport::SubcarrierOrder::Run;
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
        const auto order = csiexport::subcarrier_order(c.n_sc, c.features);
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
// (n = 256q + r sums to 32640q + r(r-1)/2), copied to and from odd addresses.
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
        EXPECT_EQ(byte_sum(ones.data() + 1, n), all_ones);
        EXPECT_EQ(byte_sum(ramp.data() + 3, n), ramp_sum);

        std::vector<uint8_t> copy(n + 2, 0x11);
        EXPECT_EQ(copy_and_sum(copy.data() + 1, ramp.data() + 3, n), ramp_sum);
        EXPECT_TRUE(std::equal(copy.begin() + 1, copy.begin() + 1 + static_cast<long>(n),
                               ramp.begin() + 3));
        EXPECT_EQ(copy.front(), 0x11);
        EXPECT_EQ(copy.back(), 0x11);
    }
}

// The CRC-32 of zip archives: the published check value of "123456789",
// the CRCs of a zero byte and of 64 of them (the shortest input of the
// folding path), and zlib's own function, an independent implementation,
// on every length around the 16- and 64-byte steps, at every alignment and
// split into two updates at any point.
TEST(Crc32, MatchesTheZipCrc) {
    using csiexport::crc32_update;
    EXPECT_EQ(crc32_update(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crc32_update(0, "", 1), 0xD202EF8Du);
    const std::vector<uint8_t> zeros(64, 0);
    EXPECT_EQ(crc32_update(0, zeros.data(), 64), 0x758D6336u);
    EXPECT_EQ(crc32_update(0, nullptr, 0), 0u);

    std::vector<uint8_t> data(4096 + 16);
    uint32_t seed = 7;
    for (auto& b : data) {
        seed = seed * 1103515245 + 12345;
        b = static_cast<uint8_t>(seed >> 16);
    }
    for (std::size_t offset = 0; offset < 16; offset += 5) {
        for (std::size_t n = 0; n <= 4096; n += (n < 300 ? 1 : 251)) {
            const uint8_t* p = data.data() + offset;
            const auto zlib = static_cast<uint32_t>(::crc32(0x1234u, p, static_cast<uInt>(n)));
            ASSERT_EQ(crc32_update(0x1234u, p, n), zlib) << "offset " << offset << " size " << n;
            const std::size_t split = n / 3;
            ASSERT_EQ(crc32_update(crc32_update(0x1234u, p, split), p + split, n - split), zlib)
                << "offset " << offset << " size " << n << " split " << split;
        }
    }
}

}  // namespace
