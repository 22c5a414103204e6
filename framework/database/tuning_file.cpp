#include "tuning_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

namespace kal_database {
namespace {

constexpr const char* kNotRegular = "not a regular file";
constexpr const char* kTooLarge = "larger than 64 MiB";
// Links followed before a save gives up, as the kernel's path walk does.
constexpr int kMostLinks = 40;

std::string reason(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// A file descriptor that closes itself.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }
    // Closes now and reports close's result.
    int close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

  private:
    int fd_;
};

bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string directoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file that path names once its symbolic links are followed, whether it
// exists or not: a link to a missing file names the file it would create,
// as a shell's redirection through the link creates it.
bool followLinks(const char* path, std::string& target, std::string& error) {
    target = path;
    for (int hops = 0;; ++hops) {
        struct stat status {};
        if (::lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return true;
        }
        if (hops == kMostLinks) {
            error = reason(ELOOP);
            return false;
        }
        std::string link(static_cast<size_t>(status.st_size) + 1, '\0');
        const ssize_t length = ::readlink(target.c_str(), link.data(), link.size());
        if (length < 0 || static_cast<size_t>(length) >= link.size()) {
            error = reason(length < 0 ? errno : ENAMETOOLONG);
            return false;
        }
        link.resize(static_cast<size_t>(length));
        target = link.starts_with('/') || target.find('/') == std::string::npos
                     ? link
                     : directoryOf(target) + "/" + link;
    }
}

// A device or a pipe is not replaced: the text is written into it, as to
// standard output, and a failed write is a failure.
bool writeInPlace(const char* target, const std::string& text, std::string& error) {
    Fd fd(::open(target, O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0 || !writeAll(fd.get(), text) || fd.close() != 0) {
        error = reason(errno);
        return false;
    }
    return true;
}

}  // namespace

bool readTuningFile(const char* path, std::string& text, std::string& error) {
    Fd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        error = reason(errno);
        return false;
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) {
        error = reason(errno);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        error = kNotRegular;
        return false;
    }
    if (static_cast<uint64_t>(status.st_size) > kMaxTuningFile) {
        error = kTooLarge;
        return false;
    }
    text.clear();
    // One block of the file's size, not a string that doubles as it grows.
    text.reserve(static_cast<size_t>(status.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = reason(errno);
            return false;
        }
        if (n == 0) {
            return true;
        }
        text.append(chunk, static_cast<size_t>(n));
        if (text.size() > kMaxTuningFile) {
            error = kTooLarge;
            return false;
        }
    }
}

bool replaceTuningFile(const char* path, const std::string& text, std::string& error) {
    // The kernel's own walk tells what the path leads to, /proc's links to
    // pipes and terminals included.
    struct stat status {};
    const bool exists = ::stat(path, &status) == 0;
    if (exists && S_ISDIR(status.st_mode)) {
        error = kNotRegular;
        return false;
    }
    if (exists && !S_ISREG(status.st_mode)) {
        return writeInPlace(path, text, error);
    }
    std::string target;
    if (!followLinks(path, target, error)) {
        return false;
    }

    // A new name beside the target, made with O_EXCL so that nothing else's
    // file is ever reused; the umask applies as for any new file.
    static std::atomic<unsigned> serial{0};
    std::string temporary;
    int opened = -1;
    for (int attempt = 0; attempt < 100 && opened < 0; ++attempt) {
        temporary = target + ".tmp." + std::to_string(::getpid()) + "." +
                    std::to_string(serial.fetch_add(1));
        opened = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (opened < 0 && errno != EEXIST) {
            break;
        }
    }
    if (opened < 0) {
        error = reason(errno);
        return false;
    }
    Fd fd(opened);
    const auto abandon = [&](int cause) {
        ::unlink(temporary.c_str());
        error = reason(cause);
        return false;
    };
    if (exists) {
        // The old file's owner where the process may give it (changing the
        // owner clears the set-ID bits, so before the mode); where it may
        // not, the file is the process's.
        if (status.st_uid != ::geteuid() || status.st_gid != ::getegid()) {
            [[maybe_unused]] const int given = ::fchown(fd.get(), status.st_uid, status.st_gid);
        }
        if (::fchmod(fd.get(), status.st_mode & 07777) != 0) {
            return abandon(errno);
        }
    }
    if (!writeAll(fd.get(), text) || ::fsync(fd.get()) != 0) {
        return abandon(errno);
    }
    if (fd.close() != 0) {
        return abandon(errno);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        return abandon(errno);
    }
    // The rename itself survives a power cut once the directory is flushed.
    Fd directory(::open(directoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0) {
        (void)::fsync(directory.get());
    }
    return true;
}

}  // namespace kal_database
