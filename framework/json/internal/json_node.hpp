// What a KalJsonValue handle is: a pointer to one node of an ordered JSON
// document. The JSON and database libraries are built together from the same
// JSON headers, so the database reads and writes the values that the JSON
// library hands out directly.
#pragma once

#include <kal_json.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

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

// Thrown when an object names the same member twice.
struct Duplicate {
    std::string key;
};

// Parses one JSON text (white space around it allowed). Throws
// Json::parse_error for malformed text, TooDeep for too deep a nesting and
// Duplicate for an object with two members of one name.
inline Json parseText(std::string_view text) {
    std::vector<std::unordered_set<std::string>> keys;  // of each open object
    const Json::parser_callback_t check = [&keys](int depth, Json::parse_event_t event,
                                                  Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start:
            case Json::parse_event_t::array_start:
                if (depth >= KAL_JSON_MAX_DEPTH) {
                    throw TooDeep{};
                }
                if (event == Json::parse_event_t::object_start) {
                    keys.emplace_back();
                }
                break;
            case Json::parse_event_t::key:
                if (!keys.back().insert(parsed.get<std::string>()).second) {
                    throw Duplicate{parsed.get<std::string>()};
                }
                break;
            case Json::parse_event_t::object_end:
                keys.pop_back();
                break;
            default:
                break;
        }
        return true;
    };
    return Json::parse(text.begin(), text.end(), check);
}

}  // namespace kal_json
