// The driver's CSI sysfs entry: which paths exist, the descriptors opened
// on them, and the backlog of record bytes that each read drains.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace wifi_sim::sysfs {

enum class PathKind { other, simulated, missing };

// `simulated`: the path is a CSI entry that exists; `missing`: one of the
// well-known candidates that this driver does not expose; `other`: not ours.
PathKind classify(const char* path);

// True when `fd` was opened on a simulated entry.
bool owns(int fd);

// Registers a descriptor opened on the simulated entry at `path`
// (position 0).
void adopt(int fd, const char* path);
// Forgets a descriptor before it is closed.
void release(int fd);

// A read at the descriptor's position: at position 0 drains up to `count`
// bytes of the backlog (what does not fit stays); elsewhere end of file.
ssize_t read(int fd, void* buffer, std::size_t count);
off_t seek(int fd, off_t offset, int whence);

// Appends bytes from the driver; a piece that would take the backlog past
// its limit is dropped whole. False when dropped.
bool append(std::span<const uint8_t> bytes);

}  // namespace wifi_sim::sysfs
