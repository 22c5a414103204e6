/*
 * Turns a snapshot of counters into one text line and writes it to a stream at a limited rate.
 * tick() drops calls that come before the interval is over, finish() skips that check, and both
 * end in print(), which writes nothing once quiet_ or broken_ is set.
 */
#include "progress.h"

#include <unistd.h>

namespace camhost {
namespace {

// The conversions pair by position with the arguments in progress_line(): done comes before
// passes, the reverse of the struct.
constexpr const char* kLineFormat =
    "camhost: %.1f s | frames: main %llu, raw %llu, statistics %llu, injected %llu | "
    "passes done/all: stream %llu/%llu, statistics %llu/%llu, raw %llu/%llu, inject %llu/%llu | "
    "display: shown %llu, dropped %llu | inject refused %llu";

using ull = unsigned long long;

}  // namespace

std::string progress_line(const ProgressFigures& f) {
    char text[512];
    std::snprintf(text, sizeof text, kLineFormat, f.seconds, ull(f.main_frames), ull(f.raw_frames),
                  ull(f.statistics), ull(f.injected), ull(f.stream_done), ull(f.stream_passes),
                  ull(f.statistics_done), ull(f.statistics_passes), ull(f.raw_done),
                  ull(f.raw_passes), ull(f.inject_done), ull(f.inject_passes), ull(f.display_shown),
                  ull(f.display_dropped), ull(f.inject_refused));
    return text;
}

// interval_ is computed from terminal_, so terminal_ must stay declared before it in the class.
Progress::Progress(std::FILE* out, bool quiet)
    : out_(out),
      quiet_(quiet),
      terminal_(::isatty(fileno(out)) == 1),
      interval_(terminal_ ? std::chrono::milliseconds(250) : std::chrono::milliseconds(1000)) {
    last_ = std::chrono::steady_clock::now();
}

void Progress::print(const ProgressFigures& figures, bool last) {
    if (quiet_ || broken_) {
        return;
    }
    const std::string line = progress_line(figures);
    // The erase sequence clears what a longer previous line left behind.
    const int written = terminal_
                            ? std::fprintf(out_, "\r%s\033[K%s", line.c_str(), last ? "\n" : "")
                            : std::fprintf(out_, "%s\n", line.c_str());
    if (written < 0 || std::fflush(out_) != 0) {
        broken_ = true;
    }
}

void Progress::tick(const ProgressFigures& figures) {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ >= interval_) {
        // Counting from now, not from the missed due time, keeps a late call from causing a burst.
        last_ = now;
        print(figures, false);
    }
}

void Progress::finish(const ProgressFigures& figures) {
    print(figures, true);
}

}  // namespace camhost
