// Writes one key-store file. Key-store files hold secrets: each is created
// readable and writable by its owner only, and appears under its name only
// whole: the bytes go to a temporary file in the same directory, which is
// flushed to the device and then renamed over the name; the directory is
// flushed after the rename.
#pragma once

#include <cstddef>
#include <cstdint>

namespace provtool {

// 0; -1 after "Failed to open %s\n" (the file cannot be created) or
// "Failed to write %s\n" (fewer bytes written, or the file could not be
// flushed or put in place), both with the file name.
int32_t keystore_write(const char* name, const uint8_t* data, std::size_t length);

}  // namespace provtool
