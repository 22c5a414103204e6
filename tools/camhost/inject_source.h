// Frames to inject, read from a file of whole frames one after the other.
//
// One frame fills the input path's device buffer; an input format above 13
// carries (format - 12) exposures, and each goes to the library as a slice of
// its own (one buffer of bufferSize / slices bytes). With the tuning file's
// consume bit clear, camflow puts each slice back after injecting it, so the
// first frames (at most kRepeatedFrames) are queued once and repeat for ever;
// with it set, camflow deletes them, and camhost keeps two frames queued,
// starting the file again at its end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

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
    // Opens the file and checks that it holds whole frames; false with
    // `error` set otherwise.
    bool open(const std::string& path, InjectLayout layout, bool consumed, std::string& error);
    // Queues frames on the inject queue's output side as described above;
    // false with `error` set when the file cannot be read or a push fails.
    bool feed(KalCommonBufferQueue* queue, std::string& error);
    uint64_t frames_queued() const { return queued_; }

  private:
    bool push_frame(KalCommonBufferQueue* queue, std::string& error);

    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, FileCloser> file_;
    std::string path_;
    InjectLayout layout_;
    uint64_t frames_in_file_ = 0;
    bool consumed_ = false;
    uint64_t queued_ = 0;
};

}  // namespace camhost
