// The simulated NOR flash behind "/dev/mtd1", "/dev/mtd12" and "/dev/mtd13":
// configuration from the environment, the backing files, erase and program
// semantics, erase counts, the operation log and injected failures.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace mtd_sim {

enum class Op { open, ioctl, memgetinfo, memerase, read, write, lseek, close, count };

struct Device {
    int number;        // N of /dev/mtdN
    const char* path;  // "/dev/mtdN"
    uint32_t size;
    uint32_t erase_size;
    // Why the configuration gives no usable device (a value that is not a
    // number, an erase size of 0 or one that does not divide the size), or
    // empty. Such a device does not open.
    std::string config_error;
};

// The device behind path, or null when path is not simulated (or
// VELA_MTD_DIR is unset, which turns the simulation off).
const Device* device_for_path(const char* path);

// Opens (creating and filling with 0xFF on first use) the backing file of
// a device; returns the file descriptor or -1 with errno set.
int open_backing(const Device& device);

// Decides whether the next call of op on device fails. Returns 0 to go on,
// an errno value to fail with, or -1 for a short transfer (read and write).
int injected_failure(const Device& device, Op op);

// One line in the device's operation log ("mtdN.log").
void log_op(const Device& device, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Erases [start, start+length) of the backing file behind fd: both must be
// multiples of the erase size and inside the device, else EINVAL; a length
// of 0 with a start inside the device does nothing and succeeds. Counts the
// erase of every block in "mtdN.erases". Returns 0 or an errno value.
int erase(const Device& device, int fd, uint32_t start, uint32_t length);

// Programs count bytes at offset like NOR flash: the stored byte is the old
// byte AND the new one; programming over bytes that are not erased (0xFF) is
// reported on stderr and in the log. Returns bytes written or -1 with errno.
ssize_t program(const Device& device, int fd, const void* data, std::size_t count, off_t offset);

}  // namespace mtd_sim
