// The public OTP item block (256 bytes, little-endian fields) printed field
// by field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace chipquery {

inline constexpr std::size_t kPublicItemsSize = 256;

void print_public_items(std::span<const uint8_t> block);

}  // namespace chipquery
