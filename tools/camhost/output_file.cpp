#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace camhost {
namespace {

constexpr const char* kStdoutName = "standard output";

mode_t creation_mode() {
    // The mode a plain open(O_CREAT, 0666) would give, as mkstemp makes 0600.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

std::unique_ptr<OutputFile> OutputFile::open(const std::string& path, std::string& error) {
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
        return std::unique_ptr<OutputFile>(new OutputFile(kStdoutName, "", fd));
    }
    if (path.empty()) {
        error = "empty output name";
        return nullptr;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        error = path + ": is a directory";
        return nullptr;
    }
    const auto slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty()) {
        error = path + ": names a directory, not a file";
        return nullptr;
    }
    std::string temp = dir + "." + base + ".camhost-XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        error = path + ": cannot create a file in " + (dir.empty() ? "." : dir) + ": " +
                std::strerror(errno);
        return nullptr;
    }
    ::fchmod(fd, creation_mode());
    return std::unique_ptr<OutputFile>(new OutputFile(path, name.data(), fd));
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    if (!is_stdout()) {
        if (!committed_) {
            ::unlink(temp_.c_str());
        }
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
    if (is_stdout()) {
        return true;
    }
    if (::fsync(fd_) != 0) {
        return fail("write");
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        return fail("write");
    }
    if (::rename(temp_.c_str(), path_.c_str()) != 0) {
        return fail("rename the finished file into place");
    }
    committed_ = true;
    return true;
}

}  // namespace camhost
