#include "pack_listing.h"

#include <cstdio>
#include <cstring>

#include "byte_order.h"
#include "pack_layout.h"
#include "pack_walk.h"
#include "sha1.h"

namespace otppack {

namespace {

void print_hex(const uint8_t* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        std::printf("%02x", bytes[i]);
    }
}

const char* section_name(uint32_t type) {
    switch (type) {
        case provtool::kSectionOtpLayout:
            return "OTP layout";
        case provtool::kSectionAppKeys:
            return "application keys";
        case provtool::kSectionSkipped:
            return "skipped";
        default:
            return "unrecognised";
    }
}

}  // namespace

int32_t pack_list(const uint8_t* image, std::size_t size) {
    using namespace provtool;
    if (size < kPackHeaderMinSize) {
        std::printf("image of %zu bytes, shorter than the 36-byte header\n", size);
        return kPackInvalid;
    }
    const uint32_t header_size = pack_header_size(image);
    const uint32_t payload_size = pack_payload_size(image);
    std::printf("image: %zu bytes, type %u, header size %u, payload size %u\n", size,
                load_le32(image + kPackTypeOffset), header_size, payload_size);
    std::printf("unique id: ");
    print_hex(image + kPackUniqueIdOffset, kPackUniqueIdSize);
    std::printf("\npayload digest: ");
    print_hex(image + kPackDigestOffset, kPackDigestSize);
    if (uint64_t{header_size} + payload_size != size || header_size < kPackHeaderMinSize) {
        std::printf(" (header and payload sizes do not match the image)\n");
        return kPackInvalid;
    }
    uint8_t digest[kSha1DigestSize];
    sha1_digest(image + header_size, payload_size, digest);
    std::printf(std::memcmp(digest, image + kPackDigestOffset, sizeof digest) == 0
                    ? " (matches)\n"
                    : " (does not match)\n");
    return pack_walk_sections(image, size, [](const PackSection& section) -> int32_t {
        std::printf("section at 0x%x: type %u (%s), size %u\n", section.offset, section.type,
                    section_name(section.type), section.size);
        if (section.type != kSectionAppKeys) {
            return 0;
        }
        uint32_t count = 0;
        if (int32_t result = pack_app_key_count(section, &count); result != 0) {
            return result;
        }
        std::printf("  %u records\n", count);
        return pack_walk_app_keys(section, [](const AppKeyRecord& key) {
            std::printf("  record %u at 0x%x: kind %u%s, length %u, digest ", key.index,
                        key.offset, key.kind, app_key_kind_valid(key.kind) ? "" : " (invalid)",
                        key.length);
            print_hex(key.digest, kPackDigestSize);
            std::printf("\n");
            return 0;
        });
    });
}

}  // namespace otppack
