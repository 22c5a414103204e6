/*
 * Reads a file into a vector in 64 KiB chunks and reports whether opening or reading failed, with
 * the errno value.
 */
#include "file_bytes.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "file_handle.h"

namespace otppack {

ReadResult read_file(const std::string& path, std::vector<uint8_t>* bytes) {
    bytes->clear();
    provtool::FileHandle file = provtool::open_file(path.c_str(), "rb");
    if (!file) {
        return {ReadResult::Failure::open, errno};
    }
    struct stat info {};
    if (::fstat(::fileno(file.get()), &info) != 0) {
        return {ReadResult::Failure::read, errno};
    }
    if (S_ISDIR(info.st_mode)) {
        return {ReadResult::Failure::read, EISDIR};
    }
    uint8_t chunk[65536];
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
        bytes->insert(bytes->end(), chunk, chunk + got);
        // A short count means end of file or an error, told apart below; a file of exactly 65536
        // bytes takes a second, empty read.
        if (got < sizeof chunk) {
            break;
        }
    }
    if (std::ferror(file.get())) {
        return {ReadResult::Failure::read, errno != 0 ? errno : EIO};
    }
    return {};
}

}  // namespace otppack
