// An output file written whole or not at all.
//
// A regular file (or a name not taken yet) gets its bytes in a temporary
// file beside the target (".NAME.camhost-XXXXXX" in the same directory, so
// the final rename never crosses file systems); commit() flushes it to disk
// and renames it over the target. A symbolic link is followed to the file it
// names, which is replaced (the link stays), and a file replaced keeps its
// mode and, where camhost may set it, its owner. A file that is never
// committed (a failed or killed run) is removed when the object goes, and an
// older file under the target's name stays as it was. Opening the temporary
// file at start-up is the check that the output can be written.
//
// Anything else (a device node, a FIFO, a link to one) cannot be replaced:
// it is written in place as the bytes come, like standard output. A FIFO
// that nobody reads yet is waited for until a reader comes or `stop` says
// the run is over.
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
    static std::unique_ptr<OutputFile> open(const std::string& path, std::string& error,
                                            bool (*stop)() = nullptr);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Appends bytes; false with error() set when the write fails.
    bool write(const void* data, std::size_t length);
    // Flushes, closes and renames the file into place (closes an output
    // written in place); false with error() set.
    bool commit();

    const std::string& path() const { return path_; }
    const std::string& error() const { return error_; }
    bool is_stdout() const { return kind_ == Kind::kStdout; }

  private:
    enum class Kind { kStdout, kInPlace, kReplaced };
    OutputFile(Kind kind, std::string path, std::string temp, std::string target, int fd)
        : kind_(kind),
          path_(std::move(path)),
          temp_(std::move(temp)),
          target_(std::move(target)),
          fd_(fd) {}
    bool fail(const char* what);

    Kind kind_;
    std::string path_;    // as the user named it
    std::string temp_;    // kReplaced: the temporary file
    std::string target_;  // kReplaced: the file it replaces (links followed)
    int fd_ = -1;
    bool committed_ = false;
    std::string error_;
};

}  // namespace camhost
