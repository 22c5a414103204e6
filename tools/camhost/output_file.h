// An output file written whole or not at all.
//
// The bytes go to a temporary file beside the target (".NAME.camhost-XXXXXX"
// in the same directory, so the final rename never crosses file systems);
// commit() flushes it to disk and renames it over the target. A file that is
// never committed (a failed or killed run) is removed when the object goes,
// and an older file under the target's name stays as it was. Opening the
// temporary file at start-up is the check that the output can be written.
//
// The path "-" is standard output: bytes are written as they come, and a
// reader that goes away (EPIPE, with SIGPIPE ignored) is a write error.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace camhost {

class OutputFile {
  public:
    // Opens the output, or returns null with the reason in `error`.
    static std::unique_ptr<OutputFile> open(const std::string& path, std::string& error);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Appends bytes; false with error() set when the write fails.
    bool write(const void* data, std::size_t length);
    // Flushes, closes and renames the file into place; false with error() set.
    bool commit();

    const std::string& path() const { return path_; }
    const std::string& error() const { return error_; }
    bool is_stdout() const { return temp_.empty(); }

  private:
    OutputFile(std::string path, std::string temp, int fd)
        : path_(std::move(path)), temp_(std::move(temp)), fd_(fd) {}
    bool fail(const char* what);

    std::string path_;
    std::string temp_;  // empty for standard output
    int fd_ = -1;
    bool committed_ = false;
    std::string error_;
};

}  // namespace camhost
