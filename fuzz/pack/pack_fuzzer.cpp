// Feeds arbitrary OTP packs to provtool's integrity check, record walk and
// the checks of its later steps that otppack makes.
// The payload digest is made right first, so the walk itself is reached;
// every SHA-1 path this CPU has must agree with the portable one.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pack_check.h"
#include "pack_layout.h"
#include "pack_preflight.h"
#include "pack_walk.h"
#include "sha1.h"

namespace {

uint32_t load32(const uint8_t* p) {
    uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

void check_paths_agree(const uint8_t* data, std::size_t size) {
    uint8_t expected[provtool::kSha1DigestSize];
    provtool::sha1_ctx ctx;
    provtool::sha1_init_with(&ctx, provtool::Sha1Impl::portable);
    provtool::sha1_update(&ctx, data, size);
    provtool::sha1_final(&ctx, expected);
    for (const provtool::Sha1Impl impl :
         {provtool::Sha1Impl::x86_sha, provtool::Sha1Impl::arm_sha1}) {
        if (!provtool::sha1_impl_available(impl)) {
            continue;
        }
        uint8_t got[provtool::kSha1DigestSize];
        provtool::sha1_init_with(&ctx, impl);
        provtool::sha1_update(&ctx, data, size);
        provtool::sha1_final(&ctx, got);
        if (std::memcmp(got, expected, sizeof got) != 0) {
            __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    check_paths_agree(data, size);

    // An exact-size copy, so any read past the image is caught.
    std::vector<uint8_t> image(data, data + size);
    if (size >= provtool::kPackHeaderMinSize) {
        const uint64_t header = load32(image.data() + provtool::kPackHeaderSizeOffset);
        const uint64_t payload = load32(image.data() + provtool::kPackPayloadSizeOffset);
        if (header >= provtool::kPackDigestOffset + provtool::kPackDigestSize &&
            header + payload <= size) {
            provtool::sha1_digest(image.data() + header, payload,
                                  image.data() + provtool::kPackDigestOffset);
        }
    }
    if (provtool::pack_integrity_check(image.data(), image.size()) == 0) {
        provtool::pack_walk_all_app_keys(image.data(), image.size(),
                                         [](const provtool::AppKeyRecord&) { return 0; });
        provtool::PackRefusal refusal;
        provtool::pack_preflight(image.data(), image.size(), &refusal);
    }
    return 0;
}
