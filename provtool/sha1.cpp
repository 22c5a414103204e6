/*
 * Buffers a message into 64-byte blocks and feeds them to a block function chosen when the context
 * is initialised. A context goes through init, then updates of whatever lengths, then final.
 * Between updates the buffer holds fewer than 64 bytes, with block_used as their count, and
 * bit_count covers the whole message so far. Final leaves the chaining state and bit count as they
 * ended, so the context needs a new init before its next message.
 */
#include "sha1.h"

#include <cstring>
#include <initializer_list>

#include "byte_order.h"
#include "sha1_blocks.h"

namespace provtool {

namespace {

constexpr uint32_t kSha1InitialState[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476,
                                           0xC3D2E1F0};

// A null result means that the function cannot run here. The conditionals are needed because the
// accelerated functions are declared only in builds for their architecture.
sha1_block_fn block_fn_of(Sha1Impl impl) {
    switch (impl) {
        case Sha1Impl::portable:
            return sha1_blocks_portable;
        case Sha1Impl::x86_sha:
#ifdef PROVTOOL_SHA1_X86
            return sha1_x86_available() ? sha1_blocks_x86 : nullptr;
#else
            return nullptr;
#endif
        case Sha1Impl::arm_sha1:
#ifdef PROVTOOL_SHA1_ARM
            return sha1_arm_available() ? sha1_blocks_arm : nullptr;
#else
            return nullptr;
#endif
    }
    return nullptr;
}

}  // namespace

bool sha1_impl_available(Sha1Impl impl) {
    return block_fn_of(impl) != nullptr;
}

Sha1Impl sha1_best_impl() {
    // The choice is made on the first call and kept for the life of the process.
    static const Sha1Impl best = [] {
        for (Sha1Impl impl : {Sha1Impl::x86_sha, Sha1Impl::arm_sha1}) {
            if (sha1_impl_available(impl)) {
                return impl;
            }
        }
        return Sha1Impl::portable;
    }();
    return best;
}

const char* sha1_impl_name(Sha1Impl impl) {
    switch (impl) {
        case Sha1Impl::portable:
            return "portable";
        case Sha1Impl::x86_sha:
            return "x86-sha";
        case Sha1Impl::arm_sha1:
            return "arm-sha1";
    }
    return "?";
}

bool sha1_init_with(sha1_ctx* ctx, Sha1Impl impl) {
    sha1_block_fn fn = block_fn_of(impl);
    if (fn == nullptr) {
        return false;
    }
    std::memcpy(ctx->state, kSha1InitialState, sizeof ctx->state);
    ctx->bit_count = 0;
    std::memset(ctx->block, 0, sizeof ctx->block);
    ctx->block_used = 0;
    ctx->compress = fn;
    return true;
}

void sha1_init(sha1_ctx* ctx) {
    // The result can be ignored: sha1_best_impl() returns only implementations that are available.
    sha1_init_with(ctx, sha1_best_impl());
}

void sha1_update(sha1_ctx* ctx, const void* data, std::size_t length) {
    const auto* in = static_cast<const uint8_t*>(data);
    ctx->bit_count += static_cast<uint64_t>(length) << 3;
    // A partial block must be completed before new input is compressed directly. With 60 bytes
    // buffered and 100 arriving, 4 fill the block, 64 go straight from the input and 32 are
    // buffered.
    if (ctx->block_used != 0) {
        std::size_t take = kSha1BlockSize - ctx->block_used;
        if (take > length) {
            take = length;
        }
        std::memcpy(ctx->block + ctx->block_used, in, take);
        ctx->block_used += static_cast<uint32_t>(take);
        in += take;
        length -= take;
        if (ctx->block_used < kSha1BlockSize) {
            return;
        }
        ctx->compress(ctx->state, ctx->block, 1);
        ctx->block_used = 0;
    }
    std::size_t whole = length / kSha1BlockSize;
    if (whole != 0) {
        ctx->compress(ctx->state, in, whole);
        in += whole * kSha1BlockSize;
        length -= whole * kSha1BlockSize;
    }
    if (length != 0) {
        std::memcpy(ctx->block, in, length);
        ctx->block_used = static_cast<uint32_t>(length);
    }
}

void sha1_final(sha1_ctx* ctx, uint8_t digest[kSha1DigestSize]) {
    const uint64_t bits = ctx->bit_count;
    // At most 63 bytes are buffered here, so the marker byte always fits.
    ctx->block[ctx->block_used++] = 0x80;
    // The length needs the last 8 bytes of a block. A 55-byte message uses 56 with its marker and
    // fits; a 56-byte one uses 57, so the length goes into an extra block.
    if (ctx->block_used > kSha1BlockSize - 8) {
        std::memset(ctx->block + ctx->block_used, 0, kSha1BlockSize - ctx->block_used);
        ctx->compress(ctx->state, ctx->block, 1);
        ctx->block_used = 0;
    }
    std::memset(ctx->block + ctx->block_used, 0, kSha1BlockSize - 8 - ctx->block_used);
    provtool::store_be32(ctx->block + 56, static_cast<uint32_t>(bits >> 32));
    provtool::store_be32(ctx->block + 60, static_cast<uint32_t>(bits));
    ctx->compress(ctx->state, ctx->block, 1);
    for (int i = 0; i < 5; ++i) {
        provtool::store_be32(digest + 4 * i, ctx->state[i]);
    }
    // This clears the message tail from the buffer.
    std::memset(ctx->block, 0, sizeof ctx->block);
    ctx->block_used = 0;
}

void sha1_digest(const void* data, std::size_t length, uint8_t digest[kSha1DigestSize]) {
    sha1_ctx ctx;
    sha1_init(&ctx);
    sha1_update(&ctx, data, length);
    sha1_final(&ctx, digest);
}

}  // namespace provtool
