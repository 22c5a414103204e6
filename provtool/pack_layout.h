// Byte layout of the OTP pack: image header, sections, application-key
// records. All integers are unsigned 32-bit little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace provtool {

// Image header.
inline constexpr std::size_t kPackTypeOffset = 0;
inline constexpr std::size_t kPackHeaderSizeOffset = 4;
inline constexpr std::size_t kPackPayloadSizeOffset = 8;
inline constexpr std::size_t kPackUniqueIdOffset = 12;
inline constexpr std::size_t kPackUniqueIdSize = 4;
inline constexpr std::size_t kPackDigestOffset = 16;
inline constexpr std::size_t kPackDigestSize = 20;
inline constexpr uint32_t kPackHeaderMinSize = 36;

// Sections.
inline constexpr std::size_t kSectionTypeOffset = 0;
inline constexpr std::size_t kSectionSizeOffset = 4;
inline constexpr uint32_t kSectionHeaderSize = 8;

enum SectionType : uint32_t {
    kSectionImageHeader = 0,
    kSectionOtpLayout = 1,
    kSectionAppKeys = 2,
    kSectionSkipped = 4,
};

// OTP-layout section: the layout follows the section header.
inline constexpr uint32_t kOtpLayoutSize = 1280;

// Application-key section: record count, then the records back to back.
inline constexpr std::size_t kAppKeyCountOffset = 8;
inline constexpr uint32_t kAppKeyRecordsOffset = 12;

// Application-key record.
inline constexpr std::size_t kRecordKindOffset = 0;
inline constexpr std::size_t kRecordLengthOffset = 4;
inline constexpr std::size_t kRecordDigestOffset = 8;
inline constexpr uint32_t kRecordHeaderSize = 28;

// The secure boot keys, required in every application-key section.
inline constexpr uint32_t kKindOemCustk = 9;
inline constexpr uint32_t kKindOemExtRsa = 56;
inline constexpr uint32_t kKindOemRootRsa = 57;

// Valid application-key kinds: 9 to 16, 18 to 58, 60 to 63, 65 to 74.
constexpr bool app_key_kind_valid(uint32_t kind) {
    return (kind >= 9 && kind <= 16) || (kind >= 18 && kind <= 58) || (kind >= 60 && kind <= 63) ||
           (kind >= 65 && kind <= 74);
}

}  // namespace provtool
