// Prints the header, sections and key records of a pack image.
#pragma once

#include <cstddef>
#include <cstdint>

namespace otppack {

// Prints what the image holds; returns 0, or -6 when the walk stops at a
// fault (already printed).
int32_t pack_list(const uint8_t* image, std::size_t size);

}  // namespace otppack
