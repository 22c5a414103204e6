// kal_tuning: checks tuning files and writes them in the database's own form.
//   kal_tuning check FILE...    loads each file; prints "FILE: ok" or why it is refused
//   kal_tuning format IN OUT    loads IN and saves it as OUT
//   kal_tuning --help           prints the usage
//   kal_tuning --version        prints the version
// Exit status: 0 all good, 1 a file refused or the output not written, 2 wrong
// usage.
#include <kal_database.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "vela_version.h"

namespace {

constexpr const char* kUsage =
    "usage: kal_tuning check FILE...\n"
    "       kal_tuning format IN OUT\n"
    "       kal_tuning --help | --version\n";
constexpr const char* kVersionLine = "kal_tuning %s\n";
constexpr const char* kOk = "%s: ok\n";
constexpr const char* kRefused = "%s\n";
constexpr const char* kNoMemory = "kal_tuning: out of memory\n";
constexpr const char* kCannotWriteOutput = "kal_tuning: cannot write standard output: %s\n";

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

// What went to standard output must have got there: a full disk or a closed
// pipe is a failure with its reason, not a silent exit status.
int flushed(int result) {
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, kCannotWriteOutput, std::strerror(errno != 0 ? errno : EIO));
        return 1;
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "check") == 0) {
        return flushed(check(argc - 2, argv + 2));
    }
    if (argc == 4 && std::strcmp(argv[1], "format") == 0) {
        return format(argv[2], argv[3]);
    }
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return flushed(0);
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf(kVersionLine, VELA_VERSION);
        return flushed(0);
    }
    std::fputs(kUsage, stderr);
    return 2;
}
