// Owning handles for C stdio files and malloc'd buffers.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace provtool {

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
