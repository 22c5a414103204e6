// The command line: one category (and its case or subcommand) per run.
#pragma once

#include <cstdint>

namespace chipquery {

// Whole-argument unsigned number, base from its prefix (0x hex, 0 octal),
// at most 32 bits. False when the argument is not such a number.
bool parse_number(const char* text, uint32_t& value);

// Runs one command line; the result is the program's exit value: -1 for an
// argument error, otherwise the action's 0 or 1.
int run_command_line(int argc, char** argv);

}  // namespace chipquery
