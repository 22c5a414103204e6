/*
 * Turns a JSON value into indented text by recursion: write appends one value to a shared string
 * and calls itself for nested ones, and prettyText starts it at indent 0 and adds a final newline.
 */
#include "pretty.hpp"

#include <algorithm>

namespace kal_database {
namespace {

using kal_json::Json;

void write(const Json& value, size_t indent, std::string& out) {
    const std::string inner(indent + 2, ' ');
    // Empty objects and arrays fall through to the plain dump at the end, so they take no extra
    // lines.
    if (value.is_object() && !value.empty()) {
        out += "{\n";
        bool first = true;
        for (auto member = value.begin(); member != value.end(); ++member) {
            out += first ? "" : ",\n";
            first = false;
            out += inner + Json(member.key()).dump() + ": ";
            write(member.value(), indent + 2, out);
        }
        out += "\n" + std::string(indent, ' ') + "}";
        return;
    }
    if (value.is_array() && !value.empty()) {
        // One nested element makes the whole array multi-line: [[1, 2], [3]] puts each inner row
        // on its own line.
        const bool flat = std::none_of(value.begin(), value.end(),
                                       [](const Json& element) { return element.is_structured(); });
        out += flat ? "[" : "[\n";
        bool first = true;
        for (const Json& element : value) {
            if (flat) {
                out += first ? "" : ", ";
                out += element.dump();
            } else {
                out += first ? "" : ",\n";
                out += inner;
                write(element, indent + 2, out);
            }
            first = false;
        }
        out += flat ? "]" : "\n" + std::string(indent, ' ') + "]";
        return;
    }
    out += value.dump();
}

}  // namespace

std::string prettyText(const Json& document) {
    std::string out;
    write(document, 0, out);
    out += '\n';
    return out;
}

}  // namespace kal_database
