/*
 * Turns the text a user types into the values a capture is set up with: channel specs packed in 16
 * bits, frame-control masks and MAC addresses. The two list parsers share one splitter that copies
 * each piece into a small buffer and hands it to a lambda; the channel list then runs each piece
 * through the single-channel parser. Both add to what the caller's list or mask already holds, so
 * the caller must set the starting state. Failures come back as 0 from the single-channel parser
 * and as negative numbers from the others.
 */
#include "input.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <span>

#include "util.h"

namespace {

constexpr uint16_t kBand2G = 0x0000;
constexpr uint16_t kBand5G = 0xC000;
constexpr uint16_t kBand6G = 0x4000;
constexpr uint16_t kBw20 = 0x1000;
constexpr uint16_t kBw40 = 0x1800;
constexpr uint16_t kBw80 = 0x2000;
constexpr uint16_t kBw160 = 0x2800;

// Centre channels of the 5 GHz blocks. find_block derives a block's lowest channel from its
// centre, so the blocks from 149 up need no separate grid.
constexpr std::array<uint8_t, 14> kCentres40 = {38,  46,  54,  62,  102, 110, 118,
                                                126, 134, 142, 151, 159, 167, 175};
constexpr std::array<uint8_t, 7> kCentres80 = {42, 58, 106, 122, 138, 155, 171};
constexpr std::array<uint8_t, 2> kCentres160 = {50, 114};

constexpr const char* kSeparators = " ,";

// Reads a decimal number at *p; false if there is none.
bool read_number(const char** p, uint32_t* value) {
    if (!std::isdigit(static_cast<unsigned char>(**p))) {
        return false;
    }
    uint32_t n = 0;
    while (std::isdigit(static_cast<unsigned char>(**p))) {
        // Capping at 100000 keeps the next step, at most 1000009, well inside 32 bits, so a long
        // run of digits can't wrap round to a valid channel.
        n = std::min<uint32_t>(n * 10 + static_cast<uint32_t>(**p - '0'), 100000);
        ++*p;
    }
    *value = n;
    return true;
}

// The cast matters: std::tolower is undefined for a negative char other than EOF.
char lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Finds the block holding `channel` among the centres of a wide channel;
// returns false when none does.
bool find_block(std::span<const uint8_t> centres, uint32_t bandwidth, uint32_t channel,
                uint32_t* centre, uint32_t* sideband) {
    for (const uint8_t c : centres) {
        // The lowest 20 MHz channel lies 2, 6 or 14 below the centre for 40, 80 or 160 MHz. For
        // centre 42 at 80 MHz that is 36.
        const uint32_t low = (c - (bandwidth / 10 - 2)) & 0xFF;
        const uint32_t offset = channel - low;  // wraps above any block when below it
        // Channel 44 in the block from 36 has offset 8, hence sideband 2 of 0 to 3. Channel 38 has
        // offset 2, is off the 4-step grid and is refused.
        if (offset % 4 == 0 && offset / 4 < bandwidth / 20) {
            *centre = c;
            *sideband = offset / 4;
            return true;
        }
    }
    return false;
}

// Calls fn(piece) for every piece between blanks and commas; stops early when
// fn returns nonzero, or with -2 for a piece longer than max_len.
template <typename Fn>
int32_t for_each_piece(const char* who, const char* text, std::size_t max_len, Fn fn) {
    const char* p = text;
    for (;;) {
        const std::size_t len = std::strcspn(p, kSeparators);
        // Once the strspn below has skipped the separators, a zero length can only mean the end of
        // the text.
        if (len == 0) {
            return 0;
        }
        if (len > max_len) {
            VELA_PRINT_AS(who, "*Error, string \"%s\" before ',' or ' ' is too long\n", p);
            return -2;
        }
        // Zero-filled so that the copy is terminated; max_len must therefore stay at 31 or less.
        // The piece lives for one call of fn only.
        char piece[32] = {};
        std::memcpy(piece, p, len);
        if (const int32_t r = fn(piece); r != 0) {
            return r;
        }
        p += len;
        p += std::strspn(p, kSeparators);
    }
}

// word indexes the caller's four-word mask, and -1 stands for all four words. Several names may
// share the same bits.
struct MaskKeyword {
    const char* name;
    int word;
    uint16_t bits;
};
constexpr std::array<MaskKeyword, 14> kMaskKeywords = {{
    {"beacon", 0, 0x100},
    {"action", 0, 0x2000},
    {"blockack", 1, 0x200},
    {"ba", 1, 0x200},
    {"rts", 1, 0x800},
    {"cts", 1, 0x1000},
    {"ack", 1, 0x2000},
    {"data", 2, 0x1},
    {"nulldata", 2, 0x10},
    {"null", 2, 0x10},
    {"qosdata", 2, 0x100},
    {"qos", 2, 0x100},
    {"qosnull", 2, 0x1000},
    {"all", -1, 0xFFFF},
}};

}  // namespace

// Accepts a channel, an optional band prefix and an optional width, as in "36", "5g36", "6l" or
// "44/80". 0 can mean failure because a valid result has nonzero width bits.
uint16_t vela_csi_util_parse_chanspec(const char* text) {
    if (text == nullptr) {
        return 0;
    }
    const char* p = text;
    uint32_t n = 0;
    if (!read_number(&p, &n)) {
        return 0;
    }
    uint16_t band = 0;
    bool band_6g = false;
    uint32_t channel = n;
    // The first number is a band only when a 'g' follows; the channel is then read after it.
    if (lower(*p) == 'g') {
        if (n != 2 && n != 5 && n != 6) {
            return 0;
        }
        band_6g = n == 6;
        ++p;
        if (!read_number(&p, &channel)) {
            return 0;
        }
    }
    if (band_6g) {
        band = kBand6G;
    } else {
        // Without a 6g prefix the channel number decides: 14 gives 2.4 GHz, 36 gives 5 GHz and 201
        // gives 6 GHz.
        band = channel < 15 ? kBand2G : (channel > 200 ? kBand6G : kBand5G);
    }

    uint32_t bandwidth = 20;
    char side = '\0';  // 'u' or 'l' when given
    if (lower(*p) == 'u' || lower(*p) == 'l') {
        side = lower(*p);
        bandwidth = 40;
        ++p;
    } else if (*p == '/') {
        ++p;
        if (!read_number(&p, &bandwidth)) {
            return 0;
        }
        if (bandwidth == 40 && (lower(*p) == 'u' || lower(*p) == 'l')) {
            side = lower(*p);
            ++p;
        }
    } else if (*p != '\0' && !std::isspace(static_cast<unsigned char>(*p))) {
        return 0;
    }
    while (std::isspace(static_cast<unsigned char>(*p))) {
        ++p;
    }
    // Only trailing white space may follow, so "36x" or "36/80u" is refused as a whole.
    if (*p != '\0') {
        return 0;
    }

    uint32_t centre = channel;
    uint32_t sideband = 0;
    uint16_t bw_bits = kBw20;
    if (bandwidth < 40) {
        bw_bits = kBw20;
    } else if (bandwidth < 80) {
        bw_bits = kBw40;
        if (band == kBand2G) {
            // In this band the centre is reckoned from the side instead of looked up: "6l" gives
            // centre 8, "6u" centre 4.
            centre = side == 'u' ? channel - 2 : (side == 'l' ? channel + 2 : 0);
        } else if (!find_block(kCentres40, 40, channel, &centre, &sideband)) {
            return 0;
        }
    } else if (bandwidth < 160) {
        bw_bits = kBw80;
        if (!find_block(kCentres80, 80, channel, &centre, &sideband)) {
            return 0;
        }
    } else if (bandwidth < 320) {
        bw_bits = kBw160;
        if (!find_block(kCentres160, 160, channel, &centre, &sideband)) {
            return 0;
        }
    } else {
        return 0;
    }
    // The fields don't overlap: centre in bits 0-7, sideband in 8-10, width in 11-13, band in
    // 14-15. "44/80" gives 0x2A | 0x200 | 0x2000 | 0xC000 = 0xE22A.
    return static_cast<uint16_t>((centre & 0xFF) | (sideband << 8) | bw_bits | band);
}

// Appends to the list and returns its total count, earlier entries included. On an error the
// chanspecs stored before the bad piece stay in the list; duplicates are kept.
int32_t vela_csi_util_parse_channel_list(const char* text, vela_chanspec_list* list,
                                         int32_t capacity) {
    if (text == nullptr || list == nullptr || capacity <= 0) {
        return -1;
    }
    // The cast relies on the check above having refused a negative capacity.
    const auto room = std::min<uint32_t>(static_cast<uint32_t>(capacity), kVelaMaxChanspecs);
    const int32_t r = for_each_piece(
        "vela_csi_util_parse_channel_list", text, 31, [&](const char* piece) -> int32_t {
            const uint16_t chanspec = vela_csi_util_parse_chanspec(piece);
            if (chanspec == 0) {
                VELA_PRINT_AS("vela_csi_util_parse_channel_list",
                              "*Error, could not parse chanspec starting at \"%s\" in list:\n%s\n",
                              piece, text);
                return -3;
            }
            if (list->count >= room) {
                VELA_PRINT_AS("vela_csi_util_parse_channel_list",
                              "*Warning, too many chanspecs (more than %d) in chanspec list:\n%s\n",
                              capacity, text);
                return -4;
            }
            list->chanspec[list->count++] = chanspec;
            return 0;
        });
    return r < 0 ? r : static_cast<int32_t>(list->count);
}

// Bits are ORed in, so words already set stay set. mask must have room for four words.
int32_t vela_csi_util_parse_fc_mask_list(const char* text, uint16_t* mask) {
    if (text == nullptr || mask == nullptr) {
        return -1;
    }
    return for_each_piece(
        "vela_csi_util_parse_fc_mask_list", text, 15, [&](const char* piece) -> int32_t {
            const auto* k =
                std::find_if(kMaskKeywords.begin(), kMaskKeywords.end(),
                             [&](const MaskKeyword& m) { return strcasecmp(m.name, piece) == 0; });
            // An unknown keyword is reported but doesn't end the walk, so those after it still
            // count.
            if (k == kMaskKeywords.end()) {
                VELA_PRINT_AS("vela_csi_util_parse_fc_mask_list",
                              "*Error, unsupport mask string '%s'\n", piece);
            } else if (k->word < 0) {
                std::fill(mask, mask + 4, 0xFFFF);
            } else {
                mask[k->word] |= k->bits;
            }
            return 0;
        });
}

int32_t vela_csi_util_mac_string_to_array(const char* text, uint8_t* mac) {
    unsigned v[6] = {};
    // %*c swallows a character after the address without being counted, so six conversions are
    // enough with or without one.
    if (text == nullptr || mac == nullptr ||
        std::sscanf(text, "%x:%x:%x:%x:%x:%x%*c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) < 6) {
        VELA_PRINT("*Error, ignore wrong string: %s\n", text != nullptr ? text : "");
        return -1;
    }
    // Copied only once all six parts have been read, so mac is left untouched on failure.
    for (int i = 0; i < 6; ++i) {
        mac[i] = static_cast<uint8_t>(v[i]);
    }
    return 0;
}
