#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace camhost {
namespace {

constexpr const char* kStdoutName = "standard output";
constexpr const char* kWaitingFormat = "camhost: %s: waiting for a reader\n";
constexpr int kMaxLinks = 40;  // as the kernel follows them
constexpr auto kReaderPoll = std::chrono::milliseconds(20);

mode_t creation_mode() {
    // The mode a plain open(O_CREAT, 0666) would give, as mkstemp makes 0600.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

std::string directory_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The name a path finally stands for, following symbolic links, also to a
// file that does not exist yet (the run creates it there). False with errno
// set when the links go round in a loop.
bool follow_links(std::string& path) {
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return true;
        }
        std::vector<char> link(PATH_MAX);
        const ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= link.size()) {
            return true;  // unreadable: the rename over it reports what is wrong
        }
        const std::string target(link.data(), static_cast<std::size_t>(length));
        path = target.front() == '/' ? target : directory_of(path) + target;
    }
    errno = ELOOP;
    return false;
}

}  // namespace

std::unique_ptr<OutputFile> OutputFile::open(const std::string& path, std::string& error,
                                             bool (*stop)()) {
    if (path == "-") {
        // The data keeps the real standard output; whatever else the process
        // prints there (the library's display messages) goes to standard
        // error instead, so it cannot mix with the data.
        const int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        if (fd < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
            error = std::string("cannot use standard output: ") + std::strerror(errno);
            if (fd >= 0) {
                ::close(fd);
            }
            return nullptr;
        }
        return std::unique_ptr<OutputFile>(new OutputFile(Kind::kStdout, kStdoutName, "", "", fd));
    }
    if (path.empty()) {
        error = "the output name is empty";
        return nullptr;
    }
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        error = path + ": is a directory";
        return nullptr;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a FIFO: replacing it would take it away from whoever
        // else uses it. Opened without blocking, so that a FIFO nobody reads
        // yet can be waited for with an eye on `stop`.
        bool waiting = false;
        for (;;) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd >= 0) {
                ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
                return std::unique_ptr<OutputFile>(
                    new OutputFile(Kind::kInPlace, path, "", "", fd));
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno != ENXIO || !S_ISFIFO(st.st_mode) || stop == nullptr) {
                error = path + ": cannot open: " + std::strerror(errno);
                return nullptr;
            }
            if (stop()) {
                error = path + ": stopped while waiting for a reader";
                return nullptr;
            }
            if (!waiting) {
                std::fprintf(stderr, kWaitingFormat, path.c_str());
                waiting = true;
            }
            std::this_thread::sleep_for(kReaderPoll);
        }
    }
    std::string target = path;
    if (!follow_links(target)) {
        error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    const std::string dir = directory_of(target);
    const std::string base = target.substr(dir.size());
    if (base.empty()) {
        error = path + ": names a directory, not a file";
        return nullptr;
    }
    std::string temp = dir + "." + base + ".camhost-XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        error = path + ": cannot create a file in " + (dir.empty() ? "." : dir) + ": " +
                std::strerror(errno);
        return nullptr;
    }
    if (exists) {
        // The file replaced keeps its owner where camhost may give it (root,
        // or a group of its own) and its mode; chown first, as it clears the
        // set-ID bits.
        if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
            [[maybe_unused]] const int grouped = ::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
        }
        ::fchmod(fd, st.st_mode & 07777);
    } else {
        ::fchmod(fd, creation_mode());
    }
    return std::unique_ptr<OutputFile>(new OutputFile(Kind::kReplaced, path, temp, target, fd));
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    if (kind_ == Kind::kReplaced && !committed_) {
        ::unlink(temp_.c_str());
    }
}

bool OutputFile::fail(const char* what) {
    error_ = path_ + ": cannot " + what + ": " + std::strerror(errno);
    return false;
}

bool OutputFile::write(const void* data, std::size_t length) {
    if (!error_.empty()) {
        return false;
    }
    const auto* bytes = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t done = ::write(fd_, bytes, length);
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail("write");
        }
        bytes += done;
        length -= static_cast<std::size_t>(done);
    }
    return true;
}

bool OutputFile::commit() {
    if (!error_.empty()) {
        return false;
    }
    if (kind_ == Kind::kStdout) {
        return true;
    }
    if (kind_ == Kind::kReplaced && ::fsync(fd_) != 0) {
        return fail("write");
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        return fail("write");
    }
    if (kind_ == Kind::kInPlace) {
        committed_ = true;
        return true;
    }
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        return fail("rename the finished file into place");
    }
    committed_ = true;
    // The rename itself survives a power cut once the directory is flushed.
    const std::string dir = directory_of(target_);
    const int directory =
        ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        (void)::fsync(directory);
        ::close(directory);
    }
    return true;
}

}  // namespace camhost
