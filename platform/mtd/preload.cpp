// The interposed C library calls: open, ioctl, read, write, lseek and close
// on the simulated MTD devices reach the backing files with NOR flash
// semantics; every other path and descriptor passes straight through.
#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "mtd_sim.h"
#include "preload_real.h"

using mtd_sim::Device;
using mtd_sim::Op;

namespace {

// Open descriptors of simulated devices, with the access they were opened
// for (O_RDONLY, O_WRONLY or O_RDWR).
struct OpenTable {
    // With every slot taken, add returns false and sim_open fails with EMFILE.
    static constexpr int kSlots = 64;
    std::mutex lock;
    struct Slot {
        // A negative fd marks a free slot; add searches for it and remove restores it.
        int fd = -1;
        const Device* device = nullptr;
        int access = O_RDWR;

        // Compares whole values because O_RDONLY is 0 on Linux and cannot be tested as a bit.
        bool may_read() const { return access != O_WRONLY; }
        bool may_write() const { return access != O_RDONLY; }
    } slots[kSlots];

    // The slot of fd; its device is null when fd is not a simulated device.
    Slot find(int fd) {
        // Free slots hold fd -1, so a negative descriptor is answered here and not compared with
        // them.
        if (fd < 0) {
            return {};
        }
        std::lock_guard<std::mutex> guard(lock);
        for (const Slot& s : slots) {
            if (s.fd == fd) {
                // Returned as a copy, so the caller can go on using it after the lock is released,
                // even if another thread clears the slot.
                return s;
            }
        }
        return {};
    }
    bool add(int fd, const Device* device, int access) {
        std::lock_guard<std::mutex> guard(lock);
        for (Slot& s : slots) {
            if (s.fd < 0) {
                s = {fd, device, access};
                return true;
            }
        }
        return false;
    }
    void remove(int fd) {
        std::lock_guard<std::mutex> guard(lock);
        for (Slot& s : slots) {
            if (s.fd == fd) {
                s = {};
            }
        }
    }
};

// Built on first use, so the table is ready for calls made before this library's static
// constructors have run.
OpenTable& table() {
    static OpenTable t;
    return t;
}

// Used as the last step of a failing path, after log_op and close, since both can change errno.
int fail(int error) {
    errno = error;
    return -1;
}

// Uses only the access mode from flags; O_TRUNC, O_CREAT and O_APPEND have no effect on a device,
// so opening one never clears its contents. A device with a configuration error is refused before
// the open is counted, so such attempts do not use up the nth call of a failure rule.
int sim_open(const Device& device, int flags) {
    if (!device.config_error.empty()) {
        std::fprintf(stderr, "mtd-sim: %s: %s\n", device.path, device.config_error.c_str());
        return fail(EINVAL);
    }
    if (int error = mtd_sim::injected_failure(device, Op::open); error != 0) {
        mtd_sim::log_op(device, "open FAIL");
        // A short transfer means nothing for an open, so that effect becomes EIO.
        return fail(error > 0 ? error : EIO);
    }
    const int access = flags & O_ACCMODE;
    // The access bits can also hold 3, which is none of the three modes and is refused.
    if (access != O_RDONLY && access != O_WRONLY && access != O_RDWR) {
        mtd_sim::log_op(device, "open EINVAL");
        return fail(EINVAL);
    }
    const int fd = mtd_sim::open_backing(device);
    if (fd < 0) {
        return -1;
    }
    // The descriptor is not in the table at this point, so the interposed close hands it straight
    // to the real one. Calling fail afterwards keeps EMFILE in errno.
    if (!table().add(fd, &device, access)) {
        ::close(fd);
        return fail(EMFILE);
    }
    mtd_sim::log_op(device, "open");
    return fd;
}

// Reads count bytes at offset, short at the end of the device; only on a
// descriptor open for reading.
ssize_t sim_pread(const OpenTable::Slot& slot, void* buffer, size_t count, off_t offset) {
    const Device& device = *slot.device;
    const int fd = slot.fd;
    // The backing file is open for both reading and writing, so the kernel would not refuse this;
    // the recorded access has to be checked here. A refused call is not counted by
    // injected_failure.
    if (!slot.may_read()) {
        mtd_sim::log_op(device, "read 0x%lx 0x%zx EBADF", static_cast<long>(offset), count);
        return fail(EBADF);
    }
    if (int error = mtd_sim::injected_failure(device, Op::read); error > 0) {
        mtd_sim::log_op(device, "read 0x%lx 0x%zx FAIL", static_cast<long>(offset), count);
        return fail(error);
    } else if (error < 0) {
        // Half the request is transferred: 0x100 bytes become 0x80. A request for one byte becomes
        // 0, which the program sees as end of file.
        count /= 2;
    }
    if (offset < 0) {
        return fail(EINVAL);
    }
    // At or past the end of the device this is end of file, while a write there fails with ENOSPC
    // in program.
    if (static_cast<uint64_t>(offset) >= device.size) {
        return 0;
    }
    if (count > device.size - static_cast<uint64_t>(offset)) {
        count = device.size - static_cast<size_t>(offset);
    }
    mtd_sim::log_op(device, "read 0x%lx 0x%zx", static_cast<long>(offset), count);
    // Logged before the transfer, so the errno of a failing pread reaches the program. The file
    // position does not move; read advances it itself.
    return REAL(pread)(fd, buffer, count, offset);
}

// Programs count bytes at offset; only on a descriptor open for writing.
ssize_t sim_pwrite(const OpenTable::Slot& slot, const void* data, size_t count, off_t offset) {
    const Device& device = *slot.device;
    const int fd = slot.fd;
    if (!slot.may_write()) {
        mtd_sim::log_op(device, "write 0x%lx 0x%zx EBADF", static_cast<long>(offset), count);
        return fail(EBADF);
    }
    if (int error = mtd_sim::injected_failure(device, Op::write); error > 0) {
        mtd_sim::log_op(device, "write 0x%lx 0x%zx FAIL", static_cast<long>(offset), count);
        return fail(error);
    } else if (error < 0) {
        count /= 2;
    }
    // Works for a write-only slot too, although program first reads the old bytes, because the
    // backing descriptor is open for both. The range checks and the log line for the write are
    // made there.
    return mtd_sim::program(device, fd, data, count, offset);
}

// The position lives in the backing descriptor itself, so the table has no copy that would need to
// be kept in step.
off_t current(int fd) {
    return REAL(lseek)(fd, 0, SEEK_CUR);
}

int sim_ioctl(const OpenTable::Slot& slot, unsigned long request, void* arg) {
    const Device& device = *slot.device;
    const int fd = slot.fd;
    // Counts every request on the device. MEMGETINFO and MEMERASE are then counted again under
    // their own operation, so a rule can name either the general call or one request.
    if (int error = mtd_sim::injected_failure(device, Op::ioctl); error > 0) {
        mtd_sim::log_op(device, "ioctl 0x%lx FAIL", request);
        return fail(error);
    }
    if (request == MEMGETINFO) {
        if (int error = mtd_sim::injected_failure(device, Op::memgetinfo); error > 0) {
            mtd_sim::log_op(device, "memgetinfo FAIL");
            return fail(error);
        }
        // Zeroed first, so the fields not set below, such as the out-of-band size, reach the
        // program as 0.
        mtd_info_user info{};
        info.type = MTD_NORFLASH;
        info.flags = MTD_CAP_NORFLASH;
        info.size = device.size;
        info.erasesize = device.erase_size;
        // One byte is the smallest unit that can be programmed, in keeping with program accepting
        // any offset and count.
        info.writesize = 1;
        std::memcpy(arg, &info, sizeof info);
        mtd_sim::log_op(device, "memgetinfo");
        return 0;
    }
    if (request == MEMERASE) {
        erase_info_user erase{};
        // Copied before the checks because their log lines print the range.
        std::memcpy(&erase, arg, sizeof erase);
        // Like every request that changes the flash, only on a descriptor
        // open for writing.
        if (!slot.may_write()) {
            mtd_sim::log_op(device, "erase 0x%x 0x%x EPERM", erase.start, erase.length);
            return fail(EPERM);
        }
        if (int error = mtd_sim::injected_failure(device, Op::memerase); error > 0) {
            mtd_sim::log_op(device, "erase 0x%x 0x%x FAIL", erase.start, erase.length);
            return fail(error);
        }
        // Returns an errno value and leaves errno alone, so fail has to turn it into the -1
        // convention. The range checks and the log line are made inside it.
        if (int error = mtd_sim::erase(device, fd, erase.start, erase.length); error != 0) {
            return fail(error);
        }
        return 0;
    }
    mtd_sim::log_op(device, "ioctl 0x%lx ENOTTY", request);
    return fail(ENOTTY);
}

off_t sim_lseek(const Device& device, int fd, off_t offset, int whence) {
    if (int error = mtd_sim::injected_failure(device, Op::lseek); error > 0) {
        mtd_sim::log_op(device, "lseek FAIL");
        return fail(error);
    }
    off_t base = 0;
    switch (whence) {
        case SEEK_SET:
            break;
        case SEEK_CUR:
            base = current(fd);
            break;
        case SEEK_END:
            // Taken from the configured size, not from the length of the backing file.
            base = static_cast<off_t>(device.size);
            break;
        default:
            return fail(EINVAL);
    }
    const off_t target = base + offset;
    // The position just past the last byte is allowed, as it is after reading a whole device. From
    // position 0x100, SEEK_CUR with -0x80 gives 0x80, while -0x180 gives a negative target and
    // EINVAL.
    if (target < 0 || target > static_cast<off_t>(device.size)) {
        return fail(EINVAL);
    }
    mtd_sim::log_op(device, "lseek 0x%lx", static_cast<long>(target));
    // The target is already absolute, so SEEK_SET is right whatever whence the program passed.
    return REAL(lseek)(fd, target, SEEK_SET);
}

int open_mode(int flags, va_list args) {
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(args, int) : 0;
}

}  // namespace

// Every entry catches everything: a failure inside the stand-in (no memory
// for a log line) fails the call with ENOMEM and never unwinds into the
// program.
extern "C" {

int open(const char* path, int flags, ...) {
    try {
        va_list args;
        va_start(args, flags);
        const int mode = open_mode(flags, args);
        va_end(args);
        // Devices are recognised before the real call, so the /dev nodes need not exist. The mode
        // plays no part for them: open_backing sets the permissions of a new backing file.
        if (const Device* device = mtd_sim::device_for_path(path)) {
            return sim_open(*device, flags);
        }
        return REAL(open)(path, flags, mode);
    } catch (...) {
        return fail(ENOMEM);
    }
}

// Interposed separately because programs built for large files call this name; without it their
// device opens would go past the simulation.
int open64(const char* path, int flags, ...) {
    try {
        va_list args;
        va_start(args, flags);
        const int mode = open_mode(flags, args);
        va_end(args);
        if (const Device* device = mtd_sim::device_for_path(path)) {
            return sim_open(*device, flags);
        }
        return REAL(open64)(path, flags, mode);
    } catch (...) {
        return fail(ENOMEM);
    }
}

int openat(int dirfd, const char* path, int flags, ...) {
    try {
        va_list args;
        va_start(args, flags);
        const int mode = open_mode(flags, args);
        va_end(args);
        // dirfd is not looked at for a device, since the recognised paths are absolute.
        if (const Device* device = mtd_sim::device_for_path(path)) {
            return sim_open(*device, flags);
        }
        return REAL(openat)(dirfd, path, flags, mode);
    } catch (...) {
        return fail(ENOMEM);
    }
}

int openat64(int dirfd, const char* path, int flags, ...) {
    try {
        va_list args;
        va_start(args, flags);
        const int mode = open_mode(flags, args);
        va_end(args);
        if (const Device* device = mtd_sim::device_for_path(path)) {
            return sim_open(*device, flags);
        }
        return REAL(openat64)(dirfd, path, flags, mode);
    } catch (...) {
        return fail(ENOMEM);
    }
}

// The fortified entry points of open.
int __open_2(const char* path, int flags) {
    // Goes through open above, so device paths are recognised here as well.
    try {
        return open(path, flags);
    } catch (...) {
        return fail(ENOMEM);
    }
}
int __open64_2(const char* path, int flags) {
    try {
        return open64(path, flags);
    } catch (...) {
        return fail(ENOMEM);
    }
}

int ioctl(int fd, unsigned long request, ...) {
    try {
        va_list args;
        va_start(args, request);
        void* arg = va_arg(args, void*);
        va_end(args);
        if (const OpenTable::Slot slot = table().find(fd); slot.device != nullptr) {
            return sim_ioctl(slot, request, arg);
        }
        return REAL(ioctl)(fd, request, arg);
    } catch (...) {
        return fail(ENOMEM);
    }
}

ssize_t read(int fd, void* buffer, size_t count) {
    try {
        if (const OpenTable::Slot slot = table().find(fd); slot.device != nullptr) {
            // sim_pread takes an explicit offset and leaves the position alone, so it is fetched
            // here and moved on by the bytes really read: 8 bytes at 0x10 leave it at 0x18.
            const off_t at = current(fd);
            const ssize_t n = sim_pread(slot, buffer, count, at);
            // At end of file or on an error the position stays put, and no further lseek can
            // disturb the errno already set.
            if (n > 0) {
                REAL(lseek)(fd, at + n, SEEK_SET);
            }
            return n;
        }
        return REAL(read)(fd, buffer, count);
    } catch (...) {
        return fail(ENOMEM);
    }
}

// The fortified form of read; it goes through read above so that device descriptors are handled
// here too.
ssize_t __read_chk(int fd, void* buffer, size_t count, size_t /*buffer_size*/) {
    try {
        return read(fd, buffer, count);
    } catch (...) {
        return fail(ENOMEM);
    }
}

ssize_t write(int fd, const void* data, size_t count) {
    try {
        if (const OpenTable::Slot slot = table().find(fd); slot.device != nullptr) {
            const off_t at = current(fd);
            const ssize_t n = sim_pwrite(slot, data, count, at);
            // A write cut short by the device end or by a failure rule moves the position only
            // past the bytes that were stored.
            if (n > 0) {
                REAL(lseek)(fd, at + n, SEEK_SET);
            }
            return n;
        }
        return REAL(write)(fd, data, count);
    } catch (...) {
        return fail(ENOMEM);
    }
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    try {
        if (const OpenTable::Slot slot = table().find(fd); slot.device != nullptr) {
            // Unlike read, neither uses nor moves the file position.
            return sim_pread(slot, buffer, count, offset);
        }
        return REAL(pread)(fd, buffer, count, offset);
    } catch (...) {
        return fail(ENOMEM);
    }
}

ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset) {
    try {
        if (const OpenTable::Slot slot = table().find(fd); slot.device != nullptr) {
            return sim_pread(slot, buffer, count, offset);
        }
        return REAL(pread64)(fd, buffer, count, offset);
    } catch (...) {
        return fail(ENOMEM);
    }
}

ssize_t pwrite(int fd, const void* data, size_t count, off_t offset) {
    try {
        if (const OpenTable::Slot slot = table().find(fd); slot.device != nullptr) {
            return sim_pwrite(slot, data, count, offset);
        }
        return REAL(pwrite)(fd, data, count, offset);
    } catch (...) {
        return fail(ENOMEM);
    }
}

ssize_t pwrite64(int fd, const void* data, size_t count, off64_t offset) {
    try {
        if (const OpenTable::Slot slot = table().find(fd); slot.device != nullptr) {
            return sim_pwrite(slot, data, count, offset);
        }
        return REAL(pwrite64)(fd, data, count, offset);
    } catch (...) {
        return fail(ENOMEM);
    }
}

off_t lseek(int fd, off_t offset, int whence) {
    try {
        if (const OpenTable::Slot slot = table().find(fd); slot.device != nullptr) {
            return sim_lseek(*slot.device, fd, offset, whence);
        }
        return REAL(lseek)(fd, offset, whence);
    } catch (...) {
        return fail(ENOMEM);
    }
}

off64_t lseek64(int fd, off64_t offset, int whence) {
    try {
        if (const OpenTable::Slot slot = table().find(fd); slot.device != nullptr) {
            return sim_lseek(*slot.device, fd, offset, whence);
        }
        return REAL(lseek64)(fd, offset, whence);
    } catch (...) {
        return fail(ENOMEM);
    }
}

int close(int fd) {
    try {
        if (const Device* device = table().find(fd).device) {
            // Cleared before the descriptor is closed. Once closed, its number can be given to
            // another file at once; a later removal could drop that new entry, and until then
            // calls on the new file would be treated as device calls.
            table().remove(fd);
            if (int error = mtd_sim::injected_failure(*device, Op::close); error > 0) {
                // The descriptor is released even when a failure is reported, so the program must
                // not close it again. The real close runs before fail, so the injected error is
                // what errno holds.
                REAL(close)(fd);
                mtd_sim::log_op(*device, "close FAIL");
                return fail(error);
            }
            mtd_sim::log_op(*device, "close");
        }
        return REAL(close)(fd);
    } catch (...) {
        return fail(ENOMEM);
    }
}

}  // extern "C"
