/*
 * Turns the command line into an Options, or into an error text or a request for help or the
 * version. parse_options first reads the options one by one, with small parsers for the values
 * that have a syntax, and then checks what depends on several of them: the tuning file, clashing
 * paths and standard output. Last it works out the sessions to switch on, from those named and
 * from what the outputs need. That order matters, because the later steps read members which the
 * loop has filled in.
 */
#include "options.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string_view>

#include "unit_table.h"

namespace camhost {

// Nothing ties this text to the parser. A new option needs its line here, an entry in kLong, a
// case in the switch and, if it has a letter, a place in the short-option string; defaults and
// limits quoted here must follow the code as well.
const char* const kUsage =
    "usage: camhost [options] TUNING_FILE\n"
    "  -t, --time SECONDS     run this long (default: until SIGINT or SIGTERM)\n"
    "  -s, --sessions LIST    sessions to switch on, comma-separated: stream,\n"
    "                         statistics, raw, inject (default: what the outputs\n"
    "                         need; stream when no output is asked for)\n"
    "  -y, --y4m FILE         main-path frames as Y4M (- for standard output)\n"
    "  -p, --png FILE         the last main-path frame as a PNG picture\n"
    "  -r, --raw FILE         raw frames, one after the other (- for standard output)\n"
    "  -j, --stats FILE       statistics as JSON lines (- for standard output)\n"
    "  -i, --inject FILE      frames to inject (the tuning file's input path format)\n"
    "  -a, --apply UNITS      after init run these instead of the unit pass, in\n"
    "                         order, comma-separated: pass (the whole unit pass)\n"
    "                         or unit keys (2DNR_3, WB, AE_3, RGT, ...)\n"
    "  -b, --read-back FILE   run every statistics handler before deinit and\n"
    "                         write the database as a tuning file (- for\n"
    "                         standard output)\n"
    "  -m, --measure FILE     image-quality figures of the last main-path frame\n"
    "                         (the chart's colour error, white balance, noise,\n"
    "                         MTF50, black offset, shading, false colour, visible\n"
    "                         defects) as a JSON line (- for standard output)\n"
    "      --measure-every N  measure every Nth main-path frame instead, a line each\n"
    "  -n, --no-display       do not show the main path on a Wayland compositor\n"
    "  -q, --quiet            no progress lines\n"
    "  -h, --help             this text\n"
    "      --version          the version of camhost\n";

namespace {

constexpr double kMaxSeconds = 86400.0 * 365;

// The whole text must be a number: `end == text` catches an empty value and `*end` catches
// trailing characters such as the s of "10s". strtod accepts "inf" and "nan", hence the test for a
// finite value, and reports overflow through errno, which has to be cleared first. `seconds` is
// left alone on failure.
bool parse_seconds(const char* text, double& seconds) {
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !std::isfinite(value) || value <= 0 ||
        value > kMaxSeconds) {
        return false;
    }
    seconds = value;
    return true;
}

constexpr uint32_t kMaxMeasureEvery = 1000000;

bool parse_every(const char* text, uint32_t& every) {
    errno = 0;
    char* end = nullptr;
    // strtoull would skip leading blanks and accept a minus sign, wrapping the result round:
    // "-18446744073709551615" would come out as 1. Asking for a digit first rules this out, and
    // also the case of no digits at all.
    if (*text < '0' || *text > '9') {
        return false;
    }
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < 1 || value > kMaxMeasureEvery) {
        return false;
    }
    every = static_cast<uint32_t>(value);
    return true;
}

// An empty path means an option that was not given and "-" means a standard stream, so neither
// names a file. The comparison of normalised paths also works for outputs that do not exist yet
// ("out/../a.y4m" and "a.y4m"); equivalent finds links between existing files. With the error code
// it returns false for a missing file instead of throwing.
bool same_file(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty() || a == "-" || b == "-") {
        return false;
    }
    std::error_code ignored;
    return std::filesystem::path(a).lexically_normal() ==
               std::filesystem::path(b).lexically_normal() ||
           std::filesystem::equivalent(a, b, ignored);
}

// Only switches sessions on, so repeated --sessions options add up. An empty item between commas
// is refused as an unknown name, but getline yields nothing after a final comma, so "raw," is the
// same as "raw".
bool parse_sessions(const std::string& list, Options& options, std::string& error) {
    std::stringstream items(list);
    std::string item;
    bool any = false;
    while (std::getline(items, item, ',')) {
        if (item == "stream" || item == "statistics") {
            options.stream = true;
        } else if (item == "raw") {
            options.raw = true;
        } else if (item == "inject") {
            options.inject = true;
        } else {
            error = "unknown session '" + item + "' (stream, statistics, raw, inject)";
            return false;
        }
        if (item == "statistics") {
            options.raw = true;  // metadata comes with the raw frames
        }
        any = true;
    }
    // Reached with an empty list, for which the loop does not run.
    if (!any) {
        error = "no session named in '" + list + "'";
        return false;
    }
    return true;
}

// The units of --apply: "pass" or keys that have a process handler.
bool parse_units(const std::string& list, Options& options, std::string& error) {
    // getline would find no item here, and the empty list would pass as a valid one.
    if (list.empty()) {
        error = "no unit named in --apply ''";
        return false;
    }
    std::stringstream items(list);
    std::string item;
    while (std::getline(items, item, ',')) {
        // kPassKey stands for the whole pass and is accepted without a lookup in the unit table.
        if (item != kPassKey && find_process_unit(item) == nullptr) {
            error = "unknown unit '" + item + "' in --apply (known: " + process_keys() + ")";
            return false;
        }
        // Order and duplicates are kept, and a second --apply continues the list of the first.
        options.apply.push_back(item);
    }
    // "WB," gives the loop just "WB"; without this test the empty last item would go unnoticed,
    // while one in the middle is refused above.
    if (list.back() == ',') {
        error = "unknown unit '' in --apply (known: " + process_keys() + ")";
        return false;
    }
    options.apply_given = true;
    return true;
}

}  // namespace

// An empty result has two meanings, told apart by `ask`: with kHelp or kVersion there is no error
// text, with kRun `error` says what is wrong. Arguments are handled in order, so --help takes
// effect only if nothing before it was refused, and what follows it is not looked at.
std::optional<Options> parse_options(int argc, char** argv, std::string& error, Ask& ask) {
    // Values above those of a char, so that long-only options cannot collide with a short letter.
    constexpr int kVersion = 256;  // long only
    constexpr int kMeasureEvery = 257;
    static const option kLong[] = {{"time", required_argument, nullptr, 't'},
                                   {"sessions", required_argument, nullptr, 's'},
                                   {"y4m", required_argument, nullptr, 'y'},
                                   {"png", required_argument, nullptr, 'p'},
                                   {"raw", required_argument, nullptr, 'r'},
                                   {"stats", required_argument, nullptr, 'j'},
                                   {"inject", required_argument, nullptr, 'i'},
                                   {"apply", required_argument, nullptr, 'a'},
                                   {"read-back", required_argument, nullptr, 'b'},
                                   {"measure", required_argument, nullptr, 'm'},
                                   {"measure-every", required_argument, nullptr, kMeasureEvery},
                                   {"no-display", no_argument, nullptr, 'n'},
                                   {"quiet", no_argument, nullptr, 'q'},
                                   {"help", no_argument, nullptr, 'h'},
                                   {"version", no_argument, nullptr, kVersion},
                                   {nullptr, 0, nullptr, 0}};
    // Options that name one value: a second one would silently replace the
    // first (--sessions and --apply add up instead).
    constexpr std::string_view kOneValue = "typrjibm";
    std::string given;
    bool every_given = false;
    Options options;
    bool sessions_named = false;
    ask = Ask::kRun;
    // Keeps getopt from printing its own messages, since the errors are returned as text. Setting
    // optind restarts the scan, which getopt keeps in global state.
    opterr = 0;
    optind = 1;
    int c;
    // The leading colon makes getopt return ':' for a missing value, which separates that case
    // from an unknown option.
    while ((c = getopt_long(argc, argv, ":t:s:y:p:r:j:i:a:b:m:nqh", kLong, nullptr)) != -1) {
        // The long-only codes 256 and 257 become the characters 0 and 1 in this cast; neither is
        // in kOneValue, so they pass by this check.
        if (kOneValue.find(static_cast<char>(c)) != std::string_view::npos) {
            if (given.find(static_cast<char>(c)) != std::string::npos) {
                const option* named = kLong;
                // Ends before the table's null entry, because every letter in kOneValue has a long
                // form. The message uses the long name even if the short one was typed.
                while (named->val != c) {
                    ++named;
                }
                error = std::string("--") + named->name + " given more than once";
                return std::nullopt;
            }
            given.push_back(static_cast<char>(c));
        }
        switch (c) {
            case 't':
                if (!parse_seconds(optarg, options.seconds)) {
                    error = std::string("bad run time '") + optarg +
                            "' (seconds, more than 0, at most a year)";
                    return std::nullopt;
                }
                break;
            case 's':
                if (!parse_sessions(optarg, options, error)) {
                    return std::nullopt;
                }
                sessions_named = true;
                break;
            case 'y':
                options.y4m_path = optarg;
                break;
            case 'p':
                options.png_path = optarg;
                break;
            case 'r':
                options.raw_path = optarg;
                break;
            case 'j':
                options.stats_path = optarg;
                break;
            case 'i':
                options.inject_path = optarg;
                break;
            case 'a':
                if (!parse_units(optarg, options, error)) {
                    return std::nullopt;
                }
                break;
            case 'b':
                // Later checks take an empty path to mean that the option was not given, so an
                // empty name would make the request vanish silently.
                if (*optarg == '\0') {
                    error = "--read-back needs a file name";
                    return std::nullopt;
                }
                options.read_back_path = optarg;
                break;
            case 'm':
                if (*optarg == '\0') {
                    error = "--measure needs a file name";
                    return std::nullopt;
                }
                options.measure_path = optarg;
                break;
            case kMeasureEvery:
                // This option has no letter for `given` to record, so it has its own flag, which
                // the check against --measure needs after the loop too.
                if (every_given) {
                    error = "--measure-every given more than once";
                    return std::nullopt;
                }
                every_given = true;
                if (!parse_every(optarg, options.measure_every)) {
                    error = std::string("bad --measure-every value '") + optarg +
                            "' (a whole number of frames, 1 to 1000000)";
                    return std::nullopt;
                }
                break;
            case 'n':
                options.display = false;
                break;
            case 'q':
                options.quiet = true;
                break;
            case 'h':
                ask = Ask::kHelp;
                return std::nullopt;
            case kVersion:
                ask = Ask::kVersion;
                return std::nullopt;
            case ':':
                error = std::string("option '") + argv[optind - 1] + "' needs a value";
                return std::nullopt;
            default:
                error = std::string("unknown option '") + argv[optind - 1] + "'";
                return std::nullopt;
        }
    }
    // GNU getopt moves words that are not options to the end, so the tuning file may stand
    // anywhere; from optind on exactly one word must remain.
    if (optind + 1 != argc) {
        error = optind == argc ? "no tuning file given" : "more than one tuning file given";
        return std::nullopt;
    }
    options.tuning = argv[optind];
    // Tested after the loop because the two options may come in either order.
    if (every_given && options.measure_path.empty()) {
        error = "--measure-every needs --measure FILE";
        return std::nullopt;
    }
    const std::string* paths[] = {
        &options.y4m_path,    &options.png_path,       &options.raw_path,    &options.stats_path,
        &options.inject_path, &options.read_back_path, &options.measure_path};
    int to_stdout = 0;
    for (const std::string* path : paths) {
        // The inject file is an input and takes no share of standard output.
        if (path != &options.inject_path && *path == "-") {
            ++to_stdout;
        }
    }
    if (options.png_path == "-") {
        error = "the PNG snapshot needs a file name";
        return std::nullopt;
    }
    // Two names for one file: the later rename would replace the other
    // output, or an input, with the run's result.
    const struct {
        const std::string* path;
        const char* what;
    } named[] = {{&options.tuning, "the tuning file"},
                 {&options.inject_path, "the inject file"},
                 {&options.y4m_path, "--y4m"},
                 {&options.png_path, "--png"},
                 {&options.raw_path, "--raw"},
                 {&options.stats_path, "--stats"},
                 {&options.read_back_path, "--read-back"},
                 {&options.measure_path, "--measure"}};
    // Entries 0 and 1 are inputs and may be the same file, so the comparison starts with the first
    // output. Each output is held against everything before it, which covers each remaining pair
    // once: with --y4m a and --png a the message says that --png names the same file as --y4m.
    for (std::size_t i = 2; i < std::size(named); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (same_file(*named[i].path, *named[j].path)) {
                error = std::string(named[i].what) + " names the same file as " + named[j].what;
                return std::nullopt;
            }
        }
    }
    // same_file ignores "-", so two outputs sharing standard output are caught only by this count.
    if (to_stdout > 1) {
        error = "only one output can go to standard output";
        return std::nullopt;
    }
    // Outputs switch on the sessions that feed them.
    if (!options.y4m_path.empty() || !options.png_path.empty() || !options.measure_path.empty()) {
        options.stream = true;
    }
    if (!options.raw_path.empty()) {
        options.raw = true;
    }
    if (!options.stats_path.empty()) {
        options.stream = true;  // the statistics session runs with the stream switch
        options.raw = true;     // and reports the metadata of raw frames
    }
    if (!options.inject_path.empty()) {
        options.inject = true;
    }
    // Catches a session list that names inject without a file; it comes after the paths have set
    // their switches, so a given --inject passes.
    if (options.inject && options.inject_path.empty()) {
        error = "the inject session needs frames: --inject FILE";
        return std::nullopt;
    }
    // A run that only applies or reads back the tuning needs no session;
    // any other runs the stream session when nothing else is asked for.
    const bool tuning_only = options.apply_given || !options.read_back_path.empty();
    // No options at all give a stream run, and --apply WB alone runs without a session. With --y4m
    // added, the output has already switched the stream on above. An --inject or --raw run is left
    // as it is and does not gain a stream session.
    if (!sessions_named && !tuning_only && !options.inject && !options.raw && !options.stream) {
        options.stream = true;
    }
    return options;
}

}  // namespace camhost
