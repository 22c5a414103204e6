// wifi_poke: speaks to the Wi-Fi driver through the plain system calls, one
// step after another, and prints one line per step. The request blocks and
// interface requests are laid out here by hand, byte by byte.
//
//   cmd IF TARGET DIR NUM HEX LEN SHOW   private ioctl; TARGET fw, drv or a
//                                        0x magic; HEX the command buffer (or
//                                        "null"); the rest of the buffer holds
//                                        0xee; prints "ok" and the first SHOW
//                                        bytes of the buffer, or "errno=N"
//   nonsocket                            the private ioctl on a plain file
//   fionread                             another ioctl on a socket
//   open PATH | openw PATH | close       the sysfs entry (read-only or write)
//   nonblock                             whether the open descriptor is non-blocking
//   seek OFF | read N                    lseek(SEEK_SET), read
//   drain BYTES CHUNK                    lseek(0) + read(CHUNK) until BYTES arrived
//   listen PORT | recv N                 UDP on 127.0.0.1:PORT, N datagrams
//   sleep MS
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string hex(const uint8_t* p, std::size_t n) {
    std::string text;
    // Two digits and the terminating NUL.
    char byte[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(byte, sizeof byte, "%02x", p[i]);
        text += byte;
    }
    return text;
}

// A last digit without a partner is ignored: "76657" gives the bytes 76 and 65.
std::vector<uint8_t> unhex(const std::string& text) {
    std::vector<uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::strtoul(text.substr(i, 2).c_str(), nullptr, 16)));
    }
    return bytes;
}

// Stores the low byte first whatever the host's byte order, matching load32 in request.cpp: 0x89F0
// becomes f0 89 00 00.
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// Request block: cmd at 0, buffer address at 8, len at 16, set at 20, used
// at 24, needed at 28, driver magic at 32; 40 bytes.
int private_ioctl(int fd, const char* ifname, uint32_t magic, bool set, uint32_t number,
                  uint8_t* buffer, uint32_t len) {
    // Zero filled, so the used and needed fields go out as 0. The block lives on this stack frame,
    // which is enough because the ioctl finishes before the function returns.
    alignas(8) uint8_t block[40] = {};
    put32(block + 0, number);
    // Copies the address itself, not the bytes behind it; a null buffer therefore arrives as a
    // null address.
    std::memcpy(block + 8, &buffer, sizeof buffer);
    put32(block + 16, len);
    put32(block + 20, set ? 1 : 0);
    put32(block + 32, magic);
    alignas(8) uint8_t request[40] = {};
    // At most 15 characters are copied into the zeroed 16-byte field, so the name stays
    // terminated.
    std::strncpy(reinterpret_cast<char*>(request), ifname, 15);
    // memcpy needs an object that holds the address; passing `block` itself would copy the block's
    // contents.
    const uint8_t* block_address = block;
    std::memcpy(request + 16, &block_address, sizeof block_address);
    return ::ioctl(fd, 0x89F0, request);
}

// a[0] to a[6] are IF TARGET DIR NUM HEX LEN SHOW, and the caller must have checked that all seven
// exist. The returned 7 tells main how many words to skip.
int step_cmd(char** a) {
    const std::string target = a[1];
    // The two named values repeat kFirmwareMagic and kDriverMagic from request.h and must change
    // together with them. Any other target is read as a number.
    const uint32_t magic = target == "fw" ? 0x14E46C77u
                           : target == "drv"
                               ? 0x00444944u
                               : static_cast<uint32_t>(std::strtoul(a[1], nullptr, 0));
    // Any word other than "set" makes the request a get.
    const bool set = std::strcmp(a[2], "set") == 0;
    const auto number = static_cast<uint32_t>(std::strtoul(a[3], nullptr, 0));
    const bool null_buffer = std::strcmp(a[4], "null") == 0;
    // Sent as given, independent of how many bytes HEX holds, so a step can announce a shorter or
    // longer buffer than it filled.
    const auto len = static_cast<uint32_t>(std::strtoul(a[5], nullptr, 0));
    const auto show = static_cast<std::size_t>(std::strtoul(a[6], nullptr, 0));
    // The 0xee filler shows in the output which bytes the call left alone.
    std::vector<uint8_t> buffer(1024, 0xEE);
    const std::vector<uint8_t> content = unhex(null_buffer ? "" : a[4]);
    std::copy(content.begin(), content.end(), buffer.begin());
    const int sock = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int rc =
        private_ioctl(sock, a[0], magic, set, number, null_buffer ? nullptr : buffer.data(), len);
    // Saved before close, which may overwrite errno.
    const int error = errno;
    ::close(sock);
    if (rc != 0) {
        std::printf("errno=%d\n", error);
    } else {
        std::printf("ok %s\n", hex(buffer.data(), show).c_str());
    }
    return 7;
}

// Shared between steps: open and openw set sysfs_fd for nonblock, seek, read, drain and close, and
// listen sets udp_fd for recv. While they hold -1, system calls on them fail with EBADF.
int sysfs_fd = -1;
int udp_fd = -1;

}  // namespace

int main(int argc, char** argv) {
    // Line buffering gets each finished line out at once even into a pipe or file, so whoever
    // reads it can follow along while a later step waits.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // No increment here, because steps take different numbers of arguments; the end of the body
    // moves i on.
    for (int i = 1; i < argc;) {
        const std::string step = argv[i];
        char** a = argv + i + 1;
        const int left = argc - i - 1;
        // Ends the whole program with status 2, the same status as for an unknown step.
        auto need = [&](int n) {
            if (left < n) {
                std::printf("%s: missing arguments\n", step.c_str());
                std::exit(2);
            }
        };
        int used = 0;
        if (step == "cmd") {
            need(7);
            used = step_cmd(a);
        } else if (step == "nonsocket") {
            const int fd = ::open("/dev/null", O_RDONLY);
            // The command buffer holds the name "ver" with its NUL, followed by zeros up to 8
            // bytes.
            uint8_t buffer[8] = {'v', 'e', 'r', 0};
            const int rc = private_ioctl(fd, "wlan0", 0x14E46C77u, false, 262, buffer, 8);
            // On success the format has no conversion, and printf ignores the surplus errno
            // argument.
            std::printf(rc == 0 ? "nonsocket ok\n" : "nonsocket errno=%d\n", errno);
            ::close(fd);
        } else if (step == "fionread") {
            const int sock = ::socket(AF_INET, SOCK_DGRAM, 0);
            // -1 would show in the output if the call succeeded without storing a count; a fresh
            // socket has 0 bytes pending.
            int pending = -1;
            const int rc = ::ioctl(sock, FIONREAD, &pending);
            std::printf(rc == 0 ? "fionread %d\n" : "fionread errno=%d\n",
                        rc == 0 ? pending : errno);
            ::close(sock);
        } else if (step == "open" || step == "openw") {
            need(1);
            // The read-only open also asks for O_NONBLOCK, which the nonblock step can look up
            // afterwards.
            const int flags = step == "open" ? O_RDONLY | O_NONBLOCK : O_WRONLY;
            const int fd = ::open(a[0], flags);
            if (fd < 0) {
                std::printf("%s errno=%d\n", step.c_str(), errno);
            } else {
                // Set on success alone, so after a failed open the later steps go on using the
                // previous descriptor.
                sysfs_fd = fd;
                std::printf("%s ok\n", step.c_str());
            }
            used = 1;
        } else if (step == "nonblock") {
            const int flags = ::fcntl(sysfs_fd, F_GETFL);
            // The sign test matters: a failed fcntl returns -1, which has the O_NONBLOCK bit set
            // and would otherwise print 1.
            std::printf("nonblock %d\n", flags >= 0 && (flags & O_NONBLOCK) != 0);
        } else if (step == "close") {
            std::printf(::close(sysfs_fd) == 0 ? "close ok\n" : "close errno=%d\n", errno);
            sysfs_fd = -1;
        } else if (step == "seek") {
            need(1);
            const off_t at = ::lseek(sysfs_fd, std::strtol(a[0], nullptr, 0), SEEK_SET);
            if (at >= 0) {
                std::printf("seek %ld\n", static_cast<long>(at));
            } else {
                std::printf("seek errno=%d\n", errno);
            }
            used = 1;
        } else if (step == "read") {
            need(1);
            std::vector<uint8_t> buffer(std::strtoul(a[0], nullptr, 0));
            const ssize_t n = ::read(sysfs_fd, buffer.data(), buffer.size());
            if (n < 0) {
                std::printf("read errno=%d\n", errno);
            } else {
                // At end of file this prints a count of 0 and no hex digits.
                std::printf("read %zd %s\n", n,
                            hex(buffer.data(), static_cast<std::size_t>(n)).c_str());
            }
            used = 1;
        } else if (step == "drain") {
            need(2);
            const std::size_t total = std::strtoul(a[0], nullptr, 0);
            std::vector<uint8_t> chunk(std::strtoul(a[1], nullptr, 0));
            std::vector<uint8_t> got;
            // Each turn goes back to offset 0, since the simulated entry yields bytes nowhere
            // else. An empty read waits 5 ms, so 6000 of them give up after about 30 seconds. The
            // last chunk is kept whole, so the result can exceed BYTES: 100 with chunks of 64 may
            // end at 128.
            for (int tries = 0; got.size() < total && tries < 6000; ++tries) {
                ::lseek(sysfs_fd, 0, SEEK_SET);
                const ssize_t n = ::read(sysfs_fd, chunk.data(), chunk.size());
                if (n > 0) {
                    got.insert(got.end(), chunk.begin(), chunk.begin() + n);
                } else {
                    ::usleep(5000);
                }
            }
            std::printf("drain %zu %s\n", got.size(), hex(got.data(), got.size()).c_str());
            used = 2;
        } else if (step == "listen") {
            need(1);
            udp_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in at{};
            at.sin_family = AF_INET;
            at.sin_port = htons(static_cast<uint16_t>(std::strtoul(a[0], nullptr, 0)));
            at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // Limits each receive to 30 seconds, so a datagram that does not come ends in an errno
            // line and not in a hang.
            timeval limit{30, 0};
            ::setsockopt(udp_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            const int rc = ::bind(udp_fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
            std::printf(rc == 0 ? "listen ok\n" : "listen errno=%d\n", errno);
            used = 1;
        } else if (step == "recv") {
            need(1);
            for (unsigned long n = std::strtoul(a[0], nullptr, 0); n > 0; --n) {
                // Larger than the biggest UDP payload over IPv4, 65507 bytes, so no datagram is
                // cut short.
                std::vector<uint8_t> buffer(70000);
                sockaddr_in from{};
                socklen_t from_len = sizeof from;
                const ssize_t got = ::recvfrom(udp_fd, buffer.data(), buffer.size(), 0,
                                               reinterpret_cast<sockaddr*>(&from), &from_len);
                if (got < 0) {
                    std::printf("recv errno=%d\n", errno);
                    // After one failure the remaining receives are skipped, but the program
                    // carries on with the next step.
                    break;
                }
                // The "?" is printed if the address cannot be converted.
                char source[INET_ADDRSTRLEN] = "?";
                ::inet_ntop(AF_INET, &from.sin_addr, source, sizeof source);
                std::printf("recv %s %s\n", source,
                            hex(buffer.data(), static_cast<std::size_t>(got)).c_str());
            }
            used = 1;
        } else if (step == "sleep") {
            // The argument is in milliseconds and usleep takes microseconds: "sleep 250" waits
            // 250000.
            need(1);
            ::usleep(static_cast<useconds_t>(std::strtoul(a[0], nullptr, 0) * 1000));
            used = 1;
        } else {
            std::printf("unknown step %s\n", step.c_str());
            // Stops here because the number of arguments to skip is unknown for a word that is no
            // step.
            return 2;
        }
        // Skips the step's word and its arguments: "seek 0" at i = 1 has used 1 and moves i to 3.
        i += 1 + used;
    }
    // Failed system calls show in the printed lines, not in the exit status.
    return 0;
}
