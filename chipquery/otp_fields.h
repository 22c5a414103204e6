// The names of the OTP words, printed as help for the OTP commands.
#pragma once

#include <cstdint>

namespace chipquery {

struct OtpField {
    uint32_t index;
    const char* name;
};

// Prints the field table, every line indented by 16 spaces.
void print_otp_field_table();

}  // namespace chipquery
