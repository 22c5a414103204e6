// LD_PRELOAD library that puts the ISP's proc file "/proc/orx/isp_subdev0" on
// the file named by VELA_ISP_PROC, for programs that open the real path.
// Interposed: open, open64, openat, openat64, the fortified __open_2,
// __open64_2, __openat_2 and __openat64_2, fopen and fopen64. Only that one
// path is redirected, and only for reading (a write open fails with EACCES,
// as on the board); with VELA_ISP_PROC unset or empty the path reaches the C
// library unchanged. Every other path passes straight through.
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "preload_real.h"

namespace {

constexpr const char* kProcPath = "/proc/orx/isp_subdev0";
constexpr const char* kVariable = "VELA_ISP_PROC";

bool is_proc(const char* path) {
    return path != nullptr && std::strcmp(path, kProcPath) == 0;
}

// The file behind the proc path, or the path itself when none is named.
const char* target(const char* path) {
    const char* named = std::getenv(kVariable);
    return named != nullptr && *named != '\0' ? named : path;
}

int open_mode(int flags, va_list args) {
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(args, int) : 0;
}

bool read_only(int flags) {
    return (flags & O_ACCMODE) == O_RDONLY && (flags & (O_CREAT | O_TRUNC)) == 0;
}

bool read_only(const char* mode) {
    return mode != nullptr && mode[0] == 'r' && std::strchr(mode, '+') == nullptr;
}

int refuse() {
    errno = EACCES;
    return -1;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int mode = open_mode(flags, args);
    va_end(args);
    if (is_proc(path)) {
        return read_only(flags) ? REAL(open)(target(path), flags) : refuse();
    }
    return REAL(open)(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int mode = open_mode(flags, args);
    va_end(args);
    if (is_proc(path)) {
        return read_only(flags) ? REAL(open64)(target(path), flags) : refuse();
    }
    return REAL(open64)(path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int mode = open_mode(flags, args);
    va_end(args);
    if (is_proc(path)) {
        return read_only(flags) ? REAL(openat)(AT_FDCWD, target(path), flags) : refuse();
    }
    return REAL(openat)(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int mode = open_mode(flags, args);
    va_end(args);
    if (is_proc(path)) {
        return read_only(flags) ? REAL(openat64)(AT_FDCWD, target(path), flags) : refuse();
    }
    return REAL(openat64)(dirfd, path, flags, mode);
}

int __open_2(const char* path, int flags) {
    return open(path, flags);
}
int __open64_2(const char* path, int flags) {
    return open64(path, flags);
}
int __openat_2(int dirfd, const char* path, int flags) {
    return openat(dirfd, path, flags);
}
int __openat64_2(int dirfd, const char* path, int flags) {
    return openat64(dirfd, path, flags);
}

FILE* fopen(const char* path, const char* mode) {
    if (is_proc(path)) {
        if (!read_only(mode)) {
            refuse();
            return nullptr;
        }
        return REAL(fopen)(target(path), mode);
    }
    return REAL(fopen)(path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
    if (is_proc(path)) {
        if (!read_only(mode)) {
            refuse();
            return nullptr;
        }
        return REAL(fopen64)(target(path), mode);
    }
    return REAL(fopen64)(path, mode);
}

}  // extern "C"
