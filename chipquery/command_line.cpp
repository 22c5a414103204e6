/*
 * Turns the program's arguments into one chip read or one OTP access and returns the resulting
 * exit status. The first argument is a category number that selects the action; category 6 has
 * subcommands of its own, handled by a second dispatcher. Argument counts are checked before any
 * argument is used, and numbers are parsed before the operation that needs them starts. Wrong
 * usage gives -1, while a status from an operation is passed on unchanged.
 */
#include "command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "chip_reads.h"
#include "otp_fields.h"
#include "otp_words.h"
#include "usage.h"

namespace chipquery {
namespace {

constexpr int kArgumentError = -1;

int usage_error(const char* program) {
    print_usage(program);
    return kArgumentError;
}

// Used when a subcommand is known but its arguments are missing or too many, where the table of
// OTP fields helps the user choose an index.
int otp_usage_error(const char* program) {
    print_usage(program);
    print_otp_field_table();
    return kArgumentError;
}

// Parses one argument, naming it on standard error when it is no number.
bool parse_argument(const char* text, const char* what, uint32_t& value) {
    if (parse_number(text, value)) {
        return true;
    }
    std::fprintf(stderr, "Invalid <%s>: '%s'\n", what, text);
    return false;
}

int otp_read_command(const char* index_text) {
    uint32_t index = 0;
    if (!parse_argument(index_text, "otp_index", index)) {
        return kArgumentError;
    }
    uint32_t value = 0;
    uint32_t mask = 0;
    // The value and mask are printed only when this returns 0; otherwise the status becomes the
    // program's result.
    const int status = _otp_read(index, &value, &mask);
    if (status != 0) {
        std::fprintf(stderr, "otpread failed for index %u (status=%d)\n", index, status);
        return status;
    }
    std::printf("OTP[%u] = 0x%08X, mask=0x%08X\n", index, value, mask);
    return 0;
}

int otp_write_command(char** args) {
    uint32_t index = 0;
    uint32_t data = 0;
    uint32_t mask = 0;
    // Parsing stops at the first bad argument, so one message is printed and nothing is written
    // unless all three are numbers.
    if (!parse_argument(args[0], "otp_index", index) || !parse_argument(args[1], "data", data) ||
        !parse_argument(args[2], "mask", mask)) {
        return kArgumentError;
    }
    const int status = _otp_write(index, data, mask);
    if (status != 0) {
        std::fprintf(stderr, "otpwrite failed for index %u (status=%d)\n", index, status);
        return status;
    }
    std::printf("Wrote OTP[%u]: data=0x%08X mask=0x%08X\n", index, data, mask);
    return 0;
}

// Category 6: `args` are the arguments after the category.
int otp_command(const char* program, int count, char** args) {
    // Both subcommands take at least one argument, so a lone subcommand, even an unknown one, gets
    // the OTP usage text.
    if (count < 2) {
        return otp_usage_error(program);
    }
    if (std::strcmp(args[0], "otpread") == 0) {
        // The count includes the subcommand itself: otpread with its index makes 2, and otpwrite
        // with index, data and mask makes 4.
        return count == 2 ? otp_read_command(args[1]) : otp_usage_error(program);
    }
    if (std::strcmp(args[0], "otpwrite") == 0) {
        return count == 4 ? otp_write_command(args + 1) : otp_usage_error(program);
    }
    std::fprintf(stderr, "Unknown subcommand for category 6: '%s'\n", args[0]);
    return usage_error(program);
}

}  // namespace

// Accepts a whole string as a 32-bit number and leaves value untouched on failure. Base 0 lets the
// prefix choose the base: "16", "0x10" and "020" all give 16.
bool parse_number(const char* text, uint32_t& value) {
    char* end = nullptr;
    // strtoul sets errno on overflow but does not clear it on success, so an older ERANGE would
    // otherwise reject a good number.
    errno = 0;
    const unsigned long number = std::strtoul(text, &end, 0);
    // In order: no digits at all (an empty string too), trailing text as in "12x", overflow of
    // unsigned long, and values above 32 bits where unsigned long is wider.
    if (end == text || *end != '\0' || errno == ERANGE || number > 4294967295UL) {
        return false;
    }
    value = static_cast<uint32_t>(number);
    return true;
}

int run_command_line(int argc, char** argv) {
    const char* program = argv[0];
    if (argc < 2) {
        return usage_error(program);
    }
    uint32_t category = 0;
    if (!parse_number(argv[1], category)) {
        std::fprintf(stderr, "Invalid <category>: '%s'\n", argv[1]);
        return usage_error(program);
    }
    switch (category) {
        case 0:
            return argc == 2 ? _read_jtag_status() : usage_error(program);
        case 1: {
            if (argc != 3) {
                return usage_error(program);
            }
            uint32_t which = 0;  // every case reads the NDS id
            if (!parse_argument(argv[2], "case", which)) {
                // Unlike a bad category, a bad case number gets only its own message, without the
                // usage text.
                return kArgumentError;
            }
            return _read_cas4_pubOtp();
        }
        case 2:
            return argc == 2 ? _read_public_otp_items() : usage_error(program);
        case 3:
            return argc == 2 ? _read_SOC_UID() : usage_error(program);
        case 4:
            return argc == 2 ? _read_chip_rev() : usage_error(program);
        case 6:
            // Drops the program name and the category, so "6 otpread 5" arrives as a count of 2
            // with args[0] being "otpread".
            return otp_command(program, argc - 2, argv + 2);
        default:
            return usage_error(program);
    }
}

}  // namespace chipquery
