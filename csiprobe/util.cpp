/*
 * Builds each engine message in one shared buffer and writes it to standard output and, while a
 * run log is attached, to that log. The hex dump, the version banner and the error reports of the
 * file functions go through the same print function. vela_csi_util_init attaches the log and
 * vela_csi_util_deinit detaches and closes it. Since printing takes the state's lock, code that
 * holds this lock must not print.
 */
#include "util.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// Process-wide output state: one message buffer shared by both threads, so
// building and writing a message happen under one lock.
struct UtilState {
    // Guards buffer and run_log; verbose is atomic and is read without it. The mutex is not
    // recursive, so a second lock by the same thread would hang.
    std::mutex lock;
    std::array<char, kVelaPrintBufferSize> buffer{};
    FILE* run_log = nullptr;
    std::atomic<bool> verbose{false};
};

// Built on the first call, which C++ makes safe between threads, so printing needs no set-up call.
UtilState& state() {
    static UtilState s;
    return s;
}

// Appends to buffer[used..], never past its end; returns the new length.
__attribute__((format(printf, 3, 0))) std::size_t append_formatted(char* buffer, std::size_t used,
                                                                   const char* format,
                                                                   va_list args) {
    if (used >= kVelaPrintBufferSize - 1) {
        return used;
    }
    const std::size_t room = kVelaPrintBufferSize - used;
    // vsnprintf returns the length the whole text would have had. With used = 10200 the room is
    // 40, and a text of 100 characters adds only 39; the result 10239 makes the next call return
    // at once.
    const int n = std::vsnprintf(buffer + used, room, format, args);
    if (n < 0) {
        return used;
    }
    // A message longer than the buffer is cut, keeping the terminating zero.
    return used + std::min<std::size_t>(static_cast<std::size_t>(n), room - 1);
}

// Declared apart from its definition because GCC refuses a trailing attribute on a function
// definition.
std::size_t append(char* buffer, std::size_t used, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
std::size_t append(char* buffer, std::size_t used, const char* format, ...) {
    va_list args;
    va_start(args, format);
    used = append_formatted(buffer, used, format, args);
    va_end(args);
    return used;
}

// "mkdir -p" without a shell: creates each missing component of the path.
bool make_directories(const std::string& path) {
    if (path.empty()) {
        return true;
    }
    // Starts at 1 so that a leading slash gives no empty prefix, and runs to size() so that the
    // last component is created too. "/a/b" creates "/a" at pos 2 and "/a/b" at pos 4.
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') {
            continue;
        }
        const std::string prefix = path.substr(0, pos);
        if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) {
            return false;
        }
    }
    // EEXIST also comes back for a plain file of that name, so only this check proves that the
    // path is a directory.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// vela_util_print does not look at this flag; callers ask vela_util_verbose first.
void vela_util_set_verbose(bool verbose) {
    state().verbose = verbose;
}

bool vela_util_verbose() {
    return state().verbose;
}

void vela_util_print(const char* name, int32_t line, const char* format, ...) {
    struct timeval now {};
    ::gettimeofday(&now, nullptr);

    UtilState& s = state();
    std::lock_guard guard(s.lock);
    char* buffer = s.buffer.data();
    std::size_t used = 0;
    if (name != nullptr) {
        used = append(buffer, used, "[%ld.%06ld] %s(%d): ", static_cast<long>(now.tv_sec),
                      static_cast<long>(now.tv_usec), name, line);
    } else if (line != 0) {
        // A null name with a non-zero line prints the time stamp alone.
        used = append(buffer, used, "[%ld.%06ld] ", static_cast<long>(now.tv_sec),
                      static_cast<long>(now.tv_usec));
    }
    va_list args;
    va_start(args, format);
    used = append_formatted(buffer, used, format, args);
    va_end(args);

    // Still under the lock, so messages of two threads never mix and both outputs keep the same
    // order.
    std::fwrite(buffer, 1, used, stdout);
    if (s.run_log != nullptr && used > 0) {
        std::fwrite(buffer, 1, used, s.run_log);
    }
}

int32_t vela_util_show_version() {
    VELA_PRINT(
        "\n***********************************************\n***        VELA CIS MODULE %s \t    "
        "***\n***********************************************\nsizeof(int)=%d, sizeof(long)=%d -> "
        "%d-bit system\n\n",
        kVelaVersion, static_cast<int>(sizeof(int)), static_cast<int>(sizeof(long)),
        static_cast<int>(8 * sizeof(long)));
    return 0;
}

void vela_util_hexdump(const char* title, const void* data, int32_t length) {
    if (title != nullptr && title[0] != '\0') {
        VELA_REPORT("%s(%d):\n", title, length);
    }
    // The title has already been printed, so an empty dump still shows its length.
    if (data == nullptr || length <= 0) {
        return;
    }
    constexpr int kPerLine = 16;
    constexpr int kCharColumn = 78;
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::array<char, 128> line{};
    int pos = 0;
    auto flush = [&] {
        // The zero behind the last hex field becomes a blank; the line ends 70
        // characters behind it, so a full line is 126 characters long.
        line[pos] = ' ';
        // A full line has 8 characters of offset and 16 fields of 3, so pos is 56 and the end 126.
        // From offset 0x100000 on, the wider offset would give 128 or more, and the cap keeps the
        // zero inside the array.
        line[std::min<std::size_t>(pos + 70, line.size() - 1)] = '\0';
        VELA_REPORT("%s\n", line.data());
    };
    for (int i = 0; i < length; ++i) {
        const int k = i % kPerLine;
        if (k == 0) {
            // Blanks fill the gap before the text column and remove the previous line's characters
            // from a short last line.
            line.fill(' ');
            pos = std::snprintf(line.data(), line.size(), "  %04x: ", i);
        }
        pos += std::snprintf(line.data() + pos, line.size() - pos, "%02x ", bytes[i]);
        const unsigned char c = bytes[i];
        line[kCharColumn + k] = (c >= 32 && c <= 126) ? static_cast<char>(c) : '.';
        if (k == kPerLine - 1 || i == length - 1) {
            flush();
        }
    }
}

int32_t vela_csi_util_init(const char* directory, const char* filename) {
    const char* name =
        (filename != nullptr && filename[0] != '\0') ? filename : kVelaDefaultLogPath;
    if (name[0] == '\0') {
        return 0;
    }
    std::string path = name;
    if (directory != nullptr) {
        // Not final: the open below is still tried and decides the result.
        if (!make_directories(directory)) {
            VELA_PRINT("***Error, can't create log directory '%s'\n", directory);
        }
        path = std::string(directory) + "/" + name;
    }

    // A log above the limit is emptied, so it never grows much beyond it.
    FILE* log = vela_inout_file_size(path.c_str()) <= kVelaLogSizeLimit
                    ? vela_inout_open_append(path.c_str())
                    : vela_inout_open_truncate(path.c_str());
    if (log == nullptr) {
        VELA_PRINT("***Error, can't open log file '%s'\n", path.c_str());
        return -1;
    }
    // Locked only now, because the messages above take the same lock.
    UtilState& s = state();
    std::lock_guard guard(s.lock);
    s.run_log = log;
    return 0;
}

int32_t vela_csi_util_deinit() {
    UtilState& s = state();
    FILE* log = nullptr;
    {
        // Detach first, so later messages only reach the console.
        std::lock_guard guard(s.lock);
        log = s.run_log;
        s.run_log = nullptr;
    }
    if (log == nullptr) {
        return 0;
    }
    // Prints use the log only under the lock, so once it is detached no thread can still be
    // writing to it. A second deinit finds null and returns 0.
    const int result = std::fclose(log);
    if (result != 0) {
        VELA_PRINT("***Error, can't close log file '%s'\n", kVelaDefaultLogPath);
    }
    return result;
}

// Failures are reported here, so callers only test for null; an opened stream is theirs to close.
FILE* vela_inout_open(const char* path, const char* mode) {
    if (path == nullptr) {
        VELA_PRINT("***Error, invalid file name!\n");
        return nullptr;
    }
    FILE* file = std::fopen(path, mode);
    if (file == nullptr) {
        VELA_PRINT("***Error, fail to open '%s'!\n", path);
    }
    return file;
}

// Returns the bytes accepted, where fewer than length means a write error, or a negative code for
// a bad argument.
int32_t vela_inout_write(FILE* file, const void* data, uint32_t length) {
    if (file == nullptr) {
        VELA_PRINT("***Error, invalid file handle!\n");
        return -1;
    }
    if (data == nullptr) {
        VELA_PRINT("***Error, invalid data pointer!\n");
        return -2;
    }
    if (length == 0) {
        VELA_PRINT("***Error, invalid len=%d!\n", static_cast<int>(length));
        return -3;
    }
    return static_cast<int32_t>(std::fwrite(data, 1, length, file));
}

// The stream is gone even after -2, so it must not be used or closed again.
int32_t vela_inout_close(FILE* file) {
    if (file == nullptr) {
        VELA_PRINT("***Error, invalid file handle!\n");
        return -1;
    }
    // A failed close can mean buffered bytes never reached the file.
    if (std::fclose(file) != 0) {
        VELA_PRINT("***Error, fail to close file, %s!\n", std::strerror(errno));
        return -2;
    }
    return 0;
}

// Missing and empty files both give 0, which lets vela_csi_util_init choose append mode and so
// create a missing log.
uint64_t vela_inout_file_size(const char* path) {
    struct stat st {};
    if (path == nullptr || ::stat(path, &st) != 0) {
        return 0;
    }
    return static_cast<uint64_t>(st.st_size);
}

FILE* vela_inout_open_append(const char* path) {
    return vela_inout_open(path, "a+");
}
FILE* vela_inout_open_truncate(const char* path) {
    return vela_inout_open(path, "w+");
}
// Empties an existing file, as "w+" does.
FILE* vela_inout_open_binary(const char* path) {
    return vela_inout_open(path, "wb+");
}
