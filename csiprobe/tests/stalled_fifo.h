// A named pipe made full before the program under test opens it, so that
// its first write stalls until the test drains the pipe.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace vela_test {

// The test holds the reading end from the start: the pipe and its filler
// outlive the writers that open and close it.
class StalledFifo {
  public:
    explicit StalledFifo(const std::filesystem::path& path) : path_(path) {
        ::mkfifo(path.c_str(), 0600);
        reader_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
        const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        // Whole pages first, then single bytes until not one more fits.
        for (const std::size_t piece : {std::size_t{4096}, std::size_t{1}}) {
            const std::string chunk(piece, 'F');
            ssize_t n = 0;
            while ((n = ::write(writer, chunk.data(), chunk.size())) > 0) {
                filler_ += static_cast<std::size_t>(n);
            }
        }
        ::close(writer);
    }
    ~StalledFifo() { ::close(reader_); }
    // Everything that comes through the pipe until its last writer closes it,
    // the filler taken off.
    std::string drain() {
        std::string bytes;
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(reader_, buffer, sizeof buffer);
            if (n > 0) {
                bytes.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0) {
                break;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        return bytes.size() >= filler_ ? bytes.substr(filler_) : bytes;
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
    int reader_ = -1;
    std::size_t filler_ = 0;
};

}  // namespace vela_test
