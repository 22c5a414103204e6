#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace csiexport {
namespace {

constexpr std::size_t kBufferSize = 1 << 20;

// The permissions a newly created file would get under the current umask.
mode_t creation_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

OutputFile::OutputFile(int fd, std::string temp_path, std::string final_path)
    : fd_(fd),
      temp_path_(std::move(temp_path)),
      final_path_(std::move(final_path)),
      buffer_(std::make_unique_for_overwrite<uint8_t[]>(kBufferSize)) {}

OutputFile::~OutputFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    if (!committed_) {
        ::unlink(temp_path_.c_str());
    }
}

std::unique_ptr<OutputFile> OutputFile::create(const std::string& dir, const std::string& name) {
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
    return std::unique_ptr<OutputFile>(new OutputFile(fd, std::move(temp), dir + "/" + name));
}

void OutputFile::write_all(const uint8_t* p, std::size_t size) {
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
    write_all(buffer_.get(), used_);
    used_ = 0;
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
    std::memcpy(buffer_.get() + used_, p, size);
    used_ += size;
}

void OutputFile::patch(uint64_t at, const void* data, std::size_t size) {
    flush();
    const auto* p = static_cast<const uint8_t*>(data);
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

bool OutputFile::finish() {
    if (fd_ < 0) {
        return ok();
    }
    flush();
    // A file system that cannot sync (EINVAL) still gets the whole file.
    if (error_ == 0 && ::fsync(fd_) != 0 && errno != EINVAL) {
        error_ = errno;
    }
    if (::close(fd_) != 0 && error_ == 0) {
        error_ = errno;
    }
    fd_ = -1;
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
    auto file = OutputFile::create(dir_, name);
    if (file == nullptr) {
        last_error_ = errno;
        failed_path_ = dir_ + "/" + name;
        return nullptr;
    }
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

}  // namespace csiexport
