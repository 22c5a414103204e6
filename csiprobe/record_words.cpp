#include "record_words.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "record.h"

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

// Real and imaginary parts with an exponent (formats 1, 2 and 5).
template <unsigned RealShift, unsigned ImagShift, unsigned Bits, unsigned ExpBits>
struct Scaled {
    static vela_csi_element fields(uint32_t w) {
        return {sign_magnitude<RealShift, Bits>(w), sign_magnitude<ImagShift, Bits>(w),
                twos_complement<0, ExpBits>(w)};
    }
};

// Two two's-complement parts without an exponent (formats 3 and 4).
template <unsigned Bits>
struct Plain {
    static vela_csi_element fields(uint32_t w) {
        return {twos_complement<Bits, Bits>(w), twos_complement<0, Bits>(w), 0};
    }
};

// Calls `f` with the encoding of format_type (0 reads as 1); false, without
// calling it, for a format that has none.
template <typename F>
bool with_encoding(uint32_t format_type, F&& f) {
    switch (format_type == 0 ? 1 : format_type) {
        case 1:
            f(Scaled<14, 5, 8, 5>{});
            return true;
        case 2:
            f(Scaled<18, 6, 11, 6>{});
            return true;
        case 3:
            f(Plain<13>{});
            return true;
        case 4:
            f(Plain<14>{});
            return true;
        case 5:
            f(Scaled<15, 5, 9, 5>{});
            return true;
        default:
            return false;
    }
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

template <typename Encoding>
void decode_run(const uint8_t* words, std::size_t count, uint8_t* out) {
    for (std::size_t k = 0; k < count; ++k) {
        const vela_csi_element e = Encoding::fields(load_word(words + 4 * k));
        const float scale = power_of_two(e.exp);  // 1 for the formats without an exponent
        store(out, k, static_cast<float>(e.real) * scale, static_cast<float>(e.imag) * scale);
    }
}

}  // namespace

vela_csi_element vela_csi_element_decode(uint32_t word, uint32_t format_type) {
    vela_csi_element e{0, 0, 0};
    with_encoding(format_type, [&](auto encoding) { e = decltype(encoding)::fields(word); });
    return e;
}

void vela_csi_decode_words(uint8_t format_type, const uint8_t* words, std::size_t count,
                           uint8_t* out) {
    const bool decoded = with_encoding(
        format_type, [&](auto encoding) { decode_run<decltype(encoding)>(words, count, out); });
    if (!decoded) {
        std::fill(out, out + 8 * count, uint8_t{0});  // 0.0f is all zero bits
    }
}
