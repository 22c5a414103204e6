// Feeds arbitrary bytes through the JSON reader and the metadata parse, as
// the inject session does with a host's metadata set. A set that parses must
// serialise, and its text must parse back to the same record bytes; a set
// that is refused must leave the record as it was.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kal_database.h"
#include "kal_json.h"

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "meta_fuzzer: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KalJsonReader reader = nullptr;
    check(KalJsonReader_open(&reader) == KAL_STATUS_OK, "reader");
    KalJsonValue value = nullptr;
    if (KalJsonReader_parse(reader, data, data + size, &value) != KAL_STATUS_OK) {
        check(value == nullptr, "a refused text gives no value");
        KalJsonReader_close(&reader);
        return 0;
    }
    KalDatabaseMeta meta;
    std::memset(&meta, 0x5A, sizeof meta);
    KalDatabaseMeta untouched;
    std::memcpy(&untouched, &meta, sizeof meta);
    const KalStatus status = KalDatabaseMeta_parse(value, &meta);
    KalJsonValue_delete(&value);
    if (status != KAL_STATUS_OK) {
        check(std::memcmp(&meta, &untouched, sizeof meta) == 0, "a refused set changes nothing");
        KalJsonReader_close(&reader);
        return 0;
    }

    const KalJsonWriterOptions options{6, {}};
    KalJsonWriter writer = nullptr;
    check(KalJsonWriter_open(&options, &writer, 0) == KAL_STATUS_OK, "writer");
    KalJsonValue out = nullptr;
    check(KalJsonValue_create(KAL_JSON_EMPTY, &out) == KAL_STATUS_OK, "create");
    check(KalDatabaseMeta_serialize(&meta, out) == KAL_STATUS_OK, "serialise");
    char* text = nullptr;
    check(KalJsonWriter_stringify(writer, out, &text) == KAL_STATUS_OK, "stringify");
    KalJsonValue back = nullptr;
    check(KalJsonReader_parse(reader, text, text + std::strlen(text), &back) == KAL_STATUS_OK,
          "the text parses");
    KalDatabaseMeta again{};
    check(KalDatabaseMeta_parse(back, &again) == KAL_STATUS_OK, "and is a metadata set");
    check(std::memcmp(&meta, &again, sizeof meta) == 0, "of the same bytes");
    std::free(text);
    KalJsonValue_delete(&back);
    KalJsonValue_delete(&out);
    KalJsonWriter_close(&writer);
    KalJsonReader_close(&reader);
    return 0;
}
