// What a KalJsonValue handle is: a pointer to one node of an ordered JSON
// document. The JSON and database libraries are built together from the same
// JSON headers, so the database reads and writes the values that the JSON
// library hands out directly.
#pragma once

#include <kal_json.h>

#include <nlohmann/json.hpp>
#include <string_view>

namespace kal_json {

using Json = nlohmann::ordered_json;

inline Json* node(KalJsonValue value) {
    return reinterpret_cast<Json*>(value);
}
inline KalJsonValue handle(Json* json) {
    return reinterpret_cast<KalJsonValue>(json);
}

// Thrown when a text nests arrays and objects deeper than KAL_JSON_MAX_DEPTH.
struct TooDeep {};

// Parses one JSON text (white space around it allowed). Throws
// Json::parse_error for malformed text and TooDeep for too deep a nesting.
inline Json parseText(std::string_view text) {
    const Json::parser_callback_t limit = [](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start ||
             event == Json::parse_event_t::array_start) &&
            depth >= KAL_JSON_MAX_DEPTH) {
            throw TooDeep{};
        }
        return true;
    };
    return Json::parse(text.begin(), text.end(), limit);
}

}  // namespace kal_json
