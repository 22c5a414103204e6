// Output files written whole: each is written to a temporary file in the
// same directory and renamed into place only when the whole set is complete,
// so an error or an interruption never leaves a half-written file in place
// of an output, nor removes an older good one before its replacement is done.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace csiexport {

class OutputFile {
  public:
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();  // removes the temporary file unless it was renamed into place

    // Creates "DIR/.NAME.XXXXXX"; nullptr (and errno) on failure. The write
    // buffer may be handed over from a file written before.
    static std::unique_ptr<OutputFile> create(const std::string& dir, const std::string& name,
                                              std::unique_ptr<uint8_t[]> buffer = {});

    // Buffered; after the first failure further writes are dropped and
    // ok() is false.
    void write(const void* data, std::size_t size);
    void write(std::string_view text) { write(text.data(), text.size()); }
    // Room for the next `size` bytes in the write buffer, to be filled in
    // place and then added with advance(size): output produced straight
    // into the buffer is not copied once more. nullptr when `size` is
    // larger than the buffer.
    uint8_t* space(std::size_t size);
    void advance(std::size_t size);
    // Overwrites bytes already written (a header filled in afterwards).
    void patch(uint64_t at, const void* data, std::size_t size);
    bool ok() const { return error_ == 0; }
    int error() const { return error_; }
    uint64_t offset() const { return offset_; }

    // Flushes, starts the disk writing what is there, closes the file (a
    // run of many files holds no descriptor for each) and gives up the write
    // buffer. A later write or patch opens it again.
    std::unique_ptr<uint8_t[]> close_for_later();
    // Flushes, syncs and closes the temporary file (reopened to sync it
    // when it was closed before).
    bool finish();
    // Writes fail (EINTR) once *cancel is nonzero.
    void cancel_on(const volatile std::sig_atomic_t* cancel) { cancel_ = cancel; }
    bool cancelled() const { return cancel_ != nullptr && *cancel_ != 0; }

    // For a library that writes the file itself, by name: the temporary
    // file's path, with what was written here flushed and the descriptor
    // closed. fail() records what went wrong in there (EIO without an
    // errno); taken_back() starts the disk on what it wrote, as
    // close_for_later() does; finish() and commit() then work as for any
    // other file.
    const std::string& hand_over();
    void fail(int error);
    void taken_back();
    // Renames the finished temporary file to its final name.
    bool commit();

    const std::string& path() const { return final_path_; }

  private:
    OutputFile(int fd, std::string temp_path, std::string final_path,
               std::unique_ptr<uint8_t[]> buffer);
    uint8_t* buffer();
    void flush();
    void reopen();
    void write_all(const uint8_t* p, std::size_t size);
    void pwrite_all(const uint8_t* p, std::size_t size, uint64_t at);

    int fd_;
    std::string temp_path_;
    std::string final_path_;
    std::unique_ptr<uint8_t[]> buffer_;
    std::size_t used_ = 0;
    uint64_t offset_ = 0;
    int error_ = 0;
    bool committed_ = false;
    bool synced_ = false;
    const volatile std::sig_atomic_t* cancel_ = nullptr;
};

// The outputs of one run, renamed into place together once all are finished.
class OutputSet {
  public:
    // Once *cancel (if given) is nonzero, writing stops and nothing is
    // renamed: an interrupt before the renames replaces nothing.
    explicit OutputSet(std::string dir, const volatile std::sig_atomic_t* cancel = nullptr)
        : dir_(std::move(dir)), cancel_(cancel) {}

    // nullptr on failure, with the reason in last_error(). The files of a
    // set are written one after another: the new file takes over the write
    // buffer of the one before (flushed), so a run of many files keeps one
    // buffer warm instead of making a new one for each.
    OutputFile* add(const std::string& name);
    // Finishes every file, then renames them all. On the first failure the
    // rest is left out and the temporary files are removed.
    bool commit_all();

    const std::vector<std::unique_ptr<OutputFile>>& files() const { return files_; }
    const std::string& failed_path() const { return failed_path_; }
    int last_error() const { return last_error_; }
    // A rename failed after others had succeeded (rare: the checks before
    // renaming catch what can be foreseen).
    bool partly_renamed() const { return partly_renamed_; }
    bool cancelled() const { return cancel_ != nullptr && *cancel_ != 0; }

  private:
    std::string dir_;
    const volatile std::sig_atomic_t* cancel_;
    std::vector<std::unique_ptr<OutputFile>> files_;
    std::string failed_path_;
    int last_error_ = 0;
    bool partly_renamed_ = false;
};

// Checks that DIR exists or can be made (with its parents) and that a file
// can be created in it; 0 or the errno of the failing step.
int prepare_output_dir(const std::string& dir);
// The same check without making anything: DIR is a directory a file can be
// created in, or the nearest part of it that exists is one that DIR can be
// made in.
int check_output_dir(const std::string& dir);

}  // namespace csiexport
