// Parsing one JSON text into an ordered document, in time and memory linear
// in the text: the JSON reader and the database's tuning-file loader share it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/json_node.hpp"

namespace kal_json {

// Thrown when a text nests arrays and objects deeper than KAL_JSON_MAX_DEPTH.
struct TooDeep {};

// Thrown when an object names the same member twice.
struct Duplicate {
    std::string key;
};

// Thrown for malformed text: the parser's problem, for example "parse error
// at line 1, column 9: syntax error while parsing value - ...", with the input
// it quotes cut by echo().
struct Malformed {
    std::string problem;
};

// Parses one JSON text (white space around it allowed). Throws Malformed,
// TooDeep for a nesting deeper than KAL_JSON_MAX_DEPTH and Duplicate for an
// object that names a member twice, at the first of them in the text.
//
// An array of more than longestArray elements is read to its end but not
// kept: it stands in the document as a cut array that holds only its length
// (cutArrayLength), so a reader that takes no array that long refuses it as
// it would the whole array, without the memory the whole array would take.
Json parseText(std::string_view text, uint64_t longestArray = UINT64_MAX);

// The length of a cut array, or nothing for any other value.
std::optional<uint64_t> cutArrayLength(const Json& value);

// The most bytes of input that a message quotes.
inline constexpr size_t kEchoLength = 64;

// text as a message quotes it, on one line: whole when it has at most
// kEchoLength bytes, else its first kEchoLength bytes or fewer (never half a
// UTF-8 character) and "..."; control characters (NUL, line breaks) as JSON
// writes them, \u000a.
std::string echo(std::string_view text);

}  // namespace kal_json
