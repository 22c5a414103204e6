/*
 * Converts a simulated chip to and from its text form. Parsing starts from the default chip,
 * splits each line into words and lets the line overwrite the field its first word names;
 * formatting writes lines with the same keys, byte arrays in rows of fixed length. The parser
 * fills a chip of its own and hands it over only after the last line was accepted, so a failed
 * parse leaves the caller's chip as it was.
 */
#include "chip_state.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

namespace vela_tee {
namespace {

// Must divide the size of each array given to append_rows: 256 item bytes make 8 rows and 1280
// layout bytes make 40.
constexpr std::size_t kRowBytes = 32;

ChipState make_default() {
    ChipState chip;
    chip.jtag_status = 1;
    chip.chip_rev = 2;
    chip.nds_id = {0x00, 0x00, 0x4e, 0x44, 0x53, 0x31, 0x02, 0x7f};
    chip.soc_uid = {0x5a, 0x17, 0x00, 0x42, 0xc3, 0x9e, 0x01, 0x7d};
    chip.items[30] = 0x01;  // security indicators
    chip.items[32] = 0x01;  // boot segment id 1
    chip.items[60] = 0x01;  // minimum configuration version
    // Stored low byte first: 0x3c at 62 and 0x1a at 63 form 0x1A3C.
    chip.items[62] = 0x3c;  // vendor id 0x1A3C
    chip.items[63] = 0x1a;
    chip.otp[203] = 0x0042;  // OEM audio customer id, burnt at the chip factory
    chip.otp[204] = 0x1;     // production chip
    return chip;
}

// The words are views into the caller's text and must not outlive it. Runs of blanks yield no
// empty words, and '\r' counts as a blank so that files with CRLF line ends parse as well.
std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) {
            ++i;
        }
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
            ++i;
        }
        if (i > start) {
            words.push_back(line.substr(start, i - start));
        }
    }
    return words;
}

// Base 0 accepts decimal, 0x hex and octal with a leading 0, so "010" is 8. The copy supplies the
// terminating NUL that strtoull needs and a view lacks. A minus sign is refused by hand because
// strtoull would wrap the value around instead of failing; errno catches overflow.
bool parse_number(std::string_view word, uint64_t limit, uint64_t& value) {
    const std::string text(word);
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (text.empty() || text[0] == '-' || *end != '\0' || errno != 0 || v > limit) {
        return false;
    }
    value = v;
    return true;
}

int hex_digit(char c) {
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

// Hex bytes into `dst` from `offset` on; the bytes must fit.
bool parse_hex(std::string_view word, std::span<uint8_t> dst, std::size_t offset) {
    // The offset is checked before it is subtracted, as dst.size() - offset would wrap for an
    // offset past the end.
    if (word.size() % 2 != 0 || offset > dst.size() || word.size() / 2 > dst.size() - offset) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); i += 2) {
        const int hi = hex_digit(word[i]);
        const int lo = hex_digit(word[i + 1]);
        if (hi < 0 || lo < 0) {
            return false;
        }
        // A bad digit further on leaves the bytes before it written. That does no harm because
        // chip_parse then drops the whole chip.
        dst[offset + i / 2] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return true;
}

std::string hex(std::span<const uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0xF];
    }
    return out;
}

// Needs at least one word. A known key with the wrong number of words matches no branch and ends
// at the final false, just like an unknown key.
bool parse_line(const std::vector<std::string_view>& w, ChipState& chip) {
    const std::string_view key = w[0];
    uint64_t n = 0;
    uint64_t m = 0;
    if ((key == "jtag_status" || key == "chip_rev") && w.size() == 2) {
        if (!parse_number(w[1], 0xFF, n)) {
            return false;
        }
        (key == "jtag_status" ? chip.jtag_status : chip.chip_rev) = static_cast<uint8_t>(n);
        return true;
    }
    if ((key == "nds_id" || key == "soc_uid") && w.size() == 2 && w[1].size() == 2 * kIdSize) {
        return parse_hex(w[1], key == "nds_id" ? chip.nds_id : chip.soc_uid, 0);
    }
    if ((key == "items" || key == "layout") && w.size() == 3) {
        // The number must be parsed first, since parse_hex uses n as its offset. The limit is the
        // layout's for both keys; an items offset above 256 passes here and is refused by
        // parse_hex.
        return parse_number(w[1], kLayoutSize, n) &&
               parse_hex(w[2],
                         key == "items" ? std::span<uint8_t>(chip.items)
                                        : std::span<uint8_t>(chip.layout),
                         n);
    }
    if (key == "otp" && w.size() == 3) {
        // The last valid index is 205, so the limit is the word count less one.
        if (!parse_number(w[1], kOtpWordCount - 1, n) || !parse_number(w[2], 0xFFFFFFFF, m)) {
            return false;
        }
        chip.otp[n] = static_cast<uint32_t>(m);
        return true;
    }
    if (key == "layout_programs" && w.size() == 2) {
        if (!parse_number(w[1], 0xFFFFFFFF, n)) {
            return false;
        }
        chip.layout_programs = static_cast<uint32_t>(n);
        return true;
    }
    return false;
}

// Each row names its own offset and can be parsed alone; the last ones are "items 0x0e0" and
// "layout 0x4e0". subspan needs a full row left, hence the rule on kRowBytes.
void append_rows(std::string& out, const char* key, std::span<const uint8_t> bytes) {
    for (std::size_t at = 0; at < bytes.size(); at += kRowBytes) {
        char head[32];
        std::snprintf(head, sizeof head, "%s 0x%03zx ", key, at);
        out += head;
        out += hex(bytes.subspan(at, kRowBytes));
        out += '\n';
    }
}

}  // namespace

ChipState chip_default() {
    return make_default();
}

bool chip_parse(std::string_view text, ChipState& chip, std::string& error) {
    ChipState parsed = make_default();
    std::size_t line_no = 0;
    while (!text.empty()) {
        const std::size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        // A last line without a newline is still handled: substr takes the rest and the empty text
        // ends the loop.
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
        ++line_no;
        if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) {
            line = line.substr(0, hash);
        }
        const std::vector<std::string_view> words = split_words(line);
        if (words.empty()) {
            continue;
        }
        if (!parse_line(words, parsed)) {
            // Blank and comment lines are counted too, so the number matches what an editor shows.
            error = "line " + std::to_string(line_no) + ": cannot use '" + std::string(line) + "'";
            return false;
        }
    }
    chip = parsed;
    return true;
}

std::string chip_format(const ChipState& chip) {
    std::string out = "# simulated chip behind the factory trusted application\n";
    char line[64];
    std::snprintf(line, sizeof line, "jtag_status %u\n", chip.jtag_status);
    out += line;
    std::snprintf(line, sizeof line, "chip_rev %u\n", chip.chip_rev);
    out += line;
    out += "nds_id " + hex(chip.nds_id) + "\n";
    out += "soc_uid " + hex(chip.soc_uid) + "\n";
    append_rows(out, "items", chip.items);
    for (std::size_t i = 0; i < chip.otp.size(); ++i) {
        if (chip.otp[i] != 0) {
            std::snprintf(line, sizeof line, "otp %zu 0x%08" PRIX32 "\n", i, chip.otp[i]);
            out += line;
        }
    }
    std::snprintf(line, sizeof line, "layout_programs %" PRIu32 "\n", chip.layout_programs);
    out += line;
    append_rows(out, "layout", chip.layout);
    return out;
}

}  // namespace vela_tee
