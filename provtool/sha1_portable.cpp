// The portable SHA-1 compression function (FIPS 180-4, 6.1.2), with the
// message schedule kept in a rolling 16-word window.
#include "byte_order.h"
#include "sha1_blocks.h"

namespace provtool {

namespace {

// Compresses blocks one at a time in plain integer arithmetic: it loads sixteen big-endian words,
// runs four stages of twenty rounds on copies of the state, then adds the results back. Each stage
// is an instance of one template, whose type argument supplies the round function and constant.
// The stages share the working variables and the word window, so they must run in order. The
// rotation count must stay between 1 and 31, as a shift by 32 is undefined.
constexpr uint32_t rotl(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

struct Ch {
    static constexpr uint32_t k = 0x5A827999;
    // Takes the bit of c where b is 1 and that of d where b is 0.
    static uint32_t f(uint32_t b, uint32_t c, uint32_t d) { return d ^ (b & (c ^ d)); }
};
struct Parity1 {
    static constexpr uint32_t k = 0x6ED9EBA1;
    static uint32_t f(uint32_t b, uint32_t c, uint32_t d) { return b ^ c ^ d; }
};
struct Maj {
    static constexpr uint32_t k = 0x8F1BBCDC;
    static uint32_t f(uint32_t b, uint32_t c, uint32_t d) { return (b & c) | (d & (b | c)); }
};
struct Parity2 {
    static constexpr uint32_t k = 0xCA62C1D6;
    static uint32_t f(uint32_t b, uint32_t c, uint32_t d) { return b ^ c ^ d; }
};

// Rounds first to first + 19 with one round function.
template <typename F>
inline void twenty_rounds(int first, uint32_t w[16], uint32_t& a, uint32_t& b, uint32_t& c,
                          uint32_t& d, uint32_t& e) {
    for (int t = first; t < first + 20; ++t) {
        uint32_t word;
        if (t < 16) {
            word = w[t];
        } else {
            // Indexes wrap modulo 16: round 16 combines w[13], w[8], w[2] and w[0], then
            // overwrites w[0], which no later round needs.
            word = rotl(w[(t - 3) & 15] ^ w[(t - 8) & 15] ^ w[(t - 14) & 15] ^ w[t & 15], 1);
            w[t & 15] = word;
        }
        const uint32_t temp = rotl(a, 5) + F::f(b, c, d) + e + F::k + word;
        // Shifting from e upwards lets each variable be read before it is replaced.
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = temp;
    }
}

}  // namespace

void sha1_blocks_portable(uint32_t state[5], const uint8_t* blocks, std::size_t nblocks) {
    for (; nblocks != 0; --nblocks, blocks += 64) {
        uint32_t w[16];
        for (int t = 0; t < 16; ++t) {
            w[t] = provtool::load_be32(blocks + 4 * t);
        }
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
        twenty_rounds<Ch>(0, w, a, b, c, d, e);
        twenty_rounds<Parity1>(20, w, a, b, c, d, e);
        twenty_rounds<Maj>(40, w, a, b, c, d, e);
        twenty_rounds<Parity2>(60, w, a, b, c, d, e);
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    }
}

}  // namespace provtool
