// SHA-1 against the FIPS 180 examples and NIST test vectors, on every block
// function this CPU can run.
#include "sha1.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace provtool {
namespace {

// Writes two lower-case digits per byte, zero-padded (0x0a gives "0a"), so the result can be
// compared as text with the digests in the table.
std::string hex(const uint8_t* bytes, std::size_t n) {
    std::string out;
    // Two digits and the terminating NUL that snprintf writes.
    char two[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        out += two;
    }
    return out;
}

// Reads digits in pairs, so "195a" gives the bytes 0x19 and 0x5a. A last digit without a partner
// is dropped, and stoul throws if a pair doesn't start with a hex digit.
std::vector<uint8_t> from_hex(const std::string& text) {
    std::vector<uint8_t> out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// The digest is 40 lower-case hex digits, the form hex() returns; a capital letter here would fail
// the comparison.
struct Vector {
    const char* name;
    std::vector<uint8_t> message;
    const char* digest;
};

std::vector<uint8_t> text(const std::string& s) {
    return {s.begin(), s.end()};
}

const std::vector<Vector>& vectors() {
    // Built once, on the first call, so the million-byte message isn't rebuilt for each test.
    static const std::vector<Vector> table = {
        {"empty", {}, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", text("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"448-bit", text("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"896-bit",
         text("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmn"
              "op"
              "qrlmnopqrsmnopqrstnopqrstu"),
         "a49b2446a02c645bf419f995b67091253a04a259"},
        {"million-a", std::vector<uint8_t>(1000000, 'a'),
         "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {"fox", text("The quick brown fox jumps over the lazy dog"),
         "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
        // Byte-oriented short messages of the NIST validation suite.
        {"nist-8", from_hex("36"), "c1dfd96eea8cc2b62785275bca38ac261256e278"},
        {"nist-16", from_hex("195a"), "0a1c2d555bbe431ad6288af5a54f93e0449c9232"},
        {"nist-24", from_hex("df4bd2"), "bf36ed5d74727dfd5d7854ec6b1d49468d8ee8aa"},
    };
    return table;
}

class Sha1Path : public testing::TestWithParam<Sha1Impl> {
  protected:
    // A skip in SetUp keeps the test body from running, so digest_of() is reached only with a path
    // this CPU has.
    void SetUp() override {
        if (!sha1_impl_available(GetParam())) {
            GTEST_SKIP() << sha1_impl_name(GetParam()) << " not available on this CPU";
        }
    }
    // Hashes the message in pieces of chunk bytes: 40 bytes with chunk 17 go in as 17, 17 and 6.
    // The chunk must not be 0, or the loop would never advance. An empty message makes no update
    // call at all.
    std::string digest_of(const std::vector<uint8_t>& message, std::size_t chunk) {
        sha1_ctx ctx;
        // EXPECT, not ASSERT: ASSERT's bare return doesn't compile in a function that returns a
        // value.
        EXPECT_TRUE(sha1_init_with(&ctx, GetParam()));
        for (std::size_t at = 0; at < message.size(); at += chunk) {
            sha1_update(&ctx, message.data() + at, std::min(chunk, message.size() - at));
        }
        uint8_t digest[kSha1DigestSize];
        sha1_final(&ctx, digest);
        return hex(digest, sizeof digest);
    }
};

TEST_P(Sha1Path, StandardVectorsInOneUpdate) {
    for (const Vector& v : vectors()) {
        // One more than the size keeps the chunk above 0 for the empty message and still passes
        // any other message in a single update.
        EXPECT_EQ(digest_of(v.message, v.message.size() + 1), v.digest) << v.name;
    }
}

// Odd chunk sizes cross the 64-byte block buffer at every position.
TEST_P(Sha1Path, StandardVectorsInPieces) {
    for (std::size_t chunk : {1u, 3u, 63u, 64u, 65u, 1000u}) {
        for (const Vector& v : vectors()) {
            EXPECT_EQ(digest_of(v.message, chunk), v.digest) << v.name << " chunk " << chunk;
        }
    }
}

// Lengths around the padding boundary (55/56 bytes need one or two final
// blocks) agree with the portable path, which the vectors above pin down.
TEST_P(Sha1Path, AgreesWithPortableAroundBlockBoundaries) {
    std::vector<uint8_t> message(300);
    for (std::size_t i = 0; i < message.size(); ++i) {
        // The bytes run 7, 138, 13 and so on, modulo 256. As 131 is odd, they repeat only after
        // 256 bytes, so neighbouring 64-byte blocks differ.
        message[i] = static_cast<uint8_t>(i * 131 + 7);
    }
    for (std::size_t length = 0; length <= message.size(); ++length) {
        std::vector<uint8_t> part(message.begin(), message.begin() + static_cast<long>(length));
        sha1_ctx ctx;
        ASSERT_TRUE(sha1_init_with(&ctx, Sha1Impl::portable));
        sha1_update(&ctx, part.data(), part.size());
        uint8_t expected[kSha1DigestSize];
        sha1_final(&ctx, expected);
        // Pieces of 17 end at 51 and 68, so the first block boundary falls inside a piece. For the
        // portable path itself this compares split updates with a single one.
        EXPECT_EQ(digest_of(part, 17), hex(expected, sizeof expected)) << "length " << length;
    }
}

// Lists the paths of both architectures; SetUp skips those that can't run here.
INSTANTIATE_TEST_SUITE_P(AllPaths, Sha1Path,
                         testing::Values(Sha1Impl::portable, Sha1Impl::x86_sha, Sha1Impl::arm_sha1),
                         [](const testing::TestParamInfo<Sha1Impl>& param) {
                             std::string name = sha1_impl_name(param.param);
                             for (char& c : name) {
                                 // GoogleTest accepts only letters, digits and underscores in
                                 // parameter names.
                                 c = c == '-' ? '_' : c;
                             }
                             return name;
                         });

TEST(Sha1Dispatch, PicksTheCpuInstructionsWhereAvailable) {
    EXPECT_TRUE(sha1_impl_available(Sha1Impl::portable));
#if defined(__x86_64__)
    // A path for the other architecture must report itself unavailable.
    EXPECT_FALSE(sha1_impl_available(Sha1Impl::arm_sha1));
    const Sha1Impl accelerated = Sha1Impl::x86_sha;
#elif defined(__aarch64__)
    EXPECT_FALSE(sha1_impl_available(Sha1Impl::x86_sha));
    const Sha1Impl accelerated = Sha1Impl::arm_sha1;
#else
    const Sha1Impl accelerated = Sha1Impl::portable;
#endif
    EXPECT_EQ(sha1_best_impl(),
              sha1_impl_available(accelerated) ? accelerated : Sha1Impl::portable);
    sha1_ctx ctx{};
    // Asking for a path the CPU lacks must return false. Where accelerated is portable, this
    // expects true.
    EXPECT_EQ(sha1_init_with(&ctx, accelerated), sha1_impl_available(accelerated));

    uint8_t digest[kSha1DigestSize];
    // The one-shot call takes no path argument, and its digest must equal the "abc" entry of the
    // table.
    sha1_digest("abc", 3, digest);
    EXPECT_EQ(hex(digest, sizeof digest), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

}  // namespace
}  // namespace provtool
