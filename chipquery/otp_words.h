// Single OTP words: read one with its mask, write one under a mask.
// Both return 0 for success and 1 for failure.
#pragma once

#include <cstdint>

namespace chipquery {

// Largest index handed to the trusted application; it refuses the holes.
inline constexpr uint32_t kOtpIndexMax = 205;

int _otp_read(uint32_t index, uint32_t* value, uint32_t* mask);
int _otp_write(uint32_t index, uint32_t data, uint32_t mask);

}  // namespace chipquery
