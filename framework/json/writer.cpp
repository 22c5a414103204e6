// The JSON writer: options checked at open, then values turned into text.
#include <kal_json.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "internal/c_edge.hpp"
#include "internal/json_node.hpp"

// Turns JSON values into text under options that are checked once and then kept. Opening refuses
// what it does not know and boils the rest down to this small object; stringify only reads it, so
// one writer can serve many values until it is closed. Each text is checked for depth, dumped into
// a string and then copied into a buffer of its own for the caller.
struct KalJsonWriterObject {
    int indent = -1;  // -1: compact
    bool ascii = false;
    bool replaceInvalid = false;
};

namespace {

constexpr uint32_t kKnownFlags =
    KAL_JSON_WRITE_INDENT | KAL_JSON_WRITE_REPLACE_INVALID | KAL_JSON_WRITE_ASCII;
constexpr uint64_t kDefaultIndent = 2;

// Whether value nests arrays and objects deeper than the reader takes; the
// text is made recursively, so a value built deeper is refused instead.
bool tooDeep(const kal_json::Json& value) {
    // The value itself has depth 1, so [[1]] has arrays at depths 1 and 2.
    std::vector<std::pair<const kal_json::Json*, int>> pending{{&value, 1}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        // Scalars add no nesting, so one inside an array at the limit is fine. They must also be
        // skipped because iterating a scalar yields itself, and its depth would climb past the
        // limit.
        if (!node->is_structured()) {
            continue;
        }
        if (depth > KAL_JSON_MAX_DEPTH) {
            return true;
        }
        for (const auto& member : *node) {
            pending.emplace_back(&member, depth + 1);
        }
    }
    return false;
}
constexpr uint64_t kMaxIndent = 16;

}  // namespace

extern "C" KalStatus KalJsonWriter_open(const KalJsonWriterOptions* options, KalJsonWriter* writer,
                                        uint64_t parameter) {
    return kal_json::guarded([&]() -> KalStatus {
        if (options == nullptr || writer == nullptr) {
            return KAL_STATUS_INVALID_ARGUMENT;
        }
        *writer = nullptr;
        // Any bit outside the known ones is refused, not ignored.
        if ((options->flags & ~kKnownFlags) != 0) {
            return KAL_STATUS_INVALID_ARGUMENT;
        }
        for (const uint8_t byte : options->reserved) {
            if (byte != 0) {
                return KAL_STATUS_INVALID_ARGUMENT;
            }
        }
        // Allocated only after the checks, so no refusal has anything to free.
        auto* made = new KalJsonWriterObject;
        if ((options->flags & KAL_JSON_WRITE_INDENT) != 0) {
            // Read only when indenting is asked for: 0 becomes 2, 3 stays 3 and 1000 becomes 16.
            const uint64_t width = parameter == 0 ? kDefaultIndent : parameter;
            // Capped while still 64 bits wide; cast first, 2^32 would turn into 0.
            made->indent = static_cast<int>(width > kMaxIndent ? kMaxIndent : width);
        }
        made->ascii = (options->flags & KAL_JSON_WRITE_ASCII) != 0;
        made->replaceInvalid = (options->flags & KAL_JSON_WRITE_REPLACE_INVALID) != 0;
        *writer = made;
        return KAL_STATUS_OK;
    });
}

extern "C" KalStatus KalJsonWriter_close(KalJsonWriter* writer) {
    if (writer == nullptr) {
        return KAL_STATUS_INVALID_ARGUMENT;
    }
    // Deleting null does nothing, and the handle is cleared afterwards, so a second close
    // succeeds.
    delete *writer;
    *writer = nullptr;
    return KAL_STATUS_OK;
}

extern "C" KalStatus KalJsonWriter_stringify(KalJsonWriter writer, KalJsonValue value,
                                             char** text) {
    return kal_json::guarded([&]() -> KalStatus {
        if (text == nullptr) {
            return KAL_STATUS_INVALID_ARGUMENT;
        }
        *text = nullptr;
        if (writer == nullptr || value == nullptr) {
            return KAL_STATUS_INVALID_ARGUMENT;
        }
        // With strict, dump throws on bytes that are not UTF-8; with replace, it writes a
        // replacement character and carries on.
        const auto handler = writer->replaceInvalid ? kal_json::Json::error_handler_t::replace
                                                    : kal_json::Json::error_handler_t::strict;
        if (tooDeep(*kal_json::node(value))) {
            return KAL_STATUS_OVERFLOW;
        }
        std::string dumped;
        try {
            dumped = kal_json::node(value)->dump(writer->indent, ' ', writer->ascii, handler);
        } catch (const kal_json::Json::type_error&) {
            return KAL_STATUS_PARSE;  // a text that is not UTF-8
        }
        // Allocated with malloc because the caller releases the text with free.
        auto* copy = static_cast<char*>(std::malloc(dumped.size() + 1));
        if (copy == nullptr) {
            return KAL_STATUS_NO_MEMORY;
        }
        std::memcpy(copy, dumped.c_str(), dumped.size() + 1);
        *text = copy;
        return KAL_STATUS_OK;
    });
}
