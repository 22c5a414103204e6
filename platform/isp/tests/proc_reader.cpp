// Reads "/proc/orx/isp_subdev0" the way a program might, for the preload
// library's tests: `proc_reader fopen|open|openat|stream|write`. Prints the
// file's text, or "errno N" when the open fails.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

constexpr const char* kPath = "/proc/orx/isp_subdev0";

// Takes the result of the open call directly, so that errno is printed before another call can
// change it. Returns the exit status: 1 for a failed open, 0 once the text is written.
int print_fd(int fd) {
    if (fd < 0) {
        std::printf("errno %d\n", errno);
        return 1;
    }
    char buffer[512];
    ssize_t n = 0;
    // Copies by the byte count of each read, since the buffer has no terminator. The loop ends at
    // end of file or on a read error.
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        std::fwrite(buffer, 1, static_cast<std::size_t>(n), stdout);
    }
    ::close(fd);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string how = argc > 1 ? argv[1] : "fopen";
    if (how == "fopen" || how == "write") {
        // "r+" asks for write access without truncating or creating the file, so a refused attempt
        // can't have emptied it.
        FILE* f = std::fopen(kPath, how == "write" ? "r+" : "r");
        if (f == nullptr) {
            std::printf("errno %d\n", errno);
            return 1;
        }
        char line[128];
        while (std::fgets(line, sizeof line, f) != nullptr) {
            std::fputs(line, stdout);
        }
        std::fclose(f);
        return 0;
    }
    if (how == "open") {
        return print_fd(::open(kPath, O_RDONLY));
    }
    if (how == "openat") {
        return print_fd(::openat(AT_FDCWD, kPath, O_RDONLY | O_CLOEXEC));
    }
    if (how == "stream") {
        std::ifstream in(kPath);
        if (!in) {
            std::printf("errno %d\n", errno);
            return 1;
        }
        std::stringstream s;
        s << in.rdbuf();
        std::cout << s.str();
        return 0;
    }
    // An unknown mode gets its own status, distinct from the 1 of a failed open.
    return 2;
}
