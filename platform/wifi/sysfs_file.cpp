/*
 * Keeps a table of the descriptors opened on simulated entries and one byte queue that they share.
 * append adds record bytes at the back and a read at position 0 takes them off the front, so bytes
 * read through one descriptor are gone for the others. A descriptor must be adopted before read or
 * seek accept it. One mutex guards table and queue; classify needs neither and just compares paths
 * with the configuration.
 */
#include "sysfs_file.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <string_view>
#include <vector>

#include "sim_config.h"

namespace wifi_sim::sysfs {
namespace {

struct Descriptor {
    int fd;
    off_t position;
    bool fed;  // false: an entry the records do not go to, always empty
};

struct State {
    std::mutex lock;
    std::vector<Descriptor> open;
    std::deque<uint8_t> backlog;
    std::atomic<int> open_count{0};  // lets read() skip the lock for other files
};

// Allocated once and not freed, so calls made during process exit still find it intact.
State& state() {
    static State* const instance = new State;
    return *instance;
}

// Call with s.lock held; the pointer is good until the table next changes.
Descriptor* find(State& s, int fd) {
    for (Descriptor& d : s.open) {
        if (d.fd == fd) {
            return &d;
        }
    }
    return nullptr;
}

}  // namespace

// Configured paths are compared first, so a well-known candidate that is also configured counts as
// simulated.
PathKind classify(const char* path) {
    if (path == nullptr) {
        return PathKind::other;
    }
    const std::string_view name(path);
    for (const std::string& p : config().sysfs_paths) {
        if (p == name) {
            return PathKind::simulated;
        }
    }
    for (std::string_view candidate : kSysfsCandidates) {
        if (candidate == name) {
            return PathKind::missing;
        }
    }
    return PathKind::other;
}

bool owns(int fd) {
    State& s = state();
    if (fd < 0 || s.open_count.load(std::memory_order_acquire) == 0) {
        return false;
    }
    std::lock_guard guard(s.lock);
    return find(s, fd) != nullptr;
}

void adopt(int fd, const char* path) {
    const std::string& feed = config().sysfs_feed;
    const bool fed = feed.empty() || feed == path;
    State& s = state();
    std::lock_guard guard(s.lock);
    // A number still in the table is reset in place. No row is added, so open_count must not rise.
    if (Descriptor* d = find(s, fd)) {
        d->position = 0;
        d->fed = fed;
        return;
    }
    s.open.push_back({fd, 0, fed});
    s.open_count.fetch_add(1, std::memory_order_release);
}

void release(int fd) {
    State& s = state();
    std::lock_guard guard(s.lock);
    const auto it = std::find_if(s.open.begin(), s.open.end(),
                                 [fd](const Descriptor& d) { return d.fd == fd; });
    if (it != s.open.end()) {
        s.open.erase(it);
        s.open_count.fetch_sub(1, std::memory_order_release);
    }
}

ssize_t read(int fd, void* buffer, std::size_t count) {
    State& s = state();
    std::lock_guard guard(s.lock);
    Descriptor* d = find(s, fd);
    if (d == nullptr) {
        errno = EBADF;
        return -1;
    }
    if (d->position != 0 || count == 0 || !d->fed) {
        return 0;  // the entry is produced afresh only by a read from offset 0
    }
    // With 300 bytes queued, a read of 200 returns 200 and leaves the position there; the next
    // returns 0, and after a seek to 0 the last 100 follow. An empty queue leaves the position at
    // 0, so a retry needs no seek.
    const std::size_t n = std::min(count, s.backlog.size());
    std::copy_n(s.backlog.begin(), n, static_cast<uint8_t*>(buffer));
    s.backlog.erase(s.backlog.begin(), s.backlog.begin() + static_cast<std::ptrdiff_t>(n));
    d->position += static_cast<off_t>(n);
    return static_cast<ssize_t>(n);
}

off_t seek(int fd, off_t offset, int whence) {
    State& s = state();
    std::lock_guard guard(s.lock);
    Descriptor* d = find(s, fd);
    if (d == nullptr) {
        errno = EBADF;
        return -1;
    }
    off_t target = offset;
    if (whence == SEEK_CUR) {
        target = d->position + offset;
    } else if (whence == SEEK_END) {
        target = offset;  // like sysfs: the size is not known before a read
    } else if (whence != SEEK_SET) {
        errno = EINVAL;
        return -1;
    }
    if (target < 0) {
        errno = EINVAL;
        return -1;
    }
    d->position = target;
    return target;
}

bool append(std::span<const uint8_t> bytes) {
    State& s = state();
    std::lock_guard guard(s.lock);
    // A piece that lands exactly on the limit still fits.
    if (s.backlog.size() + bytes.size() > config().sysfs_backlog) {
        return false;
    }
    s.backlog.insert(s.backlog.end(), bytes.begin(), bytes.end());
    return true;
}

}  // namespace wifi_sim::sysfs
