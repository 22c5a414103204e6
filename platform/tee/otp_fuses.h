// The chip's OTP fuse words as the factory application exposes them: which
// indices exist, which bits each holds, who may read or write it, and the
// rule of fuses: a bit once set stays set.
#pragma once

#include <cstdint>
#include <span>

#include "chip_state.h"

namespace vela_tee {

enum class FuseAccess { ReadWrite, ReadOnly, WriteOnly };

struct FuseField {
    uint32_t index;
    uint32_t bits;  // the bits the word really has
    FuseAccess access;
};

// The field at `index`, or null for an index the chip does not have.
const FuseField* fuse_field(uint32_t index);

// Reads one word. Returns 0 or a factory status; `mask` is set to the
// field's bits whenever the field exists, `value` only when it may be read.
uint32_t fuse_read(const ChipState& chip, uint32_t index, uint32_t& value, uint32_t& mask);

// Burns the bits of `data` under `mask` (bits outside the field are ignored).
// Bits are only ever set; asking for a burnt bit to be 0 leaves it set and
// answers kStatusFailure after the other bits were burnt.
uint32_t fuse_write(ChipState& chip, uint32_t index, uint32_t data, uint32_t mask);

// Burns a whole OTP layout the same way: every byte ORed into the fuses, and
// kStatusFailure when the result differs from the layout asked for.
uint32_t fuse_program_layout(ChipState& chip, std::span<const uint8_t> layout);

}  // namespace vela_tee
