#include "crc32.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__aarch64__)
#include <arm_acle.h>
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace csiexport {
namespace {

uint32_t crc32_zlib(uint32_t crc, const uint8_t* p, std::size_t size) {
    while (size > 0) {
        const auto n = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
        crc = static_cast<uint32_t>(::crc32(crc, p, n));
        p += n;
        size -= n;
    }
    return crc;
}

#if defined(__x86_64__)

// The CRC's polynomial x^32 + x^26 + x^23 + ... + 1 without its x^32 term.
constexpr uint64_t kPolynomial = 0x04C11DB7;

// x^n mod P, coefficient of x^m in bit m.
constexpr uint64_t x_power_mod(unsigned n) {
    uint64_t v = 1;
    for (unsigned i = 0; i < n; ++i) {
        const bool carry = (v & 0x80000000u) != 0;
        v = (v << 1) & 0xFFFFFFFFu;
        if (carry) {
            v ^= kPolynomial;
        }
    }
    return v;
}

// A polynomial of degree < 64 in the bit order of the data: the first bit
// (bit 0 of the first byte) is the highest power, so x^m sits in bit 63 - m.
constexpr uint64_t reflected(uint64_t v) {
    uint64_t r = 0;
    for (unsigned m = 0; m < 64; ++m) {
        if ((v >> m) & 1) {
            r |= uint64_t{1} << (63 - m);
        }
    }
    return r;
}

// Folding: 16 bytes X = L x^64 + H (L the first eight bytes, the higher
// powers) moved D bits further on is L x^(64+D) + H x^D, which mod P is
// L (x^(64+D) mod P) + H (x^D mod P): two carry-less products of at most
// 95 bits, added to the 16 bytes found D bits on. The product of two
// operands in data bit order comes out one power short, so the factors
// are taken one power lower. Low half: the factor of L; high half: of H.
struct FoldFactors {
    uint64_t low;
    uint64_t high;
};
constexpr FoldFactors fold_factors(unsigned distance_bits) {
    return {reflected(x_power_mod(64 + distance_bits - 1)),
            reflected(x_power_mod(distance_bits - 1))};
}
constexpr FoldFactors kFold512 = fold_factors(512);  // four lanes of 16 bytes
constexpr FoldFactors kFold128 = fold_factors(128);  // one lane

__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i x, __m128i factors) {
    return _mm_xor_si128(_mm_clmulepi64_si128(x, factors, 0x00),
                         _mm_clmulepi64_si128(x, factors, 0x11));
}

__attribute__((target("pclmul,sse2"))) inline __m128i load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// At least 64 bytes: four lanes folded forward 64 bytes at a time, then
// into one, then 16 bytes at a time. The remainder's value mod P is that
// of the whole data, so the CRC of its 16 bytes and the last few bytes,
// taken from a clear register, is the CRC of the data.
__attribute__((target("pclmul,sse2"))) uint32_t crc32_folded(uint32_t crc, const uint8_t* p,
                                                             std::size_t size) {
    const __m128i by512 =
        _mm_set_epi64x(static_cast<long long>(kFold512.high), static_cast<long long>(kFold512.low));
    const __m128i by128 =
        _mm_set_epi64x(static_cast<long long>(kFold128.high), static_cast<long long>(kFold128.low));
    // The register (the inverted CRC so far) is added to the first four bytes.
    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(~crc)));
    __m128i x1 = load(p + 16);
    __m128i x2 = load(p + 32);
    __m128i x3 = load(p + 48);
    p += 64;
    size -= 64;
    for (; size >= 64; p += 64, size -= 64) {
        x0 = _mm_xor_si128(fold(x0, by512), load(p));
        x1 = _mm_xor_si128(fold(x1, by512), load(p + 16));
        x2 = _mm_xor_si128(fold(x2, by512), load(p + 32));
        x3 = _mm_xor_si128(fold(x3, by512), load(p + 48));
    }
    x1 = _mm_xor_si128(fold(x0, by128), x1);
    x2 = _mm_xor_si128(fold(x1, by128), x2);
    x3 = _mm_xor_si128(fold(x2, by128), x3);
    for (; size >= 16; p += 16, size -= 16) {
        x3 = _mm_xor_si128(fold(x3, by128), load(p));
    }
    uint8_t rest[32];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), x3);
    std::memcpy(rest + 16, p, size);
    // From a clear register: zlib starts from the inverse of its argument.
    return crc32_zlib(0xFFFFFFFFu, rest, 16 + size);
}

bool has_clmul() {
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
    return has;
}

#elif defined(__aarch64__)

__attribute__((target("+crc"))) uint32_t crc32_instructions(uint32_t crc, const uint8_t* p,
                                                            std::size_t size) {
    uint32_t r = ~crc;
    for (; size >= 8; p += 8, size -= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        r = __crc32d(r, w);
    }
    for (; size > 0; ++p, --size) {
        r = __crc32b(r, *p);
    }
    return ~r;
}

bool has_crc_instructions() {
    static const bool has = (::getauxval(AT_HWCAP) & HWCAP_CRC32) != 0;
    return has;
}

#endif

}  // namespace

uint32_t crc32_update(uint32_t crc, const void* data, std::size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
#if defined(__x86_64__)
    if (size >= 64 && has_clmul()) {
        return crc32_folded(crc, p, size);
    }
#elif defined(__aarch64__)
    if (has_crc_instructions()) {
        return crc32_instructions(crc, p, size);
    }
#endif
    return crc32_zlib(crc, p, size);
}

}  // namespace csiexport
