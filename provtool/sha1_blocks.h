// The block functions behind sha1.cpp, one per instruction set. The
// accelerated ones exist only in builds for their architecture; each is
// callable only where its *_available() check says so.
#pragma once

#include <cstddef>
#include <cstdint>

namespace provtool {

void sha1_blocks_portable(uint32_t state[5], const uint8_t* blocks, std::size_t nblocks);

#if defined(__x86_64__) || defined(__i386__)
#define PROVTOOL_SHA1_X86 1
bool sha1_x86_available();
void sha1_blocks_x86(uint32_t state[5], const uint8_t* blocks, std::size_t nblocks);
#endif

#if defined(__aarch64__)
#define PROVTOOL_SHA1_ARM 1
bool sha1_arm_available();
void sha1_blocks_arm(uint32_t state[5], const uint8_t* blocks, std::size_t nblocks);
#endif

}  // namespace provtool
