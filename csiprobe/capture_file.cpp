#include "capture_file.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <system_error>

#include "util.h"

namespace {

// The writer wakes once 512 KiB are queued (a quarter of a smaller queue),
// or after 10 ms, and writes in pieces of 128 KiB: few wake-ups and writes,
// and a file that trails the records by little. Larger writes cost the
// kernel more, not less: it caches them in larger blocks of memory, which
// are slower to come by.
constexpr std::size_t kMostPerWrite = std::size_t{128} << 10;
constexpr std::size_t kBatch = std::size_t{512} << 10;
constexpr auto kPatience = std::chrono::milliseconds(10);

}  // namespace

bool CaptureFile::open(const char* path, std::size_t queue_bytes) {
    close();
    file_ = vela_inout_open_binary(path);
    if (file_ == nullptr) {
        return false;
    }
    // The queue is the one buffer: what leaves it reaches the file at once.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    queue_ = std::make_unique<CaptureQueue>(queue_bytes);
    dropped_ = 0;
    write_failed_ = false;
    if (queue_->ready()) {
        try {
            writer_ = std::thread([this] { write_out(); });
            return true;
        } catch (const std::system_error&) {
        }
    }
    VELA_PRINT("***Error, no memory for a capture queue of %zu bytes!\n", queue_bytes);
    vela_inout_close(file_);
    file_ = nullptr;
    return false;
}

void CaptureFile::append(const uint8_t* record, std::size_t length) {
    if (!queue_->push(record, length)) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
    }
}

int32_t CaptureFile::close() {
    if (file_ == nullptr) {
        return 0;
    }
    queue_->close();
    writer_.join();
    int32_t result = vela_inout_close(file_);
    file_ = nullptr;
    if (write_failed_ && result == 0) {
        result = -1;
    }
    return result;
}

// The writer thread. Signals are left to the main thread, whose waits they
// end; a write is never cut short by one.
void CaptureFile::write_out() {
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
    std::span<const uint8_t> bytes;
    const std::size_t batch = std::min(kBatch, queue_->capacity() / 4);
    while (queue_->next(bytes, kMostPerWrite, batch, kPatience)) {
        // After a failed write the rest is not written: the file would go
        // on behind a gap, in the middle of a record.
        if (!bytes.empty() && !write_failed_ &&
            vela_inout_write(file_, bytes.data(), static_cast<uint32_t>(bytes.size())) !=
                static_cast<int32_t>(bytes.size())) {
            write_failed_ = true;
            VELA_PRINT("***Error, capture file write failed, records are being lost!\n");
        }
        queue_->release(bytes.size());
    }
}
