// A bounded queue of whole records between the receive thread, which must
// never wait, and the capture file's writer: one producer, one consumer, a
// ring of bytes. A record that does not fit is refused whole.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <span>

class CaptureQueue {
  public:
    // capacity: bytes of records the queue holds at most. Check ready():
    // the memory may not be there.
    explicit CaptureQueue(std::size_t capacity);
    bool ready() const { return ring_ != nullptr; }
    CaptureQueue(const CaptureQueue&) = delete;
    CaptureQueue& operator=(const CaptureQueue&) = delete;

    // Producer. Copies the record in whole, or refuses it (false) when the
    // room left is too small. Never waits.
    bool push(const uint8_t* record, std::size_t length);
    // Producer. No more records come: the consumer drains what is queued.
    void close();

    // Consumer. The oldest queued bytes, contiguous in the ring and at most
    // `most`: whole records, or part of one that continues in the next call.
    // Waits until `batch` bytes are queued, `patience` has passed or the
    // queue is closed, so that bytes go out in large pieces. Empty after a
    // wait with nothing queued; false once closed and drained.
    bool next(std::span<const uint8_t>& bytes, std::size_t most, std::size_t batch,
              std::chrono::milliseconds patience);
    // Consumer. The first n bytes of the last next() are done with.
    void release(std::size_t n);

    std::size_t capacity() const { return capacity_; }

  private:
    std::size_t capacity_;
    struct Free {
        void operator()(uint8_t* ring) const { std::free(ring); }
    };
    std::unique_ptr<uint8_t[], Free> ring_;
    // Running byte counts: head_ pushed (producer's), tail_ released
    // (consumer's). head_ - tail_ bytes are queued.
    std::atomic<uint64_t> head_{0};
    std::atomic<uint64_t> tail_{0};
    std::atomic<bool> closed_{false};
    // Sleeping consumer: woken once `wake_at_` bytes are queued, or by close.
    std::atomic<bool> waiting_{false};
    std::atomic<std::size_t> wake_at_{0};
    std::mutex lock_;
    std::condition_variable wake_;
};
