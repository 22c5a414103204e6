// The parameter database: records by key, loaded from and saved to a JSON
// tuning file through the field tables.
#include <kal_database.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "codec.hpp"
#include "internal/c_edge.hpp"
#include "internal/parse.hpp"
#include "pretty.hpp"
#include "tables.hpp"
#include "tuning_file.hpp"

namespace {

using kal_database::Json;

// The patterns begin with the file's path; the arguments given in load and save must follow each
// pattern's order and types.
constexpr const char* kCannotRead = "%s: cannot read: %s";
constexpr const char* kNotJson = "%s: %s";
constexpr const char* kTooDeep = "%s: nested deeper than %d levels";
constexpr const char* kDuplicate = "%s: member \"%s\" given twice in one object";
constexpr const char* kNotRecords = "%s: expects an object of records";
constexpr const char* kUnknownRecord = "%s: unknown record \"%s\"";
constexpr const char* kRecordRefused = "%s: record \"%s\": %s";
constexpr const char* kFieldRefused = "%s: record \"%s\", field \"%s\": %s";
constexpr const char* kFieldUnsaved = "%s: record \"%s\", field \"%s\": cannot be saved: %s";
constexpr const char* kCannotWrite = "%s: cannot write: %s";

// Prints twice: once into nothing to learn the length, then into a string of that size. The first
// pass uses up args, hence the copy made before it. A failed measurement gives a length of zero.
__attribute__((format(printf, 1, 2))) std::string format(const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, pattern, args);
    va_end(args);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    // The extra byte is for the terminator, which lands on the NUL that std::string already keeps
    // after its text.
    std::vsnprintf(text.data(), text.size() + 1, pattern, again);
    va_end(again);
    return text;
}

// One zero-filled block per record, in the catalogue's order.
using Records = std::vector<std::unique_ptr<std::byte[]>>;

Records zeroRecords() {
    Records records;
    for (const auto& kind : kal_database::catalogue()) {
        records.push_back(std::make_unique<std::byte[]>(kind.layout->size));
    }
    return records;
}

// Valid only for a pointer that findRecord returned and that is not null. The second entry, "OPT",
// gives 1.
size_t indexOf(const kal_database::RecordKind* kind) {
    return static_cast<size_t>(kind - kal_database::catalogue().data());
}

}  // namespace

// The blocks in records are created with the object and are not replaced while it lives, so a
// pointer to a record stays good until close. Methods here don't take the lock themselves; the C
// functions hold it around load and save.
struct KalDatabaseObject {
    std::mutex lock;  // load, save and the message
    Records records = zeroRecords();
    kal_database::Arena storage;  // what the records point to
    std::string message;

    // Hands the status back so that a failing step can record its message and return in one
    // statement.
    KalStatus refuse(KalStatus status, std::string why) {
        message = std::move(why);
        return status;
    }

    // All or nothing: the file is read into staged records, and a failure at any point returns
    // before the live ones are touched.
    KalStatus load(const char* path) {
        std::string text;
        std::string error;
        if (!kal_database::readTuningFile(path, text, error)) {
            return refuse(KAL_STATUS_IO, format(kCannotRead, path, error.c_str()));
        }
        Json document;
        try {
            // The parser is given the longest array that a field admits, so an oversized one can
            // be cut while parsing and still be refused by the reader with its full length.
            document = kal_json::parseText(text, kal_database::longestArray());
        } catch (const kal_json::Malformed& malformed) {
            return refuse(KAL_STATUS_PARSE, format(kNotJson, path, malformed.problem.c_str()));
        } catch (const kal_json::TooDeep&) {
            return refuse(KAL_STATUS_PARSE, format(kTooDeep, path, KAL_JSON_MAX_DEPTH));
        } catch (const kal_json::Duplicate& duplicate) {
            return refuse(KAL_STATUS_PARSE,
                          format(kDuplicate, path, kal_json::echo(duplicate.key).c_str()));
        }
        if (!document.is_object()) {
            return refuse(KAL_STATUS_PARSE, format(kNotRecords, path));
        }
        // Starts from zeros and not from the current contents, so a record or field absent from
        // the file ends up zero after a load rather than keeping its old value.
        Records staged = zeroRecords();
        kal_database::Arena stagedStorage;
        for (auto member = document.begin(); member != document.end(); ++member) {
            const auto* kind = kal_database::findRecord(member.key());
            if (kind == nullptr) {
                return refuse(KAL_STATUS_PARSE,
                              format(kUnknownRecord, path, kal_json::echo(member.key()).c_str()));
            }
            const auto refusal = kal_database::readRecord(
                *kind->layout, member.value(), staged[indexOf(kind)].get(), &stagedStorage);
            // An empty field path means that the record's value was itself wrong, for example not
            // an object, so the message leaves the field out.
            if (refusal) {
                return refuse(
                    KAL_STATUS_PARSE,
                    refusal->field.empty()
                        ? format(kRecordRefused, path, kind->key, refusal->problem.c_str())
                        : format(kFieldRefused, path, kind->key, refusal->field.c_str(),
                                 refusal->problem.c_str()));
            }
        }
        // Everything fits: the records take the new contents in place, so the
        // pointers handed out stay valid, and the old arrays go.
        const auto kinds = kal_database::catalogue();
        // This also copies the pointers to arrays held in stagedStorage, so that arena has to be
        // kept from here on.
        for (size_t i = 0; i < kinds.size(); ++i) {
            std::memcpy(records[i].get(), staged[i].get(), kinds[i].layout->size);
        }
        // Moving the arena passes on its blocks without relocating them, so the pointers just
        // copied stay valid. The previous blocks are freed here, after the records have stopped
        // pointing to them; array pointers a caller read out of a record earlier no longer hold.
        storage = std::move(stagedStorage);
        message.clear();
        return KAL_STATUS_OK;
    }

    // The whole document is built before the file is written, so a field that cannot be saved
    // leaves the existing file as it was.
    KalStatus save(const char* path) {
        Json document = Json::object();
        const auto kinds = kal_database::catalogue();
        // Trimming keeps the file short and loses nothing, because load starts from zeroed
        // records.
        const kal_database::WriteOptions options{.trimZeros = true, .serialiser = false};
        for (size_t i = 0; i < kinds.size(); ++i) {
            Json record;
            const auto refusal =
                kal_database::writeRecord(*kinds[i].layout, records[i].get(), options, record);
            if (refusal) {
                return refuse(KAL_STATUS_OVERFLOW,
                              format(kFieldUnsaved, path, kinds[i].key, refusal->field.c_str(),
                                     refusal->problem.c_str()));
            }
            document[kinds[i].key] = std::move(record);
        }
        const std::string text = kal_database::prettyText(document);
        std::string error;
        if (!kal_database::replaceTuningFile(path, text, error)) {
            return refuse(KAL_STATUS_IO, format(kCannotWrite, path, error.c_str()));
        }
        message.clear();
        return KAL_STATUS_OK;
    }
};

// The handle is stored before the file is loaded, so a failed load still leaves the caller an
// open, zero-filled database from which the message can be read and which must be closed. A null
// path just opens it with zeros.
extern "C" KalStatus KalDatabase_open(const char* path, KalDatabase* database) {
    return kal_json::guarded([&]() -> KalStatus {
        if (database == nullptr) {
            return KAL_STATUS_INVALID_ARGUMENT;
        }
        *database = new KalDatabaseObject;
        if (path == nullptr) {
            return KAL_STATUS_OK;
        }
        const std::lock_guard guard((*database)->lock);
        return (*database)->load(path);
    });
}

extern "C" KalStatus KalDatabase_load(KalDatabase database, const char* path) {
    return kal_json::guarded([&]() -> KalStatus {
        if (database == nullptr || path == nullptr) {
            return KAL_STATUS_INVALID_ARGUMENT;
        }
        const std::lock_guard guard(database->lock);
        return database->load(path);
    });
}

extern "C" KalStatus KalDatabase_save(KalDatabase database, const char* path) {
    return kal_json::guarded([&]() -> KalStatus {
        if (database == nullptr || path == nullptr) {
            return KAL_STATUS_INVALID_ARGUMENT;
        }
        const std::lock_guard guard(database->lock);
        return database->save(path);
    });
}

// Clears *record first, so it is null after any later failure. The result is the live block, not a
// copy: the caller's changes to it are what save writes, and a later load changes its contents at
// the same address.
extern "C" KalStatus KalDatabase_query(KalDatabase database, const char* key, void** record) {
    if (record == nullptr) {
        return KAL_STATUS_INVALID_ARGUMENT;
    }
    *record = nullptr;
    if (database == nullptr || key == nullptr) {
        return KAL_STATUS_INVALID_ARGUMENT;
    }
    const auto* kind = kal_database::findRecord(key);
    if (kind == nullptr) {
        return KAL_STATUS_NOT_FOUND;
    }
    *record = database->records[indexOf(kind)].get();
    return KAL_STATUS_OK;
}

// The pointer leads into the stored message, so it holds until the next load or save on this
// database, or its close. The text is empty after a success.
extern "C" const char* KalDatabase_message(KalDatabase database) {
    if (database == nullptr) {
        return "";
    }
    const std::lock_guard guard(database->lock);
    return database->message.c_str();
}

// Frees the records and their arrays, so pointers obtained from query end here. The handle is set
// to null, and closing it again is harmless since deleting null does nothing.
extern "C" KalStatus KalDatabase_close(KalDatabase* database) {
    if (database == nullptr) {
        return KAL_STATUS_INVALID_ARGUMENT;
    }
    delete *database;
    *database = nullptr;
    return KAL_STATUS_OK;
}
