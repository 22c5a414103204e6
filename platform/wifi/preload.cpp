// The interposed C library calls. The private ioctl on a socket reaches the
// simulated driver; opens, reads, seeks and closes of the CSI sysfs entries
// reach the simulated entry; everything else goes to the C library.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <string>

#include "command_log.h"
#include "device.h"
#include "emitter.h"
#include "preload_real.h"
#include "request.h"
#include "sysfs_file.h"

namespace {

using wifi_sim::sysfs::PathKind;

// Turns an errno value into the C library's failure convention, so callers can return its result
// directly.
int fail(int error) {
    errno = error;
    return -1;
}

// A descriptor that fstat rejects counts as no socket, so the ioctl on it goes on to the C
// library, which reports the error itself.
bool is_socket(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// Decodes the argument, lets the device answer and maps its errno result to the ioctl convention.
// No exception may leave here, since the caller may be C code; each one becomes ENOMEM.
int driver_ioctl(void* arg) {
    try {
        wifi_sim::Request request;
        if (!wifi_sim::decode_request(arg, request)) {
            return fail(EFAULT);
        }
        const int error = wifi_sim::Device::instance().execute(request);
        // The command may have made a record due earlier than the time the delivery thread sleeps
        // until, so wake it to ask the device again. This happens even when the command failed.
        wifi_sim::emitter::poke();
        return error == 0 ? 0 : fail(error);
    } catch (...) {
        return fail(ENOMEM);
    }
}

// Opens a simulated entry: a descriptor of its own that the reads drain.
int sim_open(const char* path, PathKind kind, int flags) {
    // Tested before the access mode, so opening a missing entry for writing gives ENOENT, not
    // EACCES.
    if (kind == PathKind::missing) {
        return fail(ENOENT);
    }
    // The mask leaves only the access mode: O_RDONLY | O_CLOEXEC passes, while O_RDWR | O_CLOEXEC
    // is refused.
    if ((flags & O_ACCMODE) != O_RDONLY) {
        return fail(EACCES);  // the entry is read-only
    }
    // Opening /dev/null reserves a real descriptor number that the kernel gives to nobody else
    // while it is open. Only these two flags carry over; others, such as O_TRUNC, are dropped.
    const int fd = REAL(open)("/dev/null", O_RDONLY | (flags & (O_NONBLOCK | O_CLOEXEC)));
    if (fd < 0) {
        return -1;
    }
    try {
        wifi_sim::sysfs::adopt(fd, path);
    } catch (...) {
        // The descriptor was not adopted, so close it directly or it would leak. errno is set
        // afterwards, because close may change it.
        REAL(close)(fd);
        return fail(ENOMEM);
    }
    return fd;
}

int open_mode(int flags, va_list args) {
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(args, int) : 0;
}

// A path that cannot be classified because of an exception is treated as an ordinary one and goes
// to the C library.
PathKind classify(const char* path) {
    try {
        return wifi_sim::sysfs::classify(path);
    } catch (...) {
        return PathKind::other;
    }
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int mode = open_mode(flags, args);
    va_end(args);
    // Simulated paths are answered before the C library sees them, and the mode plays no part
    // there.
    if (const PathKind kind = classify(path); kind != PathKind::other) {
        return sim_open(path, kind, flags);
    }
    return REAL(open)(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int mode = open_mode(flags, args);
    va_end(args);
    if (const PathKind kind = classify(path); kind != PathKind::other) {
        return sim_open(path, kind, flags);
    }
    return REAL(open64)(path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int mode = open_mode(flags, args);
    va_end(args);
    if (const PathKind kind = classify(path); kind != PathKind::other) {
        return sim_open(path, kind, flags);
    }
    return REAL(openat)(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int mode = open_mode(flags, args);
    va_end(args);
    if (const PathKind kind = classify(path); kind != PathKind::other) {
        return sim_open(path, kind, flags);
    }
    return REAL(openat64)(dirfd, path, flags, mode);
}

// The fortified entry points of open.
int __open_2(const char* path, int flags) {
    // Calls the interposed open, so fortified callers reach the simulated entries too.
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

int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    // The request number is compared first, which spares every other ioctl the fstat. The private
    // number on something other than a socket still goes to the C library.
    if (request == wifi_sim::kPrivateIoctl && is_socket(fd)) {
        return driver_ioctl(arg);
    }
    return REAL(ioctl)(fd, request, arg);
}

ssize_t read(int fd, void* buffer, size_t count) {
    // Ownership is looked up by descriptor number, so it holds only between adopt at open and
    // release at close.
    if (wifi_sim::sysfs::owns(fd)) {
        return wifi_sim::sysfs::read(fd, buffer, count);
    }
    return REAL(read)(fd, buffer, count);
}

ssize_t __read_chk(int fd, void* buffer, size_t count, size_t /*buffer_size*/) {
    return read(fd, buffer, count);
}

off_t lseek(int fd, off_t offset, int whence) {
    if (wifi_sim::sysfs::owns(fd)) {
        return wifi_sim::sysfs::seek(fd, offset, whence);
    }
    return REAL(lseek)(fd, offset, whence);
}

off64_t lseek64(int fd, off64_t offset, int whence) {
    if (wifi_sim::sysfs::owns(fd)) {
        return wifi_sim::sysfs::seek(fd, offset, whence);
    }
    return REAL(lseek64)(fd, offset, whence);
}

int close(int fd) {
    if (wifi_sim::sysfs::owns(fd)) {
        // Release comes before the real close: once closed, the number can be reused by another
        // thread's open, and a late release could then hit the new entry.
        wifi_sim::sysfs::release(fd);
    }
    // Needed for simulated entries as well, since their number belongs to an open /dev/null.
    return REAL(close)(fd);
}

}  // extern "C"

// Stops the delivery thread before the process's objects go away and leaves
// the final state behind.
__attribute__((destructor)) static void wifi_sim_unload() {
    try {
        // Stopping joins the thread, so collect_due no longer runs there when the state text is
        // taken. A later poke does not start it again.
        wifi_sim::emitter::stop();
        // Only a process that spoke to the driver leaves its state behind.
        if (const std::string state = wifi_sim::Device::instance().state_text(); !state.empty()) {
            wifi_sim::write_state_file(state);
        }
    } catch (...) {
    }
}
