// Reading a tuning file whole, and replacing one whole: a new file beside the
// old one is written, flushed and renamed over it, so that a failure leaves
// the old file as it was. A device or a pipe is written into instead.
#pragma once

#include <string>

namespace kal_database {

// The largest tuning file read.
inline constexpr size_t kMaxTuningFile = 64u << 20;

// Reads the regular file at path into text. On failure returns false with the
// reason in error (without the file's name).
bool readTuningFile(const char* path, std::string& text, std::string& error);

// Writes text as the file at path, following symbolic links (a link to a
// missing file gets that file; the link stays). A regular file, or a missing
// one, is replaced whole, keeping the old file's mode (and owner and group
// where the process may set them); on failure no new file is left behind and
// the old one is unchanged. A device or a pipe gets the text written into it.
// A directory is refused. On failure returns false with the reason in error.
bool replaceTuningFile(const char* path, const std::string& text, std::string& error);

}  // namespace kal_database
