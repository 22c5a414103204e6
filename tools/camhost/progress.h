// Progress on the terminal: on a terminal one line rewritten in place four
// times a second; otherwise (a pipe, a file) one plain line a second. A
// progress stream that cannot be written any more (a closed pipe) is given
// up silently: the run and its files matter more.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace camhost {

struct ProgressFigures {
    double seconds = 0;
    uint64_t inject_passes = 0, inject_done = 0;
    uint64_t raw_passes = 0, raw_done = 0;
    uint64_t statistics_passes = 0, statistics_done = 0;
    uint64_t stream_passes = 0, stream_done = 0;
    uint64_t main_frames = 0, raw_frames = 0, statistics = 0, injected = 0;
    uint64_t display_shown = 0, display_dropped = 0, inject_refused = 0;
};

// The progress line without its line end.
std::string progress_line(const ProgressFigures& figures);

class Progress {
  public:
    Progress(std::FILE* out, bool quiet);
    // Prints when the interval has passed since the last line.
    void tick(const ProgressFigures& figures);
    // Prints the closing line (always).
    void finish(const ProgressFigures& figures);

  private:
    void print(const ProgressFigures& figures, bool last);

    std::FILE* out_;
    bool quiet_;
    bool terminal_;
    bool broken_ = false;
    std::chrono::steady_clock::duration interval_;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace camhost
