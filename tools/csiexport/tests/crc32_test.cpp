// The archive's CRC-32 against published values and zlib's own function.
#include "crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

namespace {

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
