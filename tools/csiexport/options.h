// The command line of csiexport.
#pragma once

#include <cstdint>
#include <string>

#include "collector.h"
#include "export_options.h"

namespace csiexport {

struct Options {
    std::string input;   // a path, or "-" for standard input
    std::string output;  // the output directory
    Selection selection;
    ExportOptions exports;
    uint32_t format_override = 0;
    bool verbose = false;  // the capture engine's own messages on standard error
    bool help = false;
    bool version = false;
};

extern const char* const kUsage;

// False on a bad command line, with the reason in *error.
bool parse_options(int argc, char** argv, Options* options, std::string* error);

// "00:90:4c:12:34:50" (or with '-' between the bytes).
bool parse_mac(const std::string& text, Mac* mac);

}  // namespace csiexport
