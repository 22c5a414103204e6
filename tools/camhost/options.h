// camhost's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace camhost {

struct Options {
    std::string tuning;   // the tuning file (the one argument)
    double seconds = 0;   // run time; 0: until SIGINT or SIGTERM
    bool inject = false;  // sessions to switch on
    bool raw = false;
    bool stream = false;             // also the statistics session
    std::string y4m_path;            // main-path frames as Y4M
    std::string png_path;            // the last main-path frame as PNG
    std::string raw_path;            // raw frames, one after the other
    std::string stats_path;          // statistics, one JSON text per line
    std::string inject_path;         // frames to inject
    std::vector<std::string> apply;  // after init instead of the unit pass: "pass" or unit keys
    bool apply_given = false;
    std::string read_back_path;  // the database after the statistics handlers
    std::string measure_path;    // image-quality figures, one JSON text per line
    uint32_t measure_every = 0;  // measure every Nth main-path frame; 0: the last one
    bool display = true;         // false: camflow gets no compositor
    bool quiet = false;          // no progress lines
};

// What the command line asks for besides a run.
enum class Ask { kRun, kHelp, kVersion };

// Parses argv; on a usage error returns nothing and sets `error`. For
// -h/--help and --version returns nothing and says so in `ask`.
std::optional<Options> parse_options(int argc, char** argv, std::string& error, Ask& ask);

extern const char* const kUsage;

}  // namespace camhost
