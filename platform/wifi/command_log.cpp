/*
 * Appends command lines to one file and replaces another with a state snapshot, for a test to
 * read. Both paths come from config(), and an empty one turns that output off. A file that cannot
 * be opened is skipped without a report, and errno is put back on the way out.
 */
#include "command_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "sim_config.h"

namespace wifi_sim {
namespace {

// Writes all of `text`; errno is left as it was so that the caller's
// result is not disturbed.
void write_all(int fd, const std::string& text) {
    const int saved = errno;
    std::size_t done = 0;
    while (done < text.size()) {
        // A write may take just part of the text, so the loop goes on from what is done.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    errno = saved;
}

}  // namespace

void log_command(const std::string& line) {
    const std::string& path = config().log_path;
    if (path.empty()) {
        return;
    }
    const int saved = errno;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        write_all(fd, line + "\n");
        ::close(fd);
    }
    errno = saved;
}

void write_state_file(const std::string& text) {
    const std::string& path = config().state_path;
    if (path.empty()) {
        return;
    }
    const int saved = errno;
    // The text is filled in beside the target and then renamed over it.
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        write_all(fd, text);
        ::close(fd);
        std::rename(temporary.c_str(), path.c_str());
    }
    errno = saved;
}

}  // namespace wifi_sim
