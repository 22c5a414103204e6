// Feeds arbitrary bytes to the tuning-file loader as a file. A file it takes
// must save, and the saved file must load and save again to the same text
// (what the loader accepts, the saver writes in a form the loader takes back
// unchanged); a file it refuses must leave the records as they were.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "kal_database.h"

namespace {

struct Files {
    int input = -1;
    std::string inputPath;
    std::string dir;

    Files() {
        input = memfd_create("tuning", MFD_CLOEXEC);
        if (input < 0) {
            std::abort();
        }
        inputPath = "/proc/self/fd/" + std::to_string(input);
        char pattern[] = "/dev/shm/tuning_fuzzer.XXXXXX";
        char fallback[] = "/tmp/tuning_fuzzer.XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr) {
            made = mkdtemp(fallback);
        }
        if (made == nullptr) {
            std::abort();
        }
        dir = made;
    }
    Files(const Files&) = delete;
    Files& operator=(const Files&) = delete;
    ~Files() {
        std::remove((dir + "/first.json").c_str());
        std::remove((dir + "/second.json").c_str());
        rmdir(dir.c_str());
        close(input);
    }
};

Files& files() {
    static Files state;
    return state;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "tuning_fuzzer: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Files& f = files();
    check(
        ftruncate(f.input, 0) == 0 && pwrite(f.input, data, size, 0) == static_cast<ssize_t>(size),
        "cannot write the input");

    KalDatabase database = nullptr;
    check(KalDatabase_open(nullptr, &database) == KAL_STATUS_OK, "open");
    const std::string first = f.dir + "/first.json";
    const std::string second = f.dir + "/second.json";
    const KalStatus status = KalDatabase_load(database, f.inputPath.c_str());
    if (status == KAL_STATUS_OK) {
        check(KalDatabase_save(database, first.c_str()) == KAL_STATUS_OK, "a loaded file saves");
        KalDatabase again = nullptr;
        check(KalDatabase_open(first.c_str(), &again) == KAL_STATUS_OK, "a saved file loads");
        check(KalDatabase_save(again, second.c_str()) == KAL_STATUS_OK, "and saves again");
        check(slurp(first) == slurp(second), "to the same text");
        KalDatabase_close(&again);
    } else {
        // Refused: the (empty) records are untouched and the reason is given.
        void* record = nullptr;
        check(KalDatabase_query(database, "IPT", &record) == KAL_STATUS_OK, "query");
        const KalDatabaseInput zero{};
        check(std::memcmp(record, &zero, sizeof zero) == 0, "a refused file changes nothing");
        check(std::strlen(KalDatabase_message(database)) > 0, "a refusal has a message");
    }
    KalDatabase_close(&database);
    return 0;
}
