// What a KalJsonValue handle is: a pointer to one node of an ordered JSON
// document. The JSON and database libraries are built together from the same
// JSON headers, so the database reads and writes the values that the JSON
// library hands out directly.
#pragma once

#include <kal_json.h>

#include <nlohmann/json.hpp>

namespace kal_json {

using Json = nlohmann::ordered_json;

inline Json* node(KalJsonValue value) {
    return reinterpret_cast<Json*>(value);
}
inline KalJsonValue handle(Json* json) {
    return reinterpret_cast<KalJsonValue>(json);
}

}  // namespace kal_json
