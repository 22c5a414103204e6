// The capture file: the records concatenated unchanged, in arrival order.
// The receive thread only queues each record; a writer thread of this
// object's own writes them out in large pieces, so a file system that
// stalls never stops the reading of the socket. A record that finds the
// queue full is dropped whole and counted; the file never holds part of one.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <thread>

#include "capture_queue.h"

class CaptureFile {
  public:
    static constexpr std::size_t kDefaultQueueBytes = std::size_t{64} << 20;

    CaptureFile() = default;
    CaptureFile(const CaptureFile&) = delete;
    CaptureFile& operator=(const CaptureFile&) = delete;
    ~CaptureFile() { close(); }

    // Opens the file "wb+" (truncated) and starts the writer.
    bool open(const char* path, std::size_t queue_bytes = kDefaultQueueBytes);
    bool is_open() const { return file_ != nullptr; }
    // Receive thread: queues the record, or drops it when there is no room.
    void append(const uint8_t* record, std::size_t length);
    // Writes every queued record, ends the writer and closes the file: 0, or
    // negative when some records never reached the file (a write or the
    // close failed). 0 when nothing is open.
    int32_t close();
    // Records dropped for want of room; valid as long as this object.
    const std::atomic<uint64_t>* dropped() const { return &dropped_; }

  private:
    void write_out();

    FILE* file_ = nullptr;
    std::unique_ptr<CaptureQueue> queue_;
    std::thread writer_;
    std::atomic<uint64_t> dropped_{0};
    std::atomic<bool> write_failed_{false};
};
