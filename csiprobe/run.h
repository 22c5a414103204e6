// The capture run: list-only, daemon and capture runs of csiprobe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

// The capture file, opened "wb+" and truncated. Records are collected in a
// 1 MiB buffer of its own, so they reach the file in bulk rather than in
// stdio's default pieces of a few KiB.
class CaptureFile {
  public:
    static constexpr std::size_t kBufferSize = std::size_t{1} << 20;

    CaptureFile() = default;
    CaptureFile(const CaptureFile&) = delete;
    CaptureFile& operator=(const CaptureFile&) = delete;
    ~CaptureFile() { close(); }

    bool open(const char* path);
    FILE* get() const { return file_; }
    // Writes what is still buffered and closes: 0, or negative when some
    // records never reached the file. 0 when nothing is open.
    int32_t close();

  private:
    FILE* file_ = nullptr;
    std::unique_ptr<char[]> buffer_;  // outlives the stream that uses it
};

// Stores and dumps one record; runs on the receive thread.
int32_t csi_record_callback(void* user_data, const uint8_t* record, int32_t length);

// The whole program: command line, engine start, run, engine stop. Returns
// the exit status.
int csi_main_retriever(int argc, char** argv);
