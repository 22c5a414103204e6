// Hexadecimal conversion: the accepted text, the errors a caller can tell
// apart, and the writer that must stay inside a register entry's 12-byte
// value field.
#include <gtest/gtest.h>
#include <kal_common.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <regex>
#include <string>

namespace {

struct ReadCase {
    const char* text;
    KalStatus status;
    uint64_t value;  // when status is OK
};

// The cases also fix which error wins. Overflow is decided by the number of digits, so sixteen
// zeros and a 1 overflow although the value is small. A bad character outranks too many digits, so
// the last text is malformed, not overflowing.
constexpr ReadCase kReadCases[] = {
    {"0", KAL_STATUS_OK, 0},
    {"0x0", KAL_STATUS_OK, 0},
    {"0x1f", KAL_STATUS_OK, 0x1F},
    {"0X1F", KAL_STATUS_OK, 0x1F},
    {"1f", KAL_STATUS_OK, 0x1F},
    {"aBcDeF", KAL_STATUS_OK, 0xABCDEF},
    {"0x3006", KAL_STATUS_OK, 0x3006},
    {"0xFFFFFFFF", KAL_STATUS_OK, 0xFFFFFFFFu},
    {"0x0123456789abcdef", KAL_STATUS_OK, 0x0123456789ABCDEFu},
    {"FFFFFFFFFFFFFFFF", KAL_STATUS_OK, UINT64_MAX},
    {"0x00", KAL_STATUS_OK, 0},
    {"", KAL_STATUS_PARSE, 0},
    {"0x", KAL_STATUS_PARSE, 0},
    {"0X", KAL_STATUS_PARSE, 0},
    {"x12", KAL_STATUS_PARSE, 0},
    {"0x12g", KAL_STATUS_PARSE, 0},
    {" 0x12", KAL_STATUS_PARSE, 0},
    {"0x12 ", KAL_STATUS_PARSE, 0},
    {"-1", KAL_STATUS_PARSE, 0},
    {"+1", KAL_STATUS_PARSE, 0},
    {"0x-1", KAL_STATUS_PARSE, 0},
    {"0x0x1", KAL_STATUS_PARSE, 0},
    {"12h", KAL_STATUS_PARSE, 0},
    {"0x1_0", KAL_STATUS_PARSE, 0},
    {"0x10000000000000000", KAL_STATUS_OVERFLOW, 0},  // 17 digits
    {"00000000000000001", KAL_STATUS_OVERFLOW, 0},    // 17 digits, even if small
    {"0x111111111111111111111g", KAL_STATUS_PARSE, 0},
};

// Runs each text through both readers. The checked one tells the errors apart; the plain one
// returns 0 for each refused text, just as it does for "0".
TEST(CommonConvert, ReadsTheDocumentedTextAndRefusesTheRest) {
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.text);
        // A marker value that no accepted case yields, so a write on failure shows up.
        uint64_t value = 0x5A5A;
        // With SIZE_MAX as the size, only the NUL ends the text.
        EXPECT_EQ(KalCommonConvert_hex2longChecked(c.text, SIZE_MAX, &value), c.status);
        if (c.status == KAL_STATUS_OK) {
            EXPECT_EQ(value, c.value);
            EXPECT_EQ(KalCommonConvert_hex2long(c.text), c.value);
        } else {
            EXPECT_EQ(value, 0x5A5Au) << "value written on failure";
            EXPECT_EQ(KalCommonConvert_hex2long(c.text), 0u);
        }
    }
    EXPECT_EQ(KalCommonConvert_hex2long(nullptr), 0u);
    uint64_t value = 0;
    EXPECT_EQ(KalCommonConvert_hex2longChecked(nullptr, 4, &value), KAL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(KalCommonConvert_hex2longChecked("1", 1, nullptr), KAL_STATUS_INVALID_ARGUMENT);
}

TEST(CommonConvert, ReadsAFixedFieldWithoutANulUpToItsSize) {
    // A register entry: 10 bytes of address text, then the read flag byte 1.
    std::array<char, 28> entry{};
    // The text is exactly 10 characters, so no NUL is copied and the size argument alone must stop
    // the reader.
    std::memcpy(entry.data(), "0x1234ABCD", 10);
    entry[10] = 1;
    uint64_t value = 0;
    EXPECT_EQ(KalCommonConvert_hex2longChecked(entry.data(), 10, &value), KAL_STATUS_OK);
    EXPECT_EQ(value, 0x1234ABCDu);
    // Read past the field, the flag byte makes the text malformed.
    EXPECT_EQ(KalCommonConvert_hex2longChecked(entry.data(), 11, &value), KAL_STATUS_PARSE);
    // A NUL inside the field ends the text there.
    std::memcpy(entry.data(), "0x12\0xxxxx", 10);
    EXPECT_EQ(KalCommonConvert_hex2longChecked(entry.data(), 10, &value), KAL_STATUS_OK);
    EXPECT_EQ(value, 0x12u);
    // A size of 0 reads as empty text, which is malformed, the same result as "" in the table
    // above.
    EXPECT_EQ(KalCommonConvert_hex2longChecked(entry.data(), 0, &value), KAL_STATUS_PARSE);
}

struct WriteCase {
    uint64_t value;
    const char* text;  // null: does not fit
};

// The field has 12 bytes: 2 for the prefix, 1 for the NUL and 9 for digits. 0xFFFFFFFFF has 9
// digits and is the largest value that fits; 0x1000000000 has 10 and would need 13 bytes.
constexpr WriteCase kWriteCases[] = {
    {0, "0x0"},
    {0xA, "0xA"},
    {0x1A2B, "0x1A2B"},
    {0xFFFF, "0xFFFF"},
    {0x80000000u, "0x80000000"},
    {0xFFFFFFFFu, "0xFFFFFFFF"},
    {0xFFFFFFFFFull, "0xFFFFFFFFF"},  // 11 characters and the NUL: the whole field
    {0x1000000000ull, nullptr},
    {UINT64_MAX, nullptr},
};

// The writer gets no size, so the test surrounds the field with '#' and checks both sides before
// it looks at the result.
TEST(CommonConvert, WritesInsideTheTwelveByteValueField) {
    for (const WriteCase& c : kWriteCases) {
        SCOPED_TRACE(c.value);
        // The register entry: value field at 16..27, and guard bytes behind it.
        std::array<char, 40> entry;
        entry.fill('#');
        const KalStatus status = KalCommonConvert_hex2long_(c.value, entry.data() + 16);
        for (std::size_t i = 28; i < entry.size(); ++i) {
            ASSERT_EQ(entry[i], '#') << "byte " << i << " written";
        }
        for (std::size_t i = 0; i < 16; ++i) {
            ASSERT_EQ(entry[i], '#') << "byte " << i << " written";
        }
        if (c.text == nullptr) {
            EXPECT_EQ(status, KAL_STATUS_OVERFLOW);
            // A refused value must leave the field as it was, with no partial text.
            EXPECT_EQ(std::string(entry.data() + 16, 12), std::string(12, '#'));
        } else {
            EXPECT_EQ(status, KAL_STATUS_OK);
            EXPECT_STREQ(entry.data() + 16, c.text);
            uint64_t back = 0;
            // Reading back with the full field size of 12 also shows that the NUL ends the text
            // before the bytes left over.
            EXPECT_EQ(KalCommonConvert_hex2longChecked(entry.data() + 16, 12, &back),
                      KAL_STATUS_OK);
            EXPECT_EQ(back, c.value);
        }
    }
    EXPECT_EQ(KalCommonConvert_hex2long_(1, nullptr), KAL_STATUS_INVALID_ARGUMENT);
}

TEST(CommonConvert, SizedWriterRefusesWhatDoesNotFit) {
    char text[8];
    std::memset(text, '#', sizeof text);
    // 0x1234 takes 6 characters and a NUL, so 7 bytes are just enough and 6 are refused below with
    // nothing written.
    EXPECT_EQ(KalCommonConvert_long2hex(0x1234, text, 7), KAL_STATUS_OK);
    EXPECT_STREQ(text, "0x1234");
    std::memset(text, '#', sizeof text);
    EXPECT_EQ(KalCommonConvert_long2hex(0x1234, text, 6), KAL_STATUS_OVERFLOW);
    EXPECT_EQ(std::string(text, sizeof text), std::string(sizeof text, '#'));
    EXPECT_EQ(KalCommonConvert_long2hex(0, text, 0), KAL_STATUS_OVERFLOW);
    // The longest text is 2 + 16 characters and a NUL, 19 bytes, so 20 hold any 64-bit value.
    char wide[20];
    EXPECT_EQ(KalCommonConvert_long2hex(UINT64_MAX, wide, sizeof wide), KAL_STATUS_OK);
    EXPECT_STREQ(wide, "0xFFFFFFFFFFFFFFFF");
}

// The accepted text written once more as regular expressions, as the
// oracle for texts drawn at random from an alphabet that mixes digits,
// prefixes and near misses.
TEST(CommonConvert, RandomTextsAgreeWithTheRegularExpressionOfTheAcceptedText) {
    const std::regex accepted("(0[xX])?([0-9a-fA-F]{1,16})");
    // Matches only when every character after the prefix is a digit, so a long text with a bad
    // character stays malformed.
    const std::regex overlong("(0[xX])?[0-9a-fA-F]{17,}");
    constexpr char kAlphabet[] = "0123456789abcdefABCDEFxXg -+_";
    // The fixed seed gives the same sequence of generator values on each run, so a failure can be
    // repeated.
    std::mt19937 random(20261213);
    std::uniform_int_distribution<std::size_t> length_of(0, 22);
    // The upper bound is inclusive and sizeof counts the NUL, so subtracting 2 gives the index of
    // the last real character.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const std::size_t length = length_of(random);
        for (std::size_t i = 0; i < length; ++i) {
            text.push_back(kAlphabet[pick(random)]);
        }
        // Random picks seldom start with 0x, so every third round forces it on texts of at least 3
        // characters. With lengths up to 22, that leaves room for 20 digits, enough to reach the
        // overflow case.
        if (round % 3 == 0 && text.size() > 2) {
            text[0] = '0';
            text[1] = 'x';
        }
        std::smatch match;
        KalStatus expected = KAL_STATUS_PARSE;
        uint64_t expected_value = 0;
        if (std::regex_match(text, match, accepted)) {
            expected = KAL_STATUS_OK;
            // Group 2 holds the digits without the prefix, 16 at most, so strtoull cannot
            // overflow.
            expected_value = std::strtoull(match[2].str().c_str(), nullptr, 16);
        } else if (std::regex_match(text, overlong)) {
            expected = KAL_STATUS_OVERFLOW;
        }
        uint64_t value = 0;
        // Passes the exact length, so here the size ends the text, where the table test relies on
        // the NUL.
        ASSERT_EQ(KalCommonConvert_hex2longChecked(text.c_str(), text.size(), &value), expected)
            << '"' << text << '"';
        if (expected == KAL_STATUS_OK) {
            ASSERT_EQ(value, expected_value) << '"' << text << '"';
        }
    }
}

TEST(CommonConvert, EveryValueThatFitsReadsBackAndNoOtherFits) {
    std::mt19937_64 random(7);
    for (int round = 0; round < 20000; ++round) {
        // The random shift of 0 to 63 spreads values over all bit lengths. Unshifted, nearly all
        // would be above 36 bits and hardly any would reach the read-back check.
        const uint64_t value = random() >> (random() % 64);
        char field[KAL_COMMON_HEX_TEXT_SIZE];
        const KalStatus status = KalCommonConvert_hex2long_(value, field);
        // Nine hexadecimal digits are 36 bits, so this is the exact limit: each value above it
        // must be refused, and each one up to it must be written and read back unchanged.
        if (value > 0xFFFFFFFFFull) {
            ASSERT_EQ(status, KAL_STATUS_OVERFLOW) << value;
            continue;
        }
        ASSERT_EQ(status, KAL_STATUS_OK) << value;
        ASSERT_EQ(KalCommonConvert_hex2long(field), value);
    }
}

}  // namespace
