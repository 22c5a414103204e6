/*
 * Reads the header of a pack image, recomputes the SHA-1 of its payload and prints both before
 * handing the image to the shared section walker. The walker's callback prints a section and, when
 * the section holds application keys, starts a second walk over its records. The sizes are checked
 * first, because the hash trusts them for its range. A digest mismatch is merely printed, while
 * the result of the outer walk becomes the return value.
 */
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
    // The header fields below are read at fixed offsets, so a shorter image would be read past its
    // end.
    if (size < provtool::kPackHeaderMinSize) {
        std::printf("image of %zu bytes, shorter than the 36-byte header\n", size);
        return provtool::kPackInvalid;
    }
    const uint32_t header_size = provtool::pack_header_size(image);
    const uint32_t payload_size = provtool::pack_payload_size(image);
    std::printf("image: %zu bytes, type %u, header size %u, payload size %u\n", size,
                provtool::load_le32(image + provtool::kPackTypeOffset), header_size, payload_size);
    std::printf("unique id: ");
    print_hex(image + provtool::kPackUniqueIdOffset, provtool::kPackUniqueIdSize);
    std::printf("\npayload digest: ");
    print_hex(image + provtool::kPackDigestOffset, provtool::kPackDigestSize);
    // The sum is taken in 64 bits: header size 40 with payload size 0xffffffff would wrap to 39 in
    // 32 bits and match an image of 39 bytes, and the hash below would then run far outside it.
    if (uint64_t{header_size} + payload_size != size ||
        header_size < provtool::kPackHeaderMinSize) {
        std::printf(" (header and payload sizes do not match the image)\n");
        return provtool::kPackInvalid;
    }
    uint8_t digest[provtool::kSha1DigestSize];
    provtool::sha1_digest(image + header_size, payload_size, digest);
    // A mismatch does not stop the listing, so the sections of a damaged pack are still shown.
    std::printf(std::memcmp(digest, image + provtool::kPackDigestOffset, sizeof digest) == 0
                    ? " (matches)\n"
                    : " (does not match)\n");
    return provtool::pack_walk_sections(
        image, size, [](const provtool::PackSection& section) -> int32_t {
            std::printf("section at 0x%x: type %u (%s), size %u\n", section.offset, section.type,
                        section_name(section.type), section.size);
            if (section.type != provtool::kSectionAppKeys) {
                return 0;
            }
            uint32_t count = 0;
            // A count that cannot be read goes back to the section walk as its result, before a
            // record is printed.
            if (int32_t result = provtool::pack_app_key_count(section, &count); result != 0) {
                return result;
            }
            std::printf("  %u records\n", count);
            return provtool::pack_walk_app_keys(section, [](const provtool::AppKeyRecord& key) {
                std::printf("  record %u at 0x%x: kind %u%s, length %u, digest ", key.index,
                            key.offset, key.kind,
                            provtool::app_key_kind_valid(key.kind) ? "" : " (invalid)", key.length);
                print_hex(key.digest, provtool::kPackDigestSize);
                std::printf("\n");
                return 0;
            });
        });
}

}  // namespace otppack
