// The JSON reader: text into a new root value.
#include <kal_json.h>

#include <memory>

#include "internal/c_edge.hpp"
#include "internal/json_node.hpp"
#include "internal/parse.hpp"
#include "roots.hpp"

// Parsing only checks that the handle is not null and reads nothing from this object, so threads
// can share one reader.
struct KalJsonReaderObject {
    int unused = 0;
};

extern "C" KalStatus KalJsonReader_open(KalJsonReader* reader) {
    return kal_json::guarded([&]() -> KalStatus {
        if (reader == nullptr) {
            return KAL_STATUS_INVALID_ARGUMENT;
        }
        *reader = new KalJsonReaderObject;
        return KAL_STATUS_OK;
    });
}

extern "C" KalStatus KalJsonReader_close(KalJsonReader* reader) {
    if (reader == nullptr) {
        return KAL_STATUS_INVALID_ARGUMENT;
    }
    // A handle already cleared deletes nothing, so closing twice through the same variable
    // succeeds.
    delete *reader;
    *reader = nullptr;
    return KAL_STATUS_OK;
}

extern "C" KalStatus KalJsonReader_parse(KalJsonReader reader, const void* begin, const void* end,
                                         KalJsonValue* value) {
    return kal_json::guarded([&]() -> KalStatus {
        if (value == nullptr) {
            return KAL_STATUS_INVALID_ARGUMENT;
        }
        *value = nullptr;
        const auto* first = static_cast<const char*>(begin);
        const auto* last = static_cast<const char*>(end);
        // Two null pointers pass as an empty text, which then fails as malformed with
        // KAL_STATUS_PARSE; one null pointer alone, or an end before the beginning, is an invalid
        // argument.
        if (reader == nullptr || (first == nullptr && last != nullptr) ||
            (first != nullptr && last == nullptr) || last < first) {
            return KAL_STATUS_INVALID_ARGUMENT;
        }
        auto root = std::make_unique<kal_json::Json>();
        // Left to guarded(), these exceptions would come back as KAL_STATUS_FAILED. A repeated
        // member, as in {"a":1,"a":2}, counts as a parse failure too.
        try {
            *root = kal_json::parseText(std::string_view(first, static_cast<size_t>(last - first)));
        } catch (const kal_json::Malformed&) {
            return KAL_STATUS_PARSE;
        } catch (const kal_json::TooDeep&) {
            return KAL_STATUS_PARSE;
        } catch (const kal_json::Duplicate&) {
            return KAL_STATUS_PARSE;
        }
        *value = kal_json::adoptRoot(std::move(root));
        return KAL_STATUS_OK;
    });
}
