// SHA-1 block function on the ARMv8 SHA-1 instructions. Only this function
// is compiled for them (target attribute); sha1_arm_available() guards its use.
#include "sha1_blocks.h"

#ifdef PROVTOOL_SHA1_ARM

#include <arm_neon.h>
#include <asm/hwcap.h>
#include <sys/auxv.h>

namespace provtool {

// Computes SHA-1 four rounds at a time, twenty groups to a block, after a one-time query of the
// kernel's capability bits for the instructions. Between blocks the state stays in registers, as
// the vector abcd and the scalar e_in, and goes back to memory once at the end. The group macros
// read and write the locals abcd, e and w by name, so they work only where those are declared.
bool sha1_arm_available() {
    static const bool available = (getauxval(AT_HWCAP) & HWCAP_SHA1) != 0;
    return available;
}

// Round group i (rounds 4i to 4i+3) with the round function op; w[i % 4]
// holds W_i. From group 4 on, W_i is first computed from the four before it.
#define SHA1_ARM_GROUP(i, op, k)                                                                  \
    do {                                                                                          \
        if ((i) >= 4) {                                                                           \
            w[(i) % 4] = vsha1su1q_u32(                                                           \
                vsha1su0q_u32(w[(i) % 4], w[((i) + 1) % 4], w[((i) + 2) % 4]), w[((i) + 3) % 4]); \
        }                                                                                         \
        const uint32x4_t wk = vaddq_u32(w[(i) % 4], vdupq_n_u32(k));                              \
        const uint32_t e_next = vsha1h_u32(vgetq_lane_u32(abcd, 0));                              \
        abcd = op(abcd, e, wk);                                                                   \
        e = e_next;                                                                               \
    } while (0)

// Each stage of twenty rounds is five groups, hence 0 to 4 for this one. The two parity stages
// share an instruction and differ in their constant.
#define SHA1_ARM_CH(i) SHA1_ARM_GROUP(i, vsha1cq_u32, 0x5A827999u)
#define SHA1_ARM_PAR1(i) SHA1_ARM_GROUP(i, vsha1pq_u32, 0x6ED9EBA1u)
#define SHA1_ARM_MAJ(i) SHA1_ARM_GROUP(i, vsha1mq_u32, 0x8F1BBCDCu)
#define SHA1_ARM_PAR2(i) SHA1_ARM_GROUP(i, vsha1pq_u32, 0xCA62C1D6u)

__attribute__((target("arch=armv8-a+crypto"))) void sha1_blocks_arm(uint32_t state[5],
                                                                    const uint8_t* blocks,
                                                                    std::size_t nblocks) {
    uint32x4_t abcd = vld1q_u32(state);
    uint32_t e_in = state[4];
    for (; nblocks != 0; --nblocks, blocks += 64) {
        const uint32x4_t abcd_start = abcd;
        uint32_t e = e_in;
        uint32x4_t w[4];
        for (int k = 0; k < 4; ++k) {
            // SHA-1 reads its words as big-endian, so the bytes of each 32-bit lane are reversed
            // after the load.
            w[k] = vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(blocks + 16 * k)));
        }
        // The groups must run in ascending order, since each from 4 on overwrites the oldest
        // schedule vector: group 4 builds its words in w[0] from w[0] to w[3]. Each also takes the
        // next group's e from lane 0 of abcd before the rounds change it.
        SHA1_ARM_CH(0);
        SHA1_ARM_CH(1);
        SHA1_ARM_CH(2);
        SHA1_ARM_CH(3);
        SHA1_ARM_CH(4);
        SHA1_ARM_PAR1(5);
        SHA1_ARM_PAR1(6);
        SHA1_ARM_PAR1(7);
        SHA1_ARM_PAR1(8);
        SHA1_ARM_PAR1(9);
        SHA1_ARM_MAJ(10);
        SHA1_ARM_MAJ(11);
        SHA1_ARM_MAJ(12);
        SHA1_ARM_MAJ(13);
        SHA1_ARM_MAJ(14);
        SHA1_ARM_PAR2(15);
        SHA1_ARM_PAR2(16);
        SHA1_ARM_PAR2(17);
        SHA1_ARM_PAR2(18);
        SHA1_ARM_PAR2(19);
        // The block's starting state is added back, and the sums become the input of the next
        // block.
        abcd = vaddq_u32(abcd, abcd_start);
        e_in += e;
    }
    vst1q_u32(state, abcd);
    state[4] = e_in;
}

}  // namespace provtool

#endif  // PROVTOOL_SHA1_ARM
