/*
 * Parses a pack with two nested walks: the outer one steps from section to section by their sizes,
 * the inner one from record to record within an application-key section. Each item is handed to
 * the visitor as soon as its own bounds hold, so a visitor may already have acted on earlier items
 * when a later one makes the walk fail. A nonzero visitor result passes up through both levels
 * unchanged. The structures given to visitors point into the caller's image and are valid only as
 * long as it is.
 */
#include "pack_walk.h"

#include <cstdio>

#include "byte_order.h"
#include "pack_layout.h"

namespace provtool {

namespace {

constexpr const char* kMsgBadBounds =
    "Error: Invalid Image package!Payload from 0x%x to 0x%x does not fit an image of 0x%zx "
    "bytes\n";
constexpr const char* kMsgSectionCut =
    "Error: Invalid Image package!0x%x bytes at offset 0x%x are too few for a section header\n";
constexpr const char* kMsgSectionTooSmall =
    "Error: Invalid Image package!Section at offset 0x%x has size 0x%x, less than 8\n";
constexpr const char* kMsgSectionPastEnd =
    "Error: Invalid Image package!Section at offset 0x%x with size 0x%x runs past the payload end "
    "0x%x\n";
constexpr const char* kMsgNoRecordCount =
    "Error: Invalid Image package!App key section at offset 0x%x with size 0x%x has no room for "
    "its record count\n";
constexpr const char* kMsgRecordPastEnd =
    "Error: Invalid Image package!App key record %u at offset 0x%x runs past its section end "
    "0x%x\n";

}  // namespace

uint32_t pack_header_size(const uint8_t* image) {
    return load_le32(image + kPackHeaderSizeOffset);
}

uint32_t pack_payload_size(const uint8_t* image) {
    return load_le32(image + kPackPayloadSizeOffset);
}

int32_t pack_walk_sections(const uint8_t* image, std::size_t image_size,
                           const SectionVisitor& visit) {
    // 64-bit arithmetic throughout: H + P and offset + size cannot wrap.
    if (image_size < kPackHeaderMinSize) {
        // The sizes are shown as zero because the image is too short for its header fields to be
        // read.
        std::printf(kMsgBadBounds, 0u, 0u, image_size);
        return kPackInvalid;
    }
    const uint64_t start = pack_header_size(image);
    // With H = 36 and P = 0xFFFFFFF0 the sum is 0x100000014; in 32 bits it would wrap to 20 and
    // pass the check against the image size.
    const uint64_t end = start + pack_payload_size(image);
    if (start < kPackHeaderMinSize || end > image_size) {
        std::printf(kMsgBadBounds, static_cast<unsigned>(start), static_cast<unsigned>(end),
                    image_size);
        return kPackInvalid;
    }
    // A payload size of zero gives no sections and succeeds.
    for (uint64_t offset = start; offset < end;) {
        if (end - offset < kSectionHeaderSize) {
            std::printf(kMsgSectionCut, static_cast<unsigned>(end - offset),
                        static_cast<unsigned>(offset));
            return kPackInvalid;
        }
        const uint8_t* at = image + offset;
        const uint32_t size = load_le32(at + kSectionSizeOffset);
        // A size of zero would keep offset in place and the loop would never end.
        if (size < kSectionHeaderSize) {
            std::printf(kMsgSectionTooSmall, static_cast<unsigned>(offset), size);
            return kPackInvalid;
        }
        if (offset + size > end) {
            std::printf(kMsgSectionPastEnd, static_cast<unsigned>(offset), size,
                        static_cast<unsigned>(end));
            return kPackInvalid;
        }
        const PackSection section{static_cast<uint32_t>(offset), load_le32(at + kSectionTypeOffset),
                                  size, at};
        if (int32_t result = visit(section); result != 0) {
            return result;
        }
        offset += size;
    }
    return 0;
}

int32_t pack_app_key_count(const PackSection& section, uint32_t* count) {
    // The count takes bytes 8 to 11, so 12 bytes are the least that will do, even for a count of
    // zero.
    if (section.size < kAppKeyRecordsOffset) {
        std::printf(kMsgNoRecordCount, section.offset, section.size);
        return kPackInvalid;
    }
    *count = load_le32(section.data + kAppKeyCountOffset);
    return 0;
}

int32_t pack_walk_app_keys(const PackSection& section, const RecordVisitor& visit) {
    uint32_t count = 0;
    if (int32_t result = pack_app_key_count(section, &count); result != 0) {
        return result;
    }
    uint64_t at = kAppKeyRecordsOffset;  // within the section
    // The count is not checked up front: each record takes at least 28 bytes, so a count too large
    // for the section fails at the first record that does not fit.
    for (uint32_t index = 0; index < count; ++index) {
        // at never exceeds section.size: it starts at 12, which pack_app_key_count() has checked,
        // and grows only by amounts checked below. The subtraction therefore cannot wrap.
        if (section.size - at < kRecordHeaderSize) {
            std::printf(kMsgRecordPastEnd, index, static_cast<unsigned>(section.offset + at),
                        section.offset + section.size);
            return kPackInvalid;
        }
        const uint8_t* record = section.data + at;
        const uint32_t length = load_le32(record + kRecordLengthOffset);
        // Data is padded to a multiple of four: length 5 takes 8 bytes. The widening matters for
        // length 0xFFFFFFFF, which pads to 0x100000000 here but would wrap to 0 in 32 bits and
        // pass the next check.
        const uint64_t padded = (static_cast<uint64_t>(length) + 3) & ~uint64_t{3};
        if (section.size - at - kRecordHeaderSize < padded) {
            std::printf(kMsgRecordPastEnd, index, static_cast<unsigned>(section.offset + at),
                        section.offset + section.size);
            return kPackInvalid;
        }
        const AppKeyRecord key{index,
                               static_cast<uint32_t>(section.offset + at),
                               load_le32(record + kRecordKindOffset),
                               length,
                               record + kRecordDigestOffset,
                               record + kRecordHeaderSize};
        if (int32_t result = visit(key); result != 0) {
            return result;
        }
        at += kRecordHeaderSize + padded;
    }
    // Bytes left in the section after the last counted record are ignored.
    return 0;
}

int32_t pack_walk_all_app_keys(const uint8_t* image, std::size_t image_size,
                               const RecordVisitor& visit) {
    return pack_walk_sections(image, image_size, [&](const PackSection& section) {
        // Sections of other types, unknown ones included, are passed over, though their bounds are
        // still checked by the outer walk.
        return section.type == kSectionAppKeys ? pack_walk_app_keys(section, visit) : 0;
    });
}

}  // namespace provtool
