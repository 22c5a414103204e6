// What camhost writes from the frames and texts it receives: the Y4M stream
// and the PNG snapshot of the main path, the raw frames, the statistics
// lines, and the read-back of the tuning. Every output is opened before the
// run starts (so a file that cannot be written stops camhost before the
// device is touched) and renamed into place only by finish() after a run that
// went well (outputs that are not regular files are written as the data come;
// see output_file.h). The image-quality figures (measure/) are written for
// every Nth main-path frame as it comes, or for the last one by finish().
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "measure/frame.h"
#include "options.h"
#include "output_file.h"
#include "picture.h"

namespace camhost {

struct OutputCounts {
    uint64_t main_frames = 0;   // main-path frames received
    uint64_t raw_frames = 0;    // raw frames received
    uint64_t statistics = 0;    // statistics texts received
    uint64_t short_frames = 0;  // main-path frames smaller than NV12 at the path's size
};

class Outputs {
  public:
    // Opens the outputs that `options` names; false with `error` set. A
    // FIFO without a reader is waited for until `stop` says the run is over.
    bool open(const Options& options, FrameSize main_size, uint32_t rate, bool (*stop)(),
              std::string& error);

    // Each returns false when an output cannot be written (error() says why).
    bool main_frame(const void* data, uint64_t length);
    bool raw_frame(const void* data, uint64_t length);
    bool statistics(const void* text, uint64_t length);
    // The read-back's tuning-file text (written once, at the end of a run).
    bool read_back(const std::string& text);

    // Writes the snapshot and renames every file into place; false with
    // error() set. Outputs not finished are removed when the object goes.
    bool finish();

    const OutputCounts& counts() const { return counts_; }
    const std::string& error() const { return error_; }
    bool uses_stdout() const;

  private:
    bool failed(const OutputFile& file);

    FrameSize size_;
    bool measure(std::span<const uint8_t> nv12);

    std::unique_ptr<OutputFile> y4m_, png_, raw_, stats_, read_back_, measure_;
    uint32_t measure_every_ = 0;     // 0: the last frame, at finish()
    measure::Frame decoded_;         // kept from frame to frame (fresh memory is slow)
    std::vector<uint8_t> snapshot_;  // the last main-path frame (NV12)
    std::vector<uint8_t> scratch_;
    OutputCounts counts_;
    std::string error_;
};

}  // namespace camhost
