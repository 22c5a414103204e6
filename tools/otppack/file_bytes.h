// Whole files into memory, for the manifest, its input files and packs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace otppack {

struct ReadResult {
    enum class Failure { none, open, read } failure = Failure::none;
    int error = 0;  // errno of the failing call

    explicit operator bool() const { return failure == Failure::none; }
};

// Reads the whole file at path into bytes. A directory opens but cannot be
// read: a read failure with EISDIR.
ReadResult read_file(const std::string& path, std::vector<uint8_t>* bytes);

}  // namespace otppack
