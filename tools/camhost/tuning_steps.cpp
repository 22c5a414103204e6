/*
 * Bridges the command line's tuning keys and the driver's unit table, and turns a driver database
 * into text. Running handlers forward stops at the first nonzero status, while reading back
 * carries on past failures and collects them. The read-back works on records inside the database,
 * so a caller wanting the device's current values in the text runs it before the database is
 * saved. Saving goes through a file because the save call takes a path.
 */
#include "tuning_steps.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include "host.h"
#include "unit_table.h"

namespace camhost {
namespace {

constexpr const char* kPassName = "KalDriver_pipeline";
constexpr const char* kReadBackName = "read-back.json";
constexpr const char* kTempPattern = "/camhost-read-back-XXXXXX";

// A private directory for the saved database, removed with what is in it.
class TempDir {
  public:
    bool make(std::string& error) {
        const char* tmpdir = std::getenv("TMPDIR");
        std::string base = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
        while (base.size() > 1 && base.back() == '/') {
            base.pop_back();
        }
        // A base of "/" is dropped because the pattern brings its own slash: "/" gives
        // "/camhost-read-back-XXXXXX", and "/var/tmp//" has already been cut to "/var/tmp".
        std::string pattern = (base == "/" ? "" : base) + kTempPattern;
        if (pattern.size() >= PATH_MAX) {
            error = "the temporary directory's name is too long (TMPDIR)";
            return false;
        }
        if (::mkdtemp(pattern.data()) == nullptr) {
            error = "cannot make a temporary directory in " + base + ": " + std::strerror(errno);
            return false;
        }
        // Set only once the directory exists, so after a failed make() the destructor has nothing
        // to remove.
        path_ = pattern;
        return true;
    }
    std::string file(const char* name) const { return path_ + "/" + name; }
    ~TempDir() {
        if (!path_.empty()) {
            ::unlink(file(kReadBackName).c_str());
            ::rmdir(path_.c_str());
        }
    }

  private:
    std::string path_;
};

}  // namespace

// Units already processed stay applied when a later key fails; nothing is rolled back. An empty
// list returns 0, and `failed` is written only on failure.
KalStatus apply_units(KalDriver* driver, const std::vector<std::string>& keys,
                      std::string& failed) {
    for (const std::string& key : keys) {
        if (key == kPassKey) {
            if (const KalStatus status = KalDriver_pipeline(driver)) {
                failed = kPassName;
                return status;
            }
            continue;
        }
        const UnitEntry* unit = find_process_unit(key);
        if (unit == nullptr) {
            failed = key;
            return KAL_STATUS_NOT_FOUND;
        }
        if (const KalStatus status = unit->process(driver->units)) {
            failed = unit->process_name;
            return status;
        }
    }
    return 0;
}

bool read_back_units(KalDriver* driver, KalDatabase database,
                     std::vector<ReadBackFailure>& failures) {
    // Every record as it was before the first handler: a handler may write
    // part of its record (or, through the automatic unit it reads too,
    // another's) before a later device call fails.
    struct Read {
        const UnitEntry* unit;
        const uint8_t* record = nullptr;
        std::vector<uint8_t> before;
    };
    std::vector<Read> reads;
    for (const UnitEntry& unit : unit_table()) {
        if (unit.statistics == nullptr) {
            continue;
        }
        Read read{&unit, nullptr, {}};
        void* record = nullptr;
        // A unit without a record still has its handler run; its null `record` later makes
        // `changed` false.
        if (KalDatabase_query(database, unit.key, &record) == 0 && record != nullptr) {
            read.record = static_cast<const uint8_t*>(record);
            read.before.assign(read.record, read.record + unit.record_bytes);
        }
        reads.push_back(std::move(read));
    }
    // Holds pointers into `reads`, which must therefore not grow from here on.
    std::vector<std::pair<const Read*, KalStatus>> failed;
    for (const Read& read : reads) {
        if (const KalStatus status = read.unit->statistics(driver->units)) {
            failed.emplace_back(&read, status);
        }
    }
    // Compared only after the last handler has run: if A fails without writing and B then writes
    // into A's record, A is still reported as changed.
    for (const auto& [read, status] : failed) {
        const bool changed = read->record != nullptr &&
                             !std::equal(read->before.begin(), read->before.end(), read->record);
        failures.push_back({std::string(read->unit->key) + ": " + read->unit->statistics_name +
                                " status " + status_text(status),
                            changed});
    }
    // Expects `failures` to come in empty, since entries left from before would also give false.
    return failures.empty();
}

bool database_text(KalDatabase database, std::string& text, std::string& error) {
    // Declared first so that it is destroyed last, after the stream below has closed the file.
    TempDir dir;
    if (!dir.make(error)) {
        return false;
    }
    const std::string path = dir.file(kReadBackName);
    if (const KalStatus status = KalDatabase_save(database, path.c_str())) {
        const char* message = KalDatabase_message(database);
        error = message != nullptr && *message != '\0'
                    ? std::string(message)
                    : "cannot save the database: status " + status_text(status);
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    if (!in) {
        error = path + ": cannot read the saved database back";
        return false;
    }
    text = bytes.str();
    return true;
}

}  // namespace camhost
