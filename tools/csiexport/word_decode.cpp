#include "word_decode.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace csiexport {
namespace {

// A field of `Bits` bits at `Shift` with its sign in the bit above it.
template <unsigned Shift, unsigned Bits>
inline int32_t sign_magnitude(uint32_t w) {
    const auto magnitude = static_cast<int32_t>((w >> Shift) & ((1u << Bits) - 1));
    const auto negative = -static_cast<int32_t>((w >> (Shift + Bits)) & 1u);
    return (magnitude ^ negative) - negative;  // -magnitude when the sign bit is set
}

// A two's-complement field of `Bits` bits at `Shift`.
template <unsigned Shift, unsigned Bits>
inline int32_t twos_complement(uint32_t w) {
    return static_cast<int32_t>(w << (32 - Shift - Bits)) >> (32 - Bits);
}

// 2^e for -126 <= e <= 127, built from its bits: exact, as the standard
// power function gives it for the exponents an element carries (-32..31).
inline float power_of_two(int32_t e) {
    return std::bit_cast<float>(static_cast<uint32_t>(e + 127) << 23);
}

inline uint32_t load_word(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// A float stored at any address (the compilers' unaligned type, which the
// vectoriser keeps in vector stores where a memcpy would stop it). Only the
// typedef form lowers the alignment under clang; a using alias keeps 4.
// NOLINTNEXTLINE(modernize-use-using)
typedef float LooseFloat __attribute__((aligned(1), may_alias));

inline void store(uint8_t* out, std::size_t k, float re, float im) {
    auto* f = reinterpret_cast<LooseFloat*>(out + 8 * k);
    f[0] = re;
    f[1] = im;
}

// Real and imaginary parts with an exponent (formats 1, 2 and 5).
template <unsigned RealShift, unsigned ImagShift, unsigned Bits, unsigned ExpBits>
void scaled(const uint8_t* words, std::size_t count, uint8_t* out) {
    for (std::size_t k = 0; k < count; ++k) {
        const uint32_t w = load_word(words + 4 * k);
        const float scale = power_of_two(twos_complement<0, ExpBits>(w));
        store(out, k, static_cast<float>(sign_magnitude<RealShift, Bits>(w)) * scale,
              static_cast<float>(sign_magnitude<ImagShift, Bits>(w)) * scale);
    }
}

// Two two's-complement parts without an exponent (formats 3 and 4).
template <unsigned Bits>
void plain(const uint8_t* words, std::size_t count, uint8_t* out) {
    for (std::size_t k = 0; k < count; ++k) {
        const uint32_t w = load_word(words + 4 * k);
        store(out, k, static_cast<float>(twos_complement<Bits, Bits>(w)),
              static_cast<float>(twos_complement<0, Bits>(w)));
    }
}

}  // namespace

void decode_words(uint8_t format_type, const uint8_t* words, std::size_t count, uint8_t* out) {
    switch (format_type == 0 ? 1 : format_type) {
        case 1:
            return scaled<14, 5, 8, 5>(words, count, out);
        case 2:
            return scaled<18, 6, 11, 6>(words, count, out);
        case 3:
            return plain<13>(words, count, out);
        case 4:
            return plain<14>(words, count, out);
        case 5:
            return scaled<15, 5, 9, 5>(words, count, out);
        default:
            std::fill(out, out + 8 * count, uint8_t{0});  // 0.0f is all zero bits
            return;
    }
}

}  // namespace csiexport
