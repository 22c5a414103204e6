#include "capture_queue.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// The ring is not cleared: its pages cost nothing until records reach them.
// A large ring is laid on huge pages where the system offers them: the
// receive thread then takes one page fault per 2 MiB the first time round
// instead of one per 4 KiB, and its copies miss the TLB less.
uint8_t* allocate_ring(std::size_t capacity) {
    const std::size_t align = capacity >= kHugePage ? kHugePage : alignof(std::max_align_t);
    const std::size_t size = (capacity + align - 1) / align * align;
    void* ring = std::aligned_alloc(align, std::max(size, align));
    if (ring != nullptr && align == kHugePage) {
        ::madvise(ring, size, MADV_HUGEPAGE);  // a hint; without it, small pages
    }
    return static_cast<uint8_t*>(ring);
}

}  // namespace

CaptureQueue::CaptureQueue(std::size_t capacity)
    : capacity_(capacity), ring_(allocate_ring(capacity)) {}

bool CaptureQueue::push(const uint8_t* record, std::size_t length) {
    const uint64_t head = head_.load(std::memory_order_relaxed);
    const uint64_t tail = tail_.load(std::memory_order_acquire);
    if (length > capacity_ - (head - tail)) {
        return false;
    }
    const std::size_t at = head % capacity_;
    const std::size_t first = std::min(length, capacity_ - at);
    std::memcpy(ring_.get() + at, record, first);
    std::memcpy(ring_.get(), record + first, length - first);
    // Published before waiting_ is read, and the consumer sets waiting_
    // before it looks at head_: one of the two sees the other.
    head_.store(head + length, std::memory_order_seq_cst);
    if (waiting_.load(std::memory_order_seq_cst) && head + length - tail >= wake_at_.load()) {
        std::lock_guard guard(lock_);
        wake_.notify_one();
    }
    return true;
}

void CaptureQueue::close() {
    closed_.store(true, std::memory_order_seq_cst);
    std::lock_guard guard(lock_);
    wake_.notify_one();
}

bool CaptureQueue::next(std::span<const uint8_t>& bytes, std::size_t most, std::size_t batch,
                        std::chrono::milliseconds patience) {
    const uint64_t tail = tail_.load(std::memory_order_relaxed);
    auto queued = [&] { return head_.load(std::memory_order_seq_cst) - tail; };
    if (queued() < batch && !closed_.load()) {
        std::unique_lock guard(lock_);
        wake_at_.store(batch);
        waiting_.store(true, std::memory_order_seq_cst);
        wake_.wait_for(guard, patience, [&] { return queued() >= batch || closed_.load(); });
        waiting_.store(false);
    }
    // closed_ before head_: after the producer's last push, nothing changes.
    const bool closed = closed_.load();
    const uint64_t available = queued();
    if (available == 0) {
        bytes = {};
        return !closed;
    }
    const std::size_t at = tail % capacity_;
    const std::size_t n = std::min<uint64_t>({available, capacity_ - at, most});
    bytes = {ring_.get() + at, n};
    return true;
}

void CaptureQueue::release(std::size_t n) {
    tail_.store(tail_.load(std::memory_order_relaxed) + n, std::memory_order_release);
}
