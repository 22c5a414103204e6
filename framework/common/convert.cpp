// Hexadecimal conversion. Accepted text: an optional "0x" or "0X", then 1 to
// 16 hexadecimal digits in either case, then the end of the text (a NUL or
// the end of the field). Written text: "0x" and upper-case digits without
// leading zeros, sized for the 12-byte value field of a register entry.
#include <kal_common.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::size_t kMostDigits = 16;

int digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

extern "C" {

KalStatus KalCommonConvert_hex2longChecked(const char* text, size_t size, uint64_t* value) {
    if (text == nullptr || value == nullptr) {
        return KAL_STATUS_INVALID_ARGUMENT;
    }
    const std::size_t length = strnlen(text, size);
    std::size_t at = 0;
    if (length >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        at = 2;
    }
    if (at == length) {
        return KAL_STATUS_PARSE;  // no digits
    }
    uint64_t result = 0;
    for (std::size_t digits = 0; at < length; ++at, ++digits) {
        const int digit = digit_value(text[at]);
        if (digit < 0) {
            return KAL_STATUS_PARSE;
        }
        if (digits == kMostDigits) {
            // Only digits may follow: report the overlong text once the rest
            // is known to be digits, so "0x" + 20 digits + "g" is malformed.
            for (++at; at < length; ++at) {
                if (digit_value(text[at]) < 0) {
                    return KAL_STATUS_PARSE;
                }
            }
            return KAL_STATUS_OVERFLOW;
        }
        result = result << 4 | static_cast<uint64_t>(digit);
    }
    *value = result;
    return KAL_STATUS_OK;
}

uint64_t KalCommonConvert_hex2long(const char* text) {
    uint64_t value = 0;
    if (KalCommonConvert_hex2longChecked(text, SIZE_MAX, &value) != KAL_STATUS_OK) {
        return 0;
    }
    return value;
}

KalStatus KalCommonConvert_long2hex(uint64_t value, char* text, size_t size) {
    if (text == nullptr) {
        return KAL_STATUS_INVALID_ARGUMENT;
    }
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char reversed[kMostDigits];
    std::size_t digits = 0;
    do {
        reversed[digits++] = kDigits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    const std::size_t needed = 2 + digits + 1;  // "0x", the digits, the NUL
    if (needed > size) {
        return KAL_STATUS_OVERFLOW;
    }
    text[0] = '0';
    text[1] = 'x';
    for (std::size_t i = 0; i < digits; ++i) {
        text[2 + i] = reversed[digits - 1 - i];
    }
    text[2 + digits] = '\0';
    return KAL_STATUS_OK;
}

KalStatus KalCommonConvert_hex2long_(uint64_t value, char* text) {
    return KalCommonConvert_long2hex(value, text, KAL_COMMON_HEX_TEXT_SIZE);
}

}  // extern "C"
