/*
 * Prints the command-line help to standard output, listing the categories and then the arguments,
 * samples and return codes of the OTP commands. It only prints: nothing here parses arguments or
 * ends the program.
 */
#include "usage.h"

#include <cstdio>

namespace chipquery {

// The name goes in as a %s argument, not as part of a format, so a percent sign in it prints as it
// is. It must not be null. The texts themselves are formats, so a literal percent sign added to
// one has to be doubled.
void print_usage(const char* program) {
    const char* p = program;
    std::printf("Usage:\n");
    std::printf("    %s category case ...\n", p);
    std::printf("\n");
    std::printf("    category:\n");
    std::printf("        0: read JTAG status (check CAS automatically)\n");
    std::printf("        1: read CAS4 PUBLIC OTP\n");
    std::printf("            case:\n");
    std::printf("                0: read CAS4 NDSID\n");
    std::printf("        2: read encrypted public OTP items to %s\n", "/data/otp_dump.bin");
    std::printf("        3: read SOC_UID from OTP\n");
    std::printf("        4: read chip revision from OTP\n");
    std::printf("        6: OTP utility commands\n");
    std::printf("            usage:\n");
    std::printf("                %s 6 otpread  <otp_index>\n", p);
    std::printf("                %s 6 otpread    0\n", p);
    std::printf("                %s 6 otpread    1\n", p);
    std::printf("\n");
    // In the samples the data bits lie inside the mask: 0x500 within 0xFFF, and 0x1A2B0000 within
    // 0xFFFF0000, which covers the upper 16 bits alone.
    std::printf("                %s 6 otpwrite <otp_index> <data> <mask>\n", p);
    std::printf("                %s 6 otpwrite 1 0x500      0xFFF\n", p);
    std::printf("                %s 6 otpwrite 2 0x1A2B3C4D 0xFFFFFFFF\n", p);
    std::printf("                %s 6 otpwrite 3 0x1A2B0000 0xFFFF0000\n", p);
    std::printf("                %s 6 otpwrite 4 0x00010000 0x00010000\n", p);
    std::printf("\n");
    std::printf("            Note:\n");
    std::printf("                - otp_index: can be decimal or hex (e.g., 10 or 0xA)\n");
    std::printf("                - otpread  : read OTP value at index\n");
    std::printf("                             return:  0          : Success\n");
    std::printf("                             return:  0xFF000001 : STATUS_FAILURE\n");
    std::printf("                             return:  0xFF000050 : STATUS_OTP_INVALID_IDX\n");
    std::printf(
        "                             return:  0xFF000052 : STATUS_OTP_ERROR_WRITEONLY_FIELD\n");
    std::printf("                - otpwrite : write OTP with data and mask\n");
    std::printf("                             return:  0          : Success\n");
    std::printf("                             return:  0xFF000001 : STATUS_FAILURE\n");
    std::printf("                             return:  0xFF000050 : STATUS_OTP_INVALID_IDX\n");
    std::printf(
        "                             return:  0xFF000051 : STATUS_OTP_ERROR_READONLY_FIELD\n");
}

}  // namespace chipquery
