/*
 * Checks the parsers that turn text into channel specs, channel lists, frame masks and MAC
 * addresses. Each test calls a parser directly and compares its return value and the result it
 * wrote. Where the error text matters, console_of() captures it with the time stamp and source
 * line masked, so the whole message can be compared.
 */
#include "input.h"

#include <gtest/gtest.h>

#include "fixture.h"

using vela_test::console_of;

TEST(InputChanspec, TextsAndTheirDescriptors) {
    // An expected 0 means the text is rejected. For 36/80 and 48/80 the low byte is 0x2A, the
    // centre channel 42, and bits 8 to 10 give the position of the 20 MHz channel within the
    // block: 0 for 36, 3 for 48. In the 2.4 GHz band, 6u has centre 4 and 6l has centre 8.
    // Trailing spaces are accepted, but other text after them is not.
    const std::pair<const char*, uint16_t> cases[] = {
        {"36", 0xD024},
        {"1", 0x1001},
        {"6g1", 0x5001},
        {"5g36", 0xD024},
        {"2g36", 0xD024},
        {"36/80", 0xE02A},
        {"48/80", 0xE32A},
        {"40l", 0xD926},
        {"40/40", 0xD926},
        {"40u", 0xD926},
        {"6u", 0x1804},
        {"6l", 0x1808},
        {"100/160", 0xE872},
        {"165/80", 0xE0AB},
        {"36/20", 0xD024},
        {"36  ", 0xD024},
        {"6/40", 0x1800},
        {"201", 0x50C9},
        {"36U", 0xD024 | 0x0800 | 0x0002},
        {"36/320", 0},
        {"36x", 0},
        {"14/80", 0},
        {"", 0},
        {"g36", 0},
        {"3g36", 0},
        {"5g", 0},
        {"36/", 0},
        {"36/40+", 0},
        {"36 x", 0},
        {"7/80", 0},
        {"50/160x", 0},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(vela_csi_util_parse_chanspec(text), expected) << '"' << text << '"';
    }
}

TEST(InputChannelList, PiecesSeparatorsAndErrors) {
    vela_chanspec_list list{};
    EXPECT_EQ(vela_csi_util_parse_channel_list("36,40 44", &list, 256), 3);
    EXPECT_EQ(list.chanspec[2], 0xD02C);
    // The result is the total in the list, not the number just added: three entries from before
    // plus channels 1 and 6. The empty piece between the commas is skipped.
    EXPECT_EQ(vela_csi_util_parse_channel_list("1,,  6", &list, 256), 5) << "appended";

    vela_chanspec_list empty{};
    // A separator at the very start is not skipped: parsing ends with no entries.
    EXPECT_EQ(vela_csi_util_parse_channel_list(" 36,40", &empty, 256), 0);

    struct Case {
        const char* text;
        int32_t capacity;
        int32_t result;
        const char* message;
    };
    // Each failure has its own code: -3 for a piece that is no chanspec, -4 for more pieces than
    // the capacity, -2 for an overlong piece.
    const Case cases[] = {
        {"36,abc", 256, -3,
         "[T] vela_csi_util_parse_channel_list(L): *Error, could not parse chanspec starting at "
         "\"abc\" in list:\n36,abc\n"},
        {"36,40,44", 2, -4,
         "[T] vela_csi_util_parse_channel_list(L): *Warning, too many chanspecs (more than 2) in "
         "chanspec list:\n36,40,44\n"},
        {"36,0123456789012345678901234567890123", 256, -2,
         "[T] vela_csi_util_parse_channel_list(L): *Error, string "
         "\"0123456789012345678901234567890123\" before ',' or ' ' is too long\n"},
    };
    for (const Case& c : cases) {
        vela_chanspec_list l{};
        int32_t result = 0;
        const std::string out =
            console_of([&] { result = vela_csi_util_parse_channel_list(c.text, &l, c.capacity); });
        EXPECT_EQ(result, c.result) << c.text;
        EXPECT_EQ(out, c.message);
    }
    EXPECT_EQ(vela_csi_util_parse_channel_list(nullptr, &list, 256), -1);
    EXPECT_EQ(vela_csi_util_parse_channel_list("36", &list, 0), -1);
}

TEST(InputFrameMask, KeywordsCaseAndUnknownWords) {
    uint16_t mask[4] = {};
    // The array index is the 802.11 frame type and the bit number is the subtype: a beacon is type
    // 0, subtype 8, hence 0x100 in mask[0].
    EXPECT_EQ(vela_csi_util_parse_fc_mask_list("BEACON,ba,qos", mask), 0);
    EXPECT_EQ(mask[0], 0x100);
    EXPECT_EQ(mask[1], 0x200);
    EXPECT_EQ(mask[2], 0x100);
    EXPECT_EQ(mask[3], 0);

    uint16_t more[4] = {};
    const std::string out = console_of([&] {
        // An unknown word is reported on the console but does not fail the call; the bits of the
        // words before it stay set.
        EXPECT_EQ(vela_csi_util_parse_fc_mask_list(
                      "action rts,cts ack data null nulldata qosdata qosnull blockack bogus", more),
                  0);
    });
    EXPECT_EQ(out,
              "[T] vela_csi_util_parse_fc_mask_list(L): *Error, unsupport mask string 'bogus'\n");
    EXPECT_EQ(more[0], 0x2000);
    EXPECT_EQ(more[1], 0x200 | 0x800 | 0x1000 | 0x2000);
    // null and nulldata both stand for subtype 4, so together they add just 0x10.
    EXPECT_EQ(more[2], 0x1 | 0x10 | 0x100 | 0x1000);

    uint16_t all[4] = {};
    EXPECT_EQ(vela_csi_util_parse_fc_mask_list("all", all), 0);
    EXPECT_EQ(all[3], 0xFFFF);
    EXPECT_EQ(
        console_of(
            [&] { EXPECT_EQ(vela_csi_util_parse_fc_mask_list("beaconbeaconbeacon", all), -2); }),
        "[T] vela_csi_util_parse_fc_mask_list(L): *Error, string \"beaconbeaconbeacon\" before ',' "
        "or ' ' is too long\n");
    EXPECT_EQ(vela_csi_util_parse_fc_mask_list(nullptr, all), -1);
}

TEST(InputMac, ColonsOnly) {
    uint8_t mac[6] = {1, 1, 1, 1, 1, 1};
    EXPECT_EQ(vela_csi_util_mac_string_to_array("11:22:33:44:55:66", mac), 0);
    EXPECT_EQ(std::vector<uint8_t>(mac, mac + 6),
              (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
    // Single digits are accepted, text after the sixth value is ignored, and 0x1FF is cut to 0xFF.
    EXPECT_EQ(vela_csi_util_mac_string_to_array("a:b:c:d:e:1ff trailing", mac), 0);
    EXPECT_EQ(mac[5], 0xFF) << "low 8 bits";
    const std::string out = console_of(
        [&] { EXPECT_EQ(vela_csi_util_mac_string_to_array("11-22-33-44-55-66", mac), -1); });
    EXPECT_EQ(out,
              "[T] vela_csi_util_mac_string_to_array(L): *Error, ignore wrong string: "
              "11-22-33-44-55-66\n");
    // 0x0A comes from the previous successful parse, so a rejected string must leave the array as
    // it was.
    EXPECT_EQ(mac[0], 0x0A) << "unchanged";
    console_of([&] { EXPECT_EQ(vela_csi_util_mac_string_to_array("11:22:33:44:55", mac), -1); });
}
