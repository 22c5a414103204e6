#include "record_sum.h"

#include <algorithm>
#include <cstring>

namespace {

// Eight bytes at a time: the even and the odd bytes of each 64-bit word are
// added into four 16-bit lanes, which cannot overflow within 128 words
// (128 x 2 x 255 < 65536) and are folded into the total after each batch.
constexpr uint64_t kEvenBytes = 0x00FF00FF00FF00FFull;
constexpr std::size_t kBatchWords = 128;

template <bool Copy>
uint32_t sum(uint8_t* to, const uint8_t* from, std::size_t size) {
    uint64_t total = 0;
    std::size_t at = 0;
    while (size - at >= 8) {
        const std::size_t words = std::min((size - at) / 8, kBatchWords);
        uint64_t lanes = 0;
        for (std::size_t k = 0; k < words; ++k) {
            uint64_t w;
            std::memcpy(&w, from + at + 8 * k, 8);
            if constexpr (Copy) {
                std::memcpy(to + at + 8 * k, &w, 8);
            }
            lanes += (w & kEvenBytes) + ((w >> 8) & kEvenBytes);
        }
        total +=
            (lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) + ((lanes >> 32) & 0xFFFF) + (lanes >> 48);
        at += 8 * words;
    }
    for (; at < size; ++at) {
        if constexpr (Copy) {
            to[at] = from[at];
        }
        total += from[at];
    }
    return static_cast<uint32_t>(total);
}

}  // namespace

uint32_t vela_csi_byte_sum(const uint8_t* data, std::size_t size) {
    return sum<false>(nullptr, data, size);
}

uint32_t vela_csi_copy_and_sum(uint8_t* to, const uint8_t* from, std::size_t size) {
    return sum<true>(to, from, size);
}
