// SHA-1 (FIPS 180-4): init, update and final over a 64-byte block buffer with
// a 64-bit message bit count. The block function is picked once per context:
// the CPU's SHA instructions where it has them, the portable code elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>

namespace provtool {

inline constexpr std::size_t kSha1DigestSize = 20;
inline constexpr std::size_t kSha1BlockSize = 64;

// Compresses nblocks consecutive 64-byte blocks into state.
using sha1_block_fn = void (*)(uint32_t state[5], const uint8_t* blocks, std::size_t nblocks);

enum class Sha1Impl {
    portable,  // plain C++, every CPU
    x86_sha,   // x86 SHA extensions (SHA-NI with SSE4.1)
    arm_sha1,  // ARMv8 cryptographic extension SHA-1 instructions
};

struct sha1_ctx {
    uint32_t state[5];
    uint64_t bit_count;
    uint8_t block[kSha1BlockSize];
    uint32_t block_used;
    sha1_block_fn compress;
};

// Starts a digest with the fastest block function this CPU supports.
void sha1_init(sha1_ctx* ctx);
// Starts a digest with the given block function; false if the CPU (or the
// build's architecture) lacks it, leaving ctx untouched.
bool sha1_init_with(sha1_ctx* ctx, Sha1Impl impl);
void sha1_update(sha1_ctx* ctx, const void* data, std::size_t length);
void sha1_final(sha1_ctx* ctx, uint8_t digest[kSha1DigestSize]);

// One-shot digest with the fastest block function.
void sha1_digest(const void* data, std::size_t length, uint8_t digest[kSha1DigestSize]);

// Whether this CPU can run the given block function, and the one sha1_init picks.
bool sha1_impl_available(Sha1Impl impl);
Sha1Impl sha1_best_impl();
const char* sha1_impl_name(Sha1Impl impl);

}  // namespace provtool
