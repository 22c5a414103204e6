/*
 * Writes a key-store file so that a failure before the rename leaves whatever had that name as it
 * was. keystore_write fills a temporary file beside the target, and TempFile deletes it on an
 * early return unless keep was called. Both names share a directory, so the rename can replace the
 * old file in one step.
 */
#include "keystore_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "file_handle.h"
#include "keystore_path.h"

namespace provtool {

namespace {

constexpr const char* kMsgOpen = "Failed to open %s\n";
constexpr const char* kMsgWrite = "Failed to write %s\n";
constexpr mode_t kKeyFileMode = 0600;

// Removes the temporary file unless it was put in place.
class TempFile {
  public:
    explicit TempFile(std::string path) : path_(std::move(path)) {}
    ~TempFile() {
        if (!kept_) {
            ::unlink(path_.c_str());
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    char* data() { return path_.data(); }
    const char* c_str() const { return path_.c_str(); }
    void keep() { kept_ = true; }

  private:
    std::string path_;
    bool kept_ = false;
};

bool write_all(int fd, const uint8_t* data, std::size_t length) {
    while (length > 0) {
        const ssize_t done = ::write(fd, data, length);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return false;
        }
        // write may take fewer bytes than asked: if it takes 1000 of 1280, the next round sends
        // the remaining 280.
        data += done;
        length -= static_cast<std::size_t>(done);
    }
    return true;
}

bool sync_directory(const char* dir) {
    FdHandle fd(::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.get() >= 0 && ::fsync(fd.get()) == 0 && fd.close() == 0;
}

}  // namespace

int32_t keystore_write(const char* name, const uint8_t* data, std::size_t length) {
    const auto path = keystore_path(name);
    if (!path) {
        std::printf(kMsgOpen, name);
        return -1;
    }
    // Held in a std::string because the seven added characters can push the path past 127;
    // mkostemp overwrites the X's in place through data().
    TempFile temp(std::string(path->c_str()) + ".XXXXXX");
    FdHandle fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        temp.keep();  // nothing was created
        std::printf(kMsgOpen, name);
        return -1;
    }
    // mkostemp creates the file 0600 already; say so in case of an odd umask
    // or a C library that does otherwise.
    if (::fchmod(fd.get(), kKeyFileMode) != 0 || !write_all(fd.get(), data, length) ||
        ::fsync(fd.get()) != 0 || fd.close() != 0 || ::rename(temp.c_str(), path->c_str()) != 0) {
        std::printf(kMsgWrite, name);
        return -1;
    }
    // The rename has used up the temporary name, so nothing is left to unlink. A failure from here
    // on returns -1 with the new file already in place.
    temp.keep();
    if (!sync_directory(keystore_dir())) {
        std::printf(kMsgWrite, name);
        return -1;
    }
    return 0;
}

}  // namespace provtool
