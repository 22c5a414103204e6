/*
 * Lends out a chip that is kept in a file or, when no path is set, in this process. Constructing a
 * lease loads the chip, for a file under a lock that lasts until destruction. The caller checks
 * ok(), works on the lease's own copy and must call save() to keep changes, because the destructor
 * only closes the file.
 */
#include "chip_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vela_tee {
namespace {

// The chip of a process without a state file.
struct MemoryChip {
    bool loaded = false;
    ChipState chip;
};
MemoryChip g_memory_chip;

bool read_all(int fd, std::string& text) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

// Writes at explicit offsets from 0 because read_all has left the file position at the end of the
// old text; plain writes after the truncation would leave a gap of zeros in front.
bool write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n =
            pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

ChipLease::ChipLease() {
    const char* path = std::getenv(kStateEnv);
    if (path == nullptr || *path == '\0') {
        if (!g_memory_chip.loaded) {
            g_memory_chip.chip = chip_default();
            g_memory_chip.loaded = true;
        }
        chip_ = g_memory_chip.chip;
        ok_ = true;
        return;
    }
    fd_ = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        error_ = std::string("cannot open ") + path + ": " + std::strerror(errno);
        return;
    }
    // The lock belongs to this open of the file, so a second lease on the same file waits even
    // within one process. A signal only restarts the wait.
    while (flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            error_ = std::string("cannot lock ") + path + ": " + std::strerror(errno);
            return;
        }
    }
    std::string text;
    if (!read_all(fd_, text)) {
        error_ = std::string("cannot read ") + path + ": " + std::strerror(errno);
        return;
    }
    if (!chip_parse(text, chip_, error_)) {
        error_ = std::string(path) + ": " + error_;
        return;
    }
    ok_ = true;
    if (text.empty()) {
        save();  // a fresh chip shows up in its file at once
    }
}

ChipLease::~ChipLease() {
    if (fd_ >= 0) {
        close(fd_);  // drops the lock
    }
}

bool ChipLease::save() {
    if (fd_ < 0) {
        g_memory_chip.chip = chip_;
        return true;
    }
    const std::string text = chip_format(chip_);
    if (ftruncate(fd_, 0) != 0 || !write_all(fd_, text)) {
        error_ = std::string("cannot write the chip state: ") + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace vela_tee
