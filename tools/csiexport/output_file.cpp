#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace csiexport {
namespace {

// Small enough to stay in the cache between being filled, summed and
// written; large enough that the writes cost few system calls.
constexpr std::size_t kBufferSize = std::size_t{256} * 1024;

// The permissions a newly created file would get under the current umask.
mode_t creation_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

OutputFile::OutputFile(int fd, std::string temp_path, std::string final_path,
                       std::unique_ptr<uint8_t[]> buffer)
    : fd_(fd),
      temp_path_(std::move(temp_path)),
      final_path_(std::move(final_path)),
      buffer_(std::move(buffer)) {}

uint8_t* OutputFile::buffer() {
    if (buffer_ == nullptr) {
        buffer_ = std::make_unique_for_overwrite<uint8_t[]>(kBufferSize);
    }
    return buffer_.get();
}

std::unique_ptr<uint8_t[]> OutputFile::close_for_later() {
    flush();
    if (fd_ >= 0) {
        if (error_ == 0) {
            // The disk starts on this file while the next one is made; the
            // sync in finish() then has less to wait for. Only a hint:
            // errors show there.
            (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
        }
        if (::close(fd_) != 0 && error_ == 0) {
            error_ = errno;
        }
        fd_ = -1;
    }
    return std::move(buffer_);
}

const std::string& OutputFile::hand_over() {
    buffer_ = close_for_later();
    return temp_path_;
}

void OutputFile::taken_back() {
    const int fd = ::open(temp_path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);  // a hint, as above
        ::close(fd);
    }
}

void OutputFile::fail(int error) {
    if (error_ == 0) {
        error_ = error != 0 ? error : EIO;
    }
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    if (!committed_) {
        ::unlink(temp_path_.c_str());
    }
}

std::unique_ptr<OutputFile> OutputFile::create(const std::string& dir, const std::string& name,
                                               std::unique_ptr<uint8_t[]> buffer) {
    std::string temp = dir + "/." + name + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    if (::fchmod(fd, creation_mode()) != 0) {
        const int saved = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        errno = saved;
        return nullptr;
    }
    return std::unique_ptr<OutputFile>(
        new OutputFile(fd, std::move(temp), dir + "/" + name, std::move(buffer)));
}

void OutputFile::write_all(const uint8_t* p, std::size_t size) {
    if (cancel_ != nullptr && *cancel_ != 0 && error_ == 0) {
        error_ = EINTR;
    }
    reopen();
    while (size > 0 && error_ == 0) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            error_ = n < 0 ? errno : EIO;
            return;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

void OutputFile::flush() {
    if (used_ > 0) {
        write_all(buffer_.get(), used_);
        used_ = 0;
    }
}

void OutputFile::write(const void* data, std::size_t size) {
    if (error_ != 0 || size == 0) {  // an empty array may have no storage at all
        return;
    }
    offset_ += size;
    const auto* p = static_cast<const uint8_t*>(data);
    if (used_ + size > kBufferSize) {
        flush();
        if (size >= kBufferSize) {
            write_all(p, size);  // large blocks go straight out
            return;
        }
    }
    std::memcpy(buffer() + used_, p, size);
    used_ += size;
}

uint8_t* OutputFile::space(std::size_t size) {
    if (size > kBufferSize) {
        return nullptr;
    }
    if (used_ + size > kBufferSize) {
        flush();
    }
    return buffer() + used_;
}

void OutputFile::advance(std::size_t size) {
    if (error_ != 0) {
        used_ = 0;  // dropped, as writes are after a failure
        return;
    }
    offset_ += size;
    used_ += size;
}

void OutputFile::reopen() {
    if (fd_ >= 0 || error_ != 0) {
        return;
    }
    // A late write or patch of a file closed for later (rare: the writers
    // finish a file before they start the next).
    fd_ = ::open(temp_path_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0 || ::lseek(fd_, 0, SEEK_END) < 0) {
        error_ = errno;
    }
}

void OutputFile::pwrite_all(const uint8_t* p, std::size_t size, uint64_t at) {
    reopen();
    while (size > 0 && error_ == 0) {
        const ssize_t n = ::pwrite(fd_, p, size, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            error_ = n < 0 ? errno : EIO;
            return;
        }
        p += n;
        at += static_cast<uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
}

void OutputFile::patch(uint64_t at, const void* data, std::size_t size) {
    // Bytes still in the buffer are changed there; those already in the
    // file are rewritten where they lie.
    if (at > offset_ || size > offset_ - at) {
        error_ = EINVAL;  // only what was written can be overwritten
        return;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    const uint64_t buffered_from = offset_ - used_;
    if (at < buffered_from) {
        const std::size_t in_file =
            static_cast<std::size_t>(std::min<uint64_t>(size, buffered_from - at));
        pwrite_all(p, in_file, at);
        p += in_file;
        at += in_file;
        size -= in_file;
    }
    if (size > 0 && error_ == 0) {
        std::memcpy(buffer_.get() + (at - buffered_from), p, size);
    }
}

bool OutputFile::finish() {
    if (synced_ || error_ != 0) {
        return ok();
    }
    flush();
    if (fd_ < 0 && error_ == 0) {
        fd_ = ::open(temp_path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) {
            error_ = errno;
        }
    }
    // A file system that cannot sync (EINVAL) still gets the whole file.
    if (error_ == 0 && ::fsync(fd_) != 0 && errno != EINVAL) {
        error_ = errno;
    }
    if (fd_ >= 0 && ::close(fd_) != 0 && error_ == 0) {
        error_ = errno;
    }
    fd_ = -1;
    synced_ = true;
    buffer_.reset();
    return ok();
}

bool OutputFile::commit() {
    if (!finish()) {
        return false;
    }
    if (::rename(temp_path_.c_str(), final_path_.c_str()) != 0) {
        error_ = errno;
        return false;
    }
    committed_ = true;
    return true;
}

OutputFile* OutputSet::add(const std::string& name) {
    std::unique_ptr<uint8_t[]> buffer;
    if (!files_.empty()) {
        OutputFile& before = *files_.back();
        buffer = before.close_for_later();
        if (!before.ok()) {
            last_error_ = before.error();
            failed_path_ = before.path();
            return nullptr;
        }
    }
    if (cancelled()) {
        last_error_ = EINTR;
        failed_path_ = dir_ + "/" + name;
        return nullptr;
    }
    auto file = OutputFile::create(dir_, name, std::move(buffer));
    if (file == nullptr) {
        last_error_ = errno;
        failed_path_ = dir_ + "/" + name;
        return nullptr;
    }
    file->cancel_on(cancel_);
    files_.push_back(std::move(file));
    return files_.back().get();
}

bool OutputSet::commit_all() {
    for (auto& file : files_) {
        if (!file->finish()) {
            last_error_ = file->error();
            failed_path_ = file->path();
            files_.clear();
            return false;
        }
    }
    if (cancelled()) {
        last_error_ = EINTR;
        files_.clear();
        return false;
    }
    // A directory in the way of any output is found before anything is
    // renamed, so the set goes in whole or not at all.
    for (auto& file : files_) {
        struct stat st {};
        if (::lstat(file->path().c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            last_error_ = EISDIR;
            failed_path_ = file->path();
            files_.clear();
            return false;
        }
    }
    for (auto& file : files_) {
        if (!file->commit()) {
            partly_renamed_ = &file != &files_.front();
            last_error_ = file->error();
            failed_path_ = file->path();
            files_.clear();
            return false;
        }
    }
    return true;
}

int prepare_output_dir(const std::string& dir) {
    for (std::size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos != dir.size() && dir[pos] != '/') {
            continue;
        }
        const std::string prefix = dir.substr(0, pos);
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
            return errno;
        }
    }
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) {
        return errno;
    }
    if (!S_ISDIR(st.st_mode)) {
        return ENOTDIR;
    }
    auto probe = OutputFile::create(dir, "probe");
    return probe == nullptr ? errno : 0;
}

int check_output_dir(const std::string& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        return prepare_output_dir(dir);  // there already: nothing is made
    }
    std::string part = dir;
    for (;;) {
        const std::size_t slash = part.find_last_of('/');
        if (slash == std::string::npos) {
            part.assign(1, '.');
        } else {
            part.resize(slash == 0 ? 1 : slash);
        }
        if (::stat(part.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                return ENOTDIR;
            }
            return ::access(part.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
        }
        if (errno != ENOENT) {
            return errno;
        }
        if (part == "." || part == "/") {
            return ENOENT;
        }
    }
}

}  // namespace csiexport
