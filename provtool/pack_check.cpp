/*
 * Decides whether an OTP pack held in memory is acceptable, without changing it.
 * pack_integrity_check works from the outside in: the type and size fields, then the SHA-1 of the
 * payload, then a walk over the sections, with check_app_key_section making further walks inside
 * an application-key section. The order matters, because the hash reads a range that the size
 * tests have bounded, and sections are looked at once the digest has matched. Whatever nonzero
 * code an inner step returns, the caller gets kPackInvalid.
 */
#include "pack_check.h"

#include <cstdio>
#include <cstring>

#include "byte_order.h"
#include "pack_layout.h"
#include "pack_walk.h"
#include "sha1.h"

namespace provtool {

namespace {

constexpr const char* kMsgInvalidArguments =
    "Invalid arguments.pbPackage = %p, pbHash =%p, uHashSize = 0x%x\n";
constexpr const char* kMsgHashOk = "Hash check is ok";
constexpr const char* kMsgHashFailed = "IUImage Hash check Failed";
constexpr const char* kMsgImageTooShort =
    "Error: Invalid Image package!Size 0x%zx is smaller than the 36-byte image header\n";
constexpr const char* kMsgNotHeader =
    "Error: Invalid Image package!The first section is not a Image hader, Section Type = 0x%x\n";
constexpr const char* kMsgSizeMismatch =
    "Error: Invalid Image Size!Total Size should be = 0x%x while transferred size = 0x%x\n";
constexpr const char* kMsgSizeOverflow =
    "Error: Invalid Image Size!Header size 0x%x plus payload size 0x%x exceeds 32 bits\n";
constexpr const char* kMsgHeaderTooSmall =
    "Error: Invalid Image package!Header size 0x%x is smaller than 36\n";
constexpr const char* kMsgImageHashFailed =
    "Error: Image Hash Check Failed, Invalid IU image package";
constexpr const char* kMsgUnrecognized = "Unrecognized section";
constexpr const char* kMsgMissingSection = "Missing required section";
constexpr const char* kMsgMissingKeys = "Missing required customer app keys";
constexpr const char* kMsgInvalidKind = "Invalid App Key type: 0x%x\n";
constexpr const char* kMsgFailedKey = "Failed to process APP Key 0x%x\n";
constexpr const char* kMsgUnsupportedKeys = "Unsupported app keys present";
constexpr const char* kMsgOtpLayoutShort =
    "Error: Invalid Image package!OTP layout section at offset 0x%x has size 0x%x, too small for "
    "the 1280-byte layout\n";

// Both passes over one application-key section.
int32_t check_app_key_section(const PackSection& section) {
    // A section without a single key gets the missing-keys line here, before any kind is looked
    // at.
    uint32_t count = 0;
    if (int32_t result = pack_app_key_count(section, &count); result != 0) {
        return result;
    }
    if (count == 0) {
        std::puts(kMsgMissingKeys);
        return kPackInvalid;
    }
    // The flags live for one section, so the three required kinds must all be in the same one;
    // spreading them over two sections fails. A kind that occurs twice just sets its flag again.
    bool custk = false, ext_rsa = false, root_rsa = false;
    int32_t result = pack_walk_app_keys(section, [&](const AppKeyRecord& key) {
        custk = custk || key.kind == kKindOemCustk;
        ext_rsa = ext_rsa || key.kind == kKindOemExtRsa;
        root_rsa = root_rsa || key.kind == kKindOemRootRsa;
        return 0;
    });
    if (result != 0) {
        return result;
    }
    if (!custk || !ext_rsa || !root_rsa) {
        std::puts(kMsgMissingKeys);
        return kPackInvalid;
    }
    // Kinds are tested for validity after the required ones are found, so a section that lacks a
    // required key and also holds an unknown kind is reported as missing keys.
    return pack_walk_app_keys(section, [](const AppKeyRecord& key) {
        if (app_key_kind_valid(key.kind)) {
            return 0;
        }
        std::printf(kMsgInvalidKind, key.kind);
        std::printf(kMsgFailedKey, key.kind);
        std::puts(kMsgUnsupportedKeys);
        return kPackInvalid;
    });
}

}  // namespace

int32_t pack_hash_check(const uint8_t* pbPackage, uint32_t size, const uint8_t* pbHash,
                        uint32_t uHashSize) {
    // The digest size is tested because the memcmp below reads 20 bytes from pbHash whatever
    // uHashSize says.
    if (pbPackage == nullptr || pbHash == nullptr || uHashSize != kSha1DigestSize) {
        std::printf(kMsgInvalidArguments, static_cast<const void*>(pbPackage),
                    static_cast<const void*>(pbHash), uHashSize);
        return kPackInvalid;
    }
    uint8_t digest[kSha1DigestSize];
    sha1_digest(pbPackage, size, digest);
    if (std::memcmp(digest, pbHash, kSha1DigestSize) != 0) {
        std::puts(kMsgHashFailed);
        return -1;
    }
    std::puts(kMsgHashOk);
    return 0;
}

int32_t pack_integrity_check(const uint8_t* image, std::size_t size) {
    // Each step reads what it needs as soon as the image holds it, so a
    // short image fails with the line of the first step it cannot pass.
    if (image == nullptr || size < kPackTypeOffset + 4) {
        std::printf(kMsgImageTooShort, image == nullptr ? std::size_t{0} : size);
        return kPackInvalid;
    }
    const uint32_t type = load_le32(image + kPackTypeOffset);
    if (type != kSectionImageHeader) {
        std::printf(kMsgNotHeader, type);
        return kPackInvalid;
    }
    if (size < kPackPayloadSizeOffset + 4) {
        std::printf(kMsgImageTooShort, size);
        return kPackInvalid;
    }
    const uint32_t header_size = pack_header_size(image);
    const uint32_t payload_size = pack_payload_size(image);
    // The total is taken in 32 bits, as the header's fields are.
    const uint32_t total = header_size + payload_size;
    // Equality alone is not enough: header size 0xFFFFFFF0 plus payload size 0x110 wraps to 0x100
    // and would match a 256-byte image. The 64-bit sum in the next test refuses that pair, so past
    // both tests the two sizes add up exactly to the image.
    if (total != size) {
        std::printf(kMsgSizeMismatch, total, static_cast<unsigned>(size));
        return kPackInvalid;
    }
    // A sum that wrapped onto the image's size would send the hash past its end.
    if (uint64_t{header_size} + payload_size > UINT32_MAX) {
        std::printf(kMsgSizeOverflow, header_size, payload_size);
        return kPackInvalid;
    }
    // With the sum settled, this also ensures that the image holds at least the minimum header
    // before the digest is read from it.
    if (header_size < kPackHeaderMinSize) {
        std::printf(kMsgHeaderTooSmall, header_size);
        return kPackInvalid;
    }
    if (pack_hash_check(image + header_size, payload_size, image + kPackDigestOffset,
                        kPackDigestSize) != 0) {
        std::puts(kMsgImageHashFailed);
        return kPackInvalid;
    }
    // These record presence, not number: repeated sections pass as long as each one meets its own
    // checks.
    bool app_keys = false, otp_layout = false;
    int32_t result = pack_walk_sections(image, size, [&](const PackSection& section) {
        switch (section.type) {
            // The section's size includes its own header, so the smallest accepted value is that
            // header plus 1280 bytes; a larger section passes too.
            case kSectionOtpLayout:
                // Later steps copy the whole layout out of this section.
                if (section.size < kSectionHeaderSize + kOtpLayoutSize) {
                    std::printf(kMsgOtpLayoutShort, section.offset, section.size);
                    return kPackInvalid;
                }
                otp_layout = true;
                return 0;
            // Accepted without a look at its contents, and it counts towards neither requirement
            // below.
            case kSectionSkipped:
                return 0;
            case kSectionAppKeys:
                if (int32_t checked = check_app_key_section(section); checked != 0) {
                    return checked;
                }
                app_keys = true;
                return 0;
            default:
                std::puts(kMsgUnrecognized);
                return kPackInvalid;
        }
    });
    if (result != 0) {
        return kPackInvalid;
    }
    // Tested after the walk because the two required sections may come in either order.
    if (!app_keys || !otp_layout) {
        std::puts(kMsgMissingSection);
        return kPackInvalid;
    }
    return 0;
}

}  // namespace provtool
