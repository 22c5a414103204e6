/*
 * Turns the command line into an Options, or into a one-line reason for refusing it.
 * parse_options() makes a single getopt_long pass, handing values to the small parsers above it,
 * and stops at the first bad one; the input operand and the required output directory are checked
 * after the pass. Help and version end the pass at once with success, before those checks, so a
 * caller must look at these two flags before using input or output. After a failure the Options
 * may be partly filled.
 */
#include "options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace csiexport {

const char* const kUsage =
    "Usage: csiexport INPUT -o DIR [options]\n"
    "  INPUT               capture file, or '-' for a stream on standard input\n"
    "                      (a live stream ends at its end or at an interrupt)\n"
    "  -o, --output DIR    output directory, made if missing\n"
    "  --npz, --csv, --png write only these kinds (default: all three)\n"
    "  --mat               a kind too: a MAT file per station, the archive's arrays\n"
    "                      (level 5; 7.3 for an array of 2 GiB or more)\n"
    "  -m, --mac MAC[,MAC] only these stations (may be repeated)\n"
    "  -i, --id FIRST-LAST only records whose global id is in the range\n"
    "  -t, --time FIRST-LAST only records whose RX time (TSF, us) is in the range\n"
    "                      (either end of a range may be left out: 100- or -200)\n"
    "  -g, --good-only     leave out records with an error code or a checksum mismatch\n"
    "  -p, --pair STS,RX   stream pair of the CSV and the pictures, from 1 (default 1,1)\n"
    "  --phase             add the raw phase to the NumPy and CSV exports\n"
    "  --sanitize          add the sanitised phase instead (unwrapped, linear term removed)\n"
    "  -f, --format N      decode every record's elements as format N (1..5)\n"
    "  -v, --verbose       show the capture engine's messages on standard error\n"
    "  -h, --help          this text\n"
    "  --version           the version of csiexport\n"
    "Exit status: 0 written, 1 input or output failed, 2 bad command line,\n"
    "3 no record matches the selection.\n";

namespace {

// Numbered from 256, above any character, so that these cannot collide with the letters
// getopt_long returns for short options.
enum LongOnly { kNpz = 256, kCsv, kPng, kMat, kPhase, kSanitize, kVersion };

// With a null flag pointer getopt_long returns the last field, so a long option with a letter
// shares that letter's case below. The all-zero entry ends the table.
constexpr option kLongOptions[] = {
    {"output", required_argument, nullptr, 'o'},   {"mac", required_argument, nullptr, 'm'},
    {"id", required_argument, nullptr, 'i'},       {"time", required_argument, nullptr, 't'},
    {"good-only", no_argument, nullptr, 'g'},      {"pair", required_argument, nullptr, 'p'},
    {"format", required_argument, nullptr, 'f'},   {"verbose", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, 'h'},           {"npz", no_argument, nullptr, kNpz},
    {"csv", no_argument, nullptr, kCsv},           {"png", no_argument, nullptr, kPng},
    {"mat", no_argument, nullptr, kMat},           {"phase", no_argument, nullptr, kPhase},
    {"sanitize", no_argument, nullptr, kSanitize}, {"sanitise", no_argument, nullptr, kSanitize},
    {"version", no_argument, nullptr, kVersion},   {nullptr, 0, nullptr, 0},
};

bool parse_unsigned(const std::string& text, uint64_t max, uint64_t* value) {
    // strtoull would accept a sign and wrap "-1" round to the largest value, so signs are refused
    // beforehand.
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') {
        return false;
    }
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success; an old error would make a
    // good number fail.
    errno = 0;
    // Decimal only: "010" is ten, as a user typing ids or times means it.
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    // The scan must have used the whole text: "12x" stops at the x and is refused. *value is set
    // only on success.
    if (errno != 0 || *end != '\0' || v > max) {
        return false;
    }
    *value = v;
    return true;
}

// "A-B", "A-", "-B" or "A" (just A).
bool parse_range(const std::string& text, uint64_t max, uint64_t* first, uint64_t* last) {
    // Splits at the first dash. With a max of 4294967295, "100-" gives 100 to 4294967295, "-200"
    // gives 0 to 200 and "7" gives 7 to 7; a lone "-" is refused.
    const std::size_t dash = text.find('-');
    if (dash == std::string::npos) {
        if (!parse_unsigned(text, max, first)) {
            return false;
        }
        *last = *first;
        return true;
    }
    const std::string a = text.substr(0, dash);
    const std::string b = text.substr(dash + 1);
    if (a.empty() && b.empty()) {
        return false;
    }
    *first = 0;
    *last = max;
    // An end left out keeps the bound set above. A reversed range such as "9-3" fails the last
    // test, by which time both outputs have been overwritten, so callers must drop them on false.
    return (a.empty() || parse_unsigned(a, max, first)) &&
           (b.empty() || parse_unsigned(b, max, last)) && *first <= *last;
}

bool parse_pair(const std::string& text, uint32_t* sts, uint32_t* rx) {
    const std::size_t comma = text.find(',');
    uint64_t a = 0;
    uint64_t b = 0;
    // Users count streams from 1, the program from 0: "1,2" becomes 0 and 1. Zero is refused
    // because subtracting 1 would wrap. In "1,2,3" the second part is "2,3", which is no number.
    if (comma == std::string::npos || !parse_unsigned(text.substr(0, comma), 255, &a) ||
        !parse_unsigned(text.substr(comma + 1), 255, &b) || a == 0 || b == 0) {
        return false;
    }
    *sts = static_cast<uint32_t>(a - 1);
    *rx = static_cast<uint32_t>(b - 1);
    return true;
}

}  // namespace

bool parse_mac(const std::string& text, Mac* mac) {
    // Six pairs of digits and five separators make 17; with the length fixed, the indexing below
    // stays inside the text.
    if (text.size() != 17) {
        return false;
    }
    // Byte i has its digits at 3i and 3i + 1 and its separator at 3i - 1: for i = 2, digits at 6
    // and 7 after a separator at 5. Bytes already parsed stay in *mac if a later one fails.
    for (std::size_t i = 0; i < 6; ++i) {
        if (i > 0 && text[3 * i - 1] != ':' && text[3 * i - 1] != '-') {
            return false;
        }
        unsigned value = 0;
        for (std::size_t k = 3 * i; k < 3 * i + 2; ++k) {
            const char c = text[k];
            const int digit = (c >= '0' && c <= '9')   ? c - '0'
                              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                       : -1;
            if (digit < 0) {
                return false;
            }
            value = value * 16 + static_cast<unsigned>(digit);
        }
        (*mac)[i] = static_cast<uint8_t>(value);
    }
    return true;
}

// A value option given again replaces the earlier value, except -m, whose addresses add up.
bool parse_options(int argc, char** argv, Options* o, std::string* error) {
    bool any_kind = false;
    ExportOptions kinds{};
    // The kinds are collected apart from o->exports, whose defaults stand unless a kind is named:
    // --csv alone turns csv on and npz and png off.
    kinds.npz = kinds.csv = kinds.png = false;
    optind = 0;  // a fresh scan, also when called more than once
    // Keeps getopt from printing its own messages; the reason goes to *error instead.
    opterr = 0;
    int c = 0;
    // The leading ':' makes a missing value come back as ':' rather than '?', so it gets its own
    // message below.
    while ((c = getopt_long(argc, argv, ":o:m:i:t:gp:f:vh", kLongOptions, nullptr)) != -1) {
        const std::string arg = optarg != nullptr ? optarg : "";
        uint64_t first = 0;
        uint64_t last = 0;
        switch (c) {
            case 'o':
                if (arg.empty()) {
                    *error = "-o needs a directory";
                    return false;
                }
                o->output = arg;
                // Stops at one character, so that "/" stays the root directory instead of becoming
                // empty.
                while (o->output.size() > 1 && o->output.back() == '/') {
                    o->output.pop_back();  // "out/" names its files "out/NAME"
                }
                break;
            case 'm': {
                std::size_t start = 0;
                for (;;) {
                    const std::size_t comma = arg.find(',', start);
                    Mac mac{};
                    // For the last address comma is npos, and npos - start is still large enough
                    // for substr() to take all the rest. A trailing comma leaves an empty piece,
                    // which parse_mac() refuses.
                    if (!parse_mac(arg.substr(start, comma - start), &mac)) {
                        *error = "-m needs addresses like 00:90:4c:12:34:50, not '" + arg + "'";
                        return false;
                    }
                    o->selection.macs.push_back(mac);
                    if (comma == std::string::npos) {
                        break;
                    }
                    start = comma + 1;
                }
                break;
            }
            case 'i':
                // The 32-bit maximum is what makes the two narrowing casts below lossless.
                if (!parse_range(arg, std::numeric_limits<uint32_t>::max(), &first, &last)) {
                    *error = "-i needs a range of global ids like 100-200, not '" + arg + "'";
                    return false;
                }
                o->selection.by_id = true;
                o->selection.id_first = static_cast<uint32_t>(first);
                o->selection.id_last = static_cast<uint32_t>(last);
                break;
            case 't':
                if (!parse_range(arg, std::numeric_limits<uint64_t>::max(), &first, &last)) {
                    *error = "-t needs a range of RX times in us like 1000000-2000000, not '" +
                             arg + "'";
                    return false;
                }
                o->selection.by_time = true;
                o->selection.time_first = first;
                o->selection.time_last = last;
                break;
            case 'g':
                o->selection.good_only = true;
                break;
            case 'p':
                if (!parse_pair(arg, &o->exports.pair_sts, &o->exports.pair_rx)) {
                    *error = "-p needs a stream pair like 1,2 (counted from 1), not '" + arg + "'";
                    return false;
                }
                break;
            case 'f':
                // 0 is the value format_override starts with, so it cannot be asked for as a
                // format.
                if (!parse_unsigned(arg, 5, &first) || first == 0) {
                    *error = "-f needs an element format from 1 to 5, not '" + arg + "'";
                    return false;
                }
                o->format_override = static_cast<uint32_t>(first);
                break;
            case 'v':
                o->verbose = true;
                break;
            case 'h':
                o->help = true;
                return true;
            case kVersion:
                o->version = true;
                return true;
            case kNpz:
                kinds.npz = any_kind = true;
                break;
            case kCsv:
                kinds.csv = any_kind = true;
                break;
            case kPng:
                kinds.png = any_kind = true;
                break;
            case kMat:
                kinds.mat = any_kind = true;
                break;
            case kPhase:
                // --sanitize wins in either order: --phase changes the mode only while none is
                // set, and --sanitize overwrites whatever is there.
                if (o->exports.phase == PhaseMode::none) {
                    o->exports.phase = PhaseMode::raw;
                }
                break;
            case kSanitize:
                o->exports.phase = PhaseMode::sanitized;
                break;
            // A value can only be missing at the end of the command line; the scan has then moved
            // past the option's word, which is the one before optind.
            case ':':
                *error = std::string("option ") + argv[optind - 1] + " needs a value";
                return false;
            default:
                // A short option is named by itself (in "-zg" the scan has
                // not yet moved past its word); a long one by its word
                // without any "=VALUE".
                if (optopt != 0) {
                    *error = std::string("unknown option -") + static_cast<char>(optopt);
                } else {
                    const std::string word = argv[optind - 1];
                    *error = "unknown option " + word.substr(0, word.find('='));
                }
                return false;
        }
    }
    if (any_kind) {
        o->exports.npz = kinds.npz;
        o->exports.csv = kinds.csv;
        o->exports.png = kinds.png;
        o->exports.mat = kinds.mat;
    }
    // getopt_long moves operands behind the options, so INPUT may stand anywhere and optind now
    // points at the first operand. Exactly one must be left; a lone "-" counts as an operand.
    if (optind + 1 != argc) {
        *error = optind == argc ? "no input given" : "more than one input given";
        return false;
    }
    o->input = argv[optind];
    if (o->input.empty()) {
        *error = "the input name is empty";
        return false;
    }
    if (o->output.empty()) {
        *error = "no output directory given (-o DIR)";
        return false;
    }
    return true;
}

}  // namespace csiexport
