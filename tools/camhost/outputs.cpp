/*
 * Spreads each received frame or text over the open output files; a null pointer stands for an
 * output that was not asked for. open() comes first, as it sets the frame size and measuring
 * interval that later calls depend on. Data is counted and written as it arrives, but the newest
 * full main-path frame may be held in snapshot_ until finish() encodes or measures it and commits
 * the files. main_frame() and statistics() share scratch_ with no lock, so their calls must not
 * overlap.
 */
#include "outputs.h"

#include <cstring>

#include "measure/report.h"

namespace camhost {

bool Outputs::open(const Options& options, FrameSize main_size, uint32_t rate, bool (*stop)(),
                   std::string& error) {
    size_ = main_size;
    measure_every_ = options.measure_every;
    // Each row ties an option to the member it fills by reference, so the loop assigns the members
    // themselves. Files opened before a failure stay uncommitted.
    const struct {
        const std::string& path;
        std::unique_ptr<OutputFile>& file;
    } wanted[] = {{options.y4m_path, y4m_},
                  {options.png_path, png_},
                  {options.raw_path, raw_},
                  {options.stats_path, stats_},
                  {options.read_back_path, read_back_},
                  {options.measure_path, measure_}};
    for (const auto& output : wanted) {
        if (!output.path.empty()) {
            output.file = OutputFile::open(output.path, error, stop);
            if (!output.file) {
                return false;
            }
        }
    }
    if (y4m_) {
        const std::string header = y4m_header(size_, rate, 1);
        if (!y4m_->write(header.data(), header.size())) {
            error = y4m_->error();
            return false;
        }
    }
    return true;
}

bool Outputs::uses_stdout() const {
    for (const auto* file : {&y4m_, &raw_, &stats_, &read_back_, &measure_}) {
        if (*file && (*file)->is_stdout()) {
            return true;
        }
    }
    return false;
}

bool Outputs::failed(const OutputFile& file) {
    error_ = file.error();
    return false;
}

bool Outputs::main_frame(const void* data, uint64_t length) {
    ++counts_.main_frames;
    // A short frame counts as received but is no error, so the run goes on. It still advances the
    // number tested below: with measure_every_ 3 and frame 6 short, frames 3 and 9 are measured.
    if (length < size_.nv12_bytes()) {
        ++counts_.short_frames;
        return true;
    }
    const std::span<const uint8_t> nv12(static_cast<const uint8_t*>(data), size_.nv12_bytes());
    if (y4m_) {
        y4m_frame(nv12, size_, scratch_);
        if (!y4m_->write(scratch_.data(), scratch_.size())) {
            return failed(*y4m_);
        }
    }
    if (measure_ && measure_every_ != 0 && counts_.main_frames % measure_every_ == 0 &&
        !measure(nv12)) {
        return false;
    }
    // finish() has no access to the caller's buffer, so it needs a copy; runs without a PNG or
    // last-frame measurement skip that cost.
    if (png_ || (measure_ && measure_every_ == 0)) {
        snapshot_.assign(nv12.begin(), nv12.end());
    }
    return true;
}

bool Outputs::measure(std::span<const uint8_t> nv12) {
    measure::decode_nv12(nv12, size_.width, size_.height, decoded_);
    const std::string line =
        measure::json_line(measure::measure_frame(decoded_, counts_.main_frames));
    if (!measure_->write(line.data(), line.size())) {
        return failed(*measure_);
    }
    return true;
}

bool Outputs::raw_frame(const void* data, uint64_t length) {
    ++counts_.raw_frames;
    if (raw_ && !raw_->write(data, length)) {
        return failed(*raw_);
    }
    return true;
}

bool Outputs::statistics(const void* text, uint64_t length) {
    ++counts_.statistics;
    if (!stats_) {
        return true;
    }
    // One JSON text per line: the library's text has no line end of its own,
    // and any it had would split the record.
    scratch_.assign(static_cast<const uint8_t*>(text), static_cast<const uint8_t*>(text) + length);
    for (uint8_t& c : scratch_) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    scratch_.push_back('\n');
    if (!stats_->write(scratch_.data(), scratch_.size())) {
        return failed(*stats_);
    }
    return true;
}

bool Outputs::read_back(const std::string& text) {
    if (read_back_ && !read_back_->write(text.data(), text.size())) {
        return failed(*read_back_);
    }
    return true;
}

// Encoding, measuring and the last writes come before the first commit(), so a failure there
// leaves older files under the target names untouched. An empty snapshot_ means that no frame
// arrived or that each one was short.
bool Outputs::finish() {
    if (png_) {
        if (snapshot_.empty()) {
            error_ = png_->path() + ": no main-path frame arrived to take a snapshot of";
            return false;
        }
        std::vector<uint8_t> rgb;
        std::vector<uint8_t> png;
        nv12_to_rgb(snapshot_, size_, rgb);
        if (!encode_png(rgb, size_, png, error_)) {
            error_ = png_->path() + ": " + error_;
            return false;
        }
        if (!png_->write(png.data(), png.size())) {
            return failed(*png_);
        }
    }
    if (measure_ && measure_every_ == 0) {
        if (snapshot_.empty()) {
            error_ = measure_->path() + ": no main-path frame arrived to measure";
            return false;
        }
        if (!measure(snapshot_)) {
            return false;
        }
    }
    // Stops at the first failure; files earlier in this list are already committed by then.
    for (auto* file : {&y4m_, &png_, &raw_, &stats_, &read_back_, &measure_}) {
        if (*file && !(*file)->commit()) {
            return failed(**file);
        }
    }
    return true;
}

}  // namespace camhost
