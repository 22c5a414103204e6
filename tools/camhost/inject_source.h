// Frames to inject, read from a file of whole frames one after the other.
//
// One frame fills the input path's device buffer; an input format above 13
// carries (format - 12) exposures, and each goes to the library as a slice of
// its own (one buffer of bufferSize / slices bytes). With the tuning file's
// consume bit clear, camflow puts each slice back after injecting it, so the
// first frames (at most kRepeatedFrames) are queued once and repeat for ever;
// with it set, camflow deletes them, and camhost keeps two frames queued,
// starting the file again at its end.
//
// The file may also be a stream (a FIFO, a character device): it is opened
// without waiting for a writer and read without blocking, as its frames come,
// so a run waiting for them still ends on SIGINT or SIGTERM. A stream cannot
// start again: at its end the frames stop (the repeated ones go on).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "camflow.h"

namespace camhost {

inline constexpr uint64_t kRepeatedFrames = 8;

struct InjectLayout {
    uint64_t slices = 1;
    uint64_t slice_bytes = 0;  // bytes of one slice
    uint64_t frame_bytes() const { return slices * slice_bytes; }
};

// The layout of input format `format` with device buffers of `buffer_size`.
InjectLayout inject_layout(uint16_t format, uint64_t buffer_size);

class InjectSource {
  public:
    InjectSource() = default;
    InjectSource(const InjectSource&) = delete;
    InjectSource& operator=(const InjectSource&) = delete;
    ~InjectSource();

    // Opens the file and checks what it is (before the device starts); false
    // with `error` set otherwise.
    bool open(const std::string& path, std::string& error);
    // Takes the frame layout the device reports at init; a regular file must
    // hold whole frames. False with `error` set otherwise.
    bool start(InjectLayout layout, bool consumed, std::string& error);
    // Queues frames on the inject queue's output side as described above,
    // never waiting for a stream; false with `error` set when the file
    // cannot be read, a stream ends inside a frame or a push fails.
    bool feed(KalCommonBufferQueue* queue, std::string& error);
    uint64_t frames_queued() const { return queued_; }

  private:
    enum class Read { kFrame, kLater, kEnd, kFailed };
    Read read_frame(std::string& error);
    bool at_end(std::string& error);
    bool push_frame(KalCommonBufferQueue* queue, std::string& error);
    std::string not_whole(uint64_t bytes) const;

    int fd_ = -1;
    std::string path_;
    bool stream_ = false;
    InjectLayout layout_;
    bool consumed_ = false;
    uint64_t frames_in_file_ = 0;  // a regular file's
    std::vector<uint8_t> frame_;   // the frame being read
    std::size_t filled_ = 0;
    uint64_t stream_bytes_ = 0;  // read from a stream so far
    bool ended_ = false;         // the stream has ended
    uint64_t queued_ = 0;
};

}  // namespace camhost
