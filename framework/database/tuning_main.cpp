// kal_tuning: checks tuning files and writes them in the database's own form.
//   kal_tuning check FILE...    loads each file; prints "FILE: ok" or why it is refused
//   kal_tuning format IN OUT    loads IN and saves it as OUT
// Exit status: 0 all good, 1 a file refused, 2 wrong usage.
#include <kal_database.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kUsage =
    "usage: kal_tuning check FILE...\n"
    "       kal_tuning format IN OUT\n";
constexpr const char* kOk = "%s: ok\n";
constexpr const char* kRefused = "%s\n";
constexpr const char* kNoMemory = "kal_tuning: out of memory\n";

int check(int count, char** files) {
    int result = 0;
    for (int i = 0; i < count; ++i) {
        KalDatabase database = nullptr;
        const KalStatus status = KalDatabase_open(files[i], &database);
        if (database == nullptr) {
            std::fputs(kNoMemory, stderr);
            return 1;
        }
        if (status == KAL_STATUS_OK) {
            std::printf(kOk, files[i]);
        } else {
            std::fprintf(stderr, kRefused, KalDatabase_message(database));
            result = 1;
        }
        KalDatabase_close(&database);
    }
    return result;
}

int format(const char* in, const char* out) {
    KalDatabase database = nullptr;
    KalStatus status = KalDatabase_open(in, &database);
    if (database == nullptr) {
        std::fputs(kNoMemory, stderr);
        return 1;
    }
    if (status == KAL_STATUS_OK) {
        status = KalDatabase_save(database, out);
    }
    if (status != KAL_STATUS_OK) {
        std::fprintf(stderr, kRefused, KalDatabase_message(database));
    }
    KalDatabase_close(&database);
    return status == KAL_STATUS_OK ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "check") == 0) {
        const int result = check(argc - 2, argv + 2);
        return std::fflush(stdout) == 0 ? result : 1;
    }
    if (argc == 4 && std::strcmp(argv[1], "format") == 0) {
        return format(argv[2], argv[3]);
    }
    std::fputs(kUsage, stderr);
    return 2;
}
