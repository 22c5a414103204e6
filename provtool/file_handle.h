// Owning handles for file descriptors, C stdio files and malloc'd buffers.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace provtool {

// A file descriptor, closed when the handle goes. close() hands back the
// result of close(2) for callers that must not ignore it (a device or a
// file whose last write may only be reported there).
class FdHandle {
  public:
    explicit FdHandle(int fd) : fd_(fd) {}
    ~FdHandle() { close(); }
    FdHandle(const FdHandle&) = delete;
    FdHandle& operator=(const FdHandle&) = delete;

    int get() const { return fd_; }
    // The result of close(2), 0 when nothing was open; the handle is empty
    // afterwards.
    int close() {
        const int result = fd_ >= 0 ? ::close(fd_) : 0;
        fd_ = -1;
        return result;
    }

  private:
    int fd_;
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

inline FileHandle open_file(const char* path, const char* mode) {
    return FileHandle(std::fopen(path, mode));
}

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using MallocBuffer = std::unique_ptr<T[], FreeDeleter>;

// size bytes from malloc; null on failure. A zero size still gets a buffer.
template <typename T>
MallocBuffer<T> malloc_buffer(std::size_t count) {
    return MallocBuffer<T>(static_cast<T*>(std::malloc(count == 0 ? 1 : count * sizeof(T))));
}

}  // namespace provtool
