// Reading a tuning file whole, and replacing one whole: a new file beside the
// old one is written, flushed and renamed over it, so that a failure leaves
// the old file as it was.
#pragma once

#include <string>

namespace kal_database {

// The largest tuning file read.
inline constexpr size_t kMaxTuningFile = 64u << 20;

// Reads the regular file at path into text. On failure returns false with the
// reason in error (without the file's name).
bool readTuningFile(const char* path, std::string& text, std::string& error);

// Writes text as the file at path (when path is a symbolic link, as the file it
// points to). On failure returns false with the reason in error; no new file
// is left behind and the old one is unchanged.
bool replaceTuningFile(const char* path, const std::string& text, std::string& error);

}  // namespace kal_database
