/*
 * Keeps the table of fuse words and applies reads and burns to a ChipState passed in by the
 * caller. Reads and writes look the index up first, then check the access, and only then touch the
 * word. Burning ORs bits in and compares afterwards, so a failure status can come with a changed
 * chip.
 */
#include "otp_fuses.h"

#include <array>

#include "factory_status.h"

namespace vela_tee {
namespace {

constexpr FuseField rw(uint32_t index, uint32_t bits) {
    return {index, bits, FuseAccess::ReadWrite};
}

// The size is the sum of the groups: 32 user words, 8 hash words, 4 key words and 12 single fields
// make 56. One entry too many fails to compile, since the table is built in a constant expression.
constexpr std::array<FuseField, 56> make_table() {
    std::array<FuseField, 56> t{};
    std::size_t n = 0;
    for (uint32_t i = 0; i <= 31; ++i) {
        t[n++] = rw(i, 0xFFFFFFFF);  // user data
    }
    for (uint32_t i = 100; i <= 107; ++i) {
        t[n++] = rw(i, 0xFFFFFFFF);  // OEM key hash
    }
    for (uint32_t i = 108; i <= 111; ++i) {
        t[n++] = {i, 0xFFFFFFFF, FuseAccess::WriteOnly};  // AES key: never leaves the chip
    }
    t[n++] = rw(112, 0xFFFFFFFF);                  // REE segment id
    t[n++] = rw(113, 0x1);                         // REE security enable
    t[n++] = rw(114, 0x1);                         // boot security enable
    t[n++] = rw(115, 0x1);                         // MP provision done
    t[n++] = rw(116, 0x3);                         // SCS area size select
    t[n++] = rw(117, 0x3);                         // REE JTAG protection policy
    t[n++] = rw(200, 0x1);                         // eMMC boot disable
    t[n++] = rw(201, 0x1);                         // SPI boot disable
    t[n++] = rw(202, 0x1);                         // Dolby audio disable
    t[n++] = {203, 0xFFFF, FuseAccess::ReadOnly};  // OEM audio customer id
    t[n++] = {204, 0x1, FuseAccess::ReadOnly};     // production chip flag
    t[n++] = rw(205, 0x1);                         // USB boot disable
    return t;
}

constexpr std::array<FuseField, 56> kFields = make_table();
// Catches a table larger than its entries: the unused last element would have index 0.
static_assert(kFields.back().index == 205 && kFields.back().bits == 0x1);

}  // namespace

const FuseField* fuse_field(uint32_t index) {
    for (const FuseField& f : kFields) {
        if (f.index == index) {
            return &f;
        }
    }
    return nullptr;
}

uint32_t fuse_read(const ChipState& chip, uint32_t index, uint32_t& value, uint32_t& mask) {
    const FuseField* field = fuse_field(index);
    if (field == nullptr) {
        return kStatusOtpInvalidIdx;
    }
    // Set before the access check, so a write-only field still reports its width.
    mask = field->bits;
    if (field->access == FuseAccess::WriteOnly) {
        return kStatusOtpWriteonlyField;
    }
    value = chip.otp[index] & field->bits;
    return 0;
}

uint32_t fuse_write(ChipState& chip, uint32_t index, uint32_t data, uint32_t mask) {
    const FuseField* field = fuse_field(index);
    if (field == nullptr) {
        return kStatusOtpInvalidIdx;
    }
    if (field->access == FuseAccess::ReadOnly) {
        return kStatusOtpReadonlyField;
    }
    // With field bits 0x3 and mask 0xF, only 0x3 takes part. If the word holds 0x1 and data is
    // 0x2, it becomes 0x3, which differs from 0x2, so the call fails with the new bit burnt.
    const uint32_t under = mask & field->bits;
    chip.otp[index] |= data & under;
    return (chip.otp[index] & under) == (data & under) ? 0 : kStatusFailure;
}

uint32_t fuse_program_layout(ChipState& chip, std::span<const uint8_t> layout) {
    if (layout.size() != chip.layout.size()) {
        return kStatusFailure;
    }
    // The loop goes on after a mismatch, so the remaining bytes are burnt too. Asking for 0x01
    // over 0x02 leaves 0x03.
    bool same = true;
    for (std::size_t i = 0; i < layout.size(); ++i) {
        chip.layout[i] |= layout[i];
        same = same && chip.layout[i] == layout[i];
    }
    if (!same) {
        return kStatusFailure;
    }
    // Counts only runs that ended with the exact layout, including a repeat of the same one.
    ++chip.layout_programs;
    return 0;
}

}  // namespace vela_tee
