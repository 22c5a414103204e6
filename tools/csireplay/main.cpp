// csireplay: feeds a capture file (or any byte stream) through the capture
// engine's parser, statistics and record dump, exactly as a live capture
// would see it arriving from the driver, and prints what a live capture at
// the chosen level prints, ending with the statistics of all stations.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "parser.h"
#include "record.h"
#include "vela_version.h"

namespace {

constexpr const char* kUsage =
    "Usage: csireplay FILE [-v LEVEL]\n"
    "  FILE       capture file or byte stream to replay, '-' for standard input\n"
    "  -v LEVEL   debug level: 0 statistics only (default), 1 record headers,\n"
    "             2 or more also every data element\n"
    "  -h, --help this text\n"
    "  --version  the version of csireplay\n";
constexpr const char* kVersionLine = "csireplay %s\n";

// What the command line asks for.
enum class Request { kReplay, kHelp, kVersion, kBadUsage };

struct Options {
    const char* path = nullptr;
    int32_t level = 0;
};

bool parse_level(const char* text, int32_t* level) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || value < INT32_MIN || value > INT32_MAX) {
        return false;
    }
    *level = value > 0 ? static_cast<int32_t>(value) : 0;
    return true;
}

Request parse_arguments(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "-v") == 0) {
            if (i + 1 >= argc || !parse_level(argv[++i], &options->level)) {
                std::fprintf(stderr, "csireplay: -v needs a number\n");
                return Request::kBadUsage;
            }
        } else if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
            return Request::kHelp;
        } else if (std::strcmp(arg, "--version") == 0) {
            return Request::kVersion;
        } else if (options->path == nullptr && (arg[0] != '-' || arg[1] == '\0')) {
            options->path = arg;
        } else {
            std::fprintf(stderr, "csireplay: unexpected argument '%s'\n", arg);
            return Request::kBadUsage;
        }
    }
    if (options->path == nullptr) {
        std::fprintf(stderr, "csireplay: no input given\n");
        return Request::kBadUsage;
    }
    return Request::kReplay;
}

// The live capture's record callback without the capture file: dump only.
int32_t replay_record(void* user_data, const uint8_t* record, int32_t length) {
    vela_csi_parser_packet_dump(nullptr, record, length, *static_cast<int32_t*>(user_data));
    return 0;
}

// Reads the stream straight into the parser's buffer, a receive chunk at a
// time, as the receive thread does. Returns false on a read error.
bool replay(int fd) {
    vela_csi_parser_ctx* ctx = nullptr;
    uint8_t* rx_buf = nullptr;
    uint32_t* buf_size = nullptr;
    uint32_t* buf_len = nullptr;
    if (vela_csi_parser_buffer_retrieve(&ctx, &rx_buf, &buf_size, &buf_len) != 0) {
        return false;
    }
    for (;;) {
        const uint32_t room = std::min(*buf_size - *buf_len, kVelaRxChunkSize);
        const ssize_t n = ::read(fd, rx_buf + *buf_len, room);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            std::fflush(stdout);
            std::fprintf(stderr, "csireplay: read failed: %s\n", std::strerror(errno));
            return false;
        }
        if (n == 0) {
            break;
        }
        *buf_len += static_cast<uint32_t>(n);
        vela_csi_parser_buffer_process(ctx);
    }
    if (*buf_len != 0) {
        std::fflush(stdout);
        std::fprintf(stderr,
                     "csireplay: %u bytes at the end of the stream are not a whole record\n",
                     *buf_len);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    switch (parse_arguments(argc, argv, &options)) {
        case Request::kReplay:
            break;
        case Request::kHelp:
            std::fputs(kUsage, stdout);
            return 0;
        case Request::kVersion:
            std::printf(kVersionLine, VELA_VERSION);
            return 0;
        case Request::kBadUsage:
            std::fputs(kUsage, stderr);
            return 2;
    }
    const bool from_stdin = std::strcmp(options.path, "-") == 0;
    const int fd = from_stdin ? STDIN_FILENO : ::open(options.path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "csireplay: cannot open '%s': %s\n", options.path,
                     std::strerror(errno));
        return 1;
    }
    if (vela_csi_parser_init(replay_record, &options.level, 0) != 0) {
        return 1;
    }
    const bool ok = replay(fd);
    vela_csi_parser_deinit(replay_record);
    std::fflush(stdout);
    if (!from_stdin) {
        ::close(fd);
    }
    return ok ? 0 : 1;
}
