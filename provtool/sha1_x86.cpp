// SHA-1 block function on the x86 SHA extensions. Only this function is
// compiled for them (target attribute); sha1_x86_available() guards its use.
#include "sha1_blocks.h"

#ifdef PROVTOOL_SHA1_X86

#include <cpuid.h>
#include <immintrin.h>

namespace provtool {

bool sha1_x86_available() {
    static const bool available = [] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
            return false;
        }
        const bool ssse3 = (ecx & (1u << 9)) != 0;
        const bool sse41 = (ecx & (1u << 19)) != 0;
        if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) {
            return false;
        }
        const bool sha = (ebx & (1u << 29)) != 0;
        return ssse3 && sse41 && sha;
    }();
    return available;
}

// Round group i (rounds 4i to 4i+3). w[i % 4] holds message vector W_i on
// entry; the group also advances the schedule: it finishes W_{i+1}
// (sha1msg2), adds W_i into W_{i+2} and starts W_{i+3} (sha1msg1).
// e is the E input of this group, saved keeps ABCD for the next one.
#define SHA1_X86_GROUP(i)                                                        \
    do {                                                                         \
        if ((i) == 0) {                                                          \
            e = _mm_add_epi32(e, w[0]);                                          \
        } else {                                                                 \
            e = _mm_sha1nexte_epu32(saved, w[(i) % 4]);                          \
        }                                                                        \
        saved = abcd;                                                            \
        if ((i) >= 3 && (i) <= 18) {                                             \
            w[((i) + 1) % 4] = _mm_sha1msg2_epu32(w[((i) + 1) % 4], w[(i) % 4]); \
        }                                                                        \
        abcd = _mm_sha1rnds4_epu32(abcd, e, (i) / 5);                            \
        if ((i) >= 1 && (i) <= 16) {                                             \
            w[((i) + 3) % 4] = _mm_sha1msg1_epu32(w[((i) + 3) % 4], w[(i) % 4]); \
        }                                                                        \
        if ((i) >= 2 && (i) <= 17) {                                             \
            w[((i) + 2) % 4] = _mm_xor_si128(w[((i) + 2) % 4], w[(i) % 4]);      \
        }                                                                        \
    } while (0)

__attribute__((target("sha,sse4.1,ssse3"))) void sha1_blocks_x86(uint32_t state[5],
                                                                 const uint8_t* blocks,
                                                                 std::size_t nblocks) {
    // Big-endian words, word 0 in the highest lane, matching ABCD below.
    const __m128i swap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    __m128i abcd =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    __m128i e_in = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);

    for (; nblocks != 0; --nblocks, blocks += 64) {
        const __m128i abcd_start = abcd;
        const __m128i e_start = e_in;
        __m128i w[4];
        for (int k = 0; k < 4; ++k) {
            w[k] = _mm_shuffle_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * k)), swap);
        }
        __m128i e = e_in;
        __m128i saved = abcd;
        SHA1_X86_GROUP(0);
        SHA1_X86_GROUP(1);
        SHA1_X86_GROUP(2);
        SHA1_X86_GROUP(3);
        SHA1_X86_GROUP(4);
        SHA1_X86_GROUP(5);
        SHA1_X86_GROUP(6);
        SHA1_X86_GROUP(7);
        SHA1_X86_GROUP(8);
        SHA1_X86_GROUP(9);
        SHA1_X86_GROUP(10);
        SHA1_X86_GROUP(11);
        SHA1_X86_GROUP(12);
        SHA1_X86_GROUP(13);
        SHA1_X86_GROUP(14);
        SHA1_X86_GROUP(15);
        SHA1_X86_GROUP(16);
        SHA1_X86_GROUP(17);
        SHA1_X86_GROUP(18);
        SHA1_X86_GROUP(19);
        e_in = _mm_sha1nexte_epu32(saved, e_start);
        abcd = _mm_add_epi32(abcd, abcd_start);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = static_cast<uint32_t>(_mm_extract_epi32(e_in, 3));
}

}  // namespace provtool

#endif  // PROVTOOL_SHA1_X86
