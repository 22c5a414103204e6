// A preload library for the end-to-end tests: a host whose network stack
// keeps little for a socket, and a reader held up while the driver sends,
// so that the kernel has to drop datagrams. Every other call passes
// through.
//
//   VELA_NET_RCVBUF=BYTES     a socket's receive buffer is asked for as
//                             BYTES (SO_RCVBUF and SO_RCVBUFFORCE)
//   VELA_NET_HOLD=PATH:BYTES  the first recvmmsg waits until the file PATH
//                             holds at least BYTES (the driver's record of
//                             what it sent), at most a minute
//   VELA_NET_NO_DROP_OPTIONS=1  SO_RXQ_OVFL and SO_MEMINFO are refused
//                             (ENOPROTOOPT), as by qemu-user and older
//                             kernels
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "preload_real.h"

namespace {

void hold_first_receive() {
    static std::atomic<bool> held{false};
    const char* rule = std::getenv("VELA_NET_HOLD");
    if (rule == nullptr || held.exchange(true)) {
        return;
    }
    const std::string text(rule);
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        return;
    }
    const std::string path = text.substr(0, colon);
    const auto bytes = std::strtoll(text.c_str() + colon + 1, nullptr, 10);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    struct stat st {};
    while ((::stat(path.c_str(), &st) != 0 || st.st_size < bytes) &&
           std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The options that report the kernel's drops, when they are to be refused.
bool refused(int level, int name) {
    return std::getenv("VELA_NET_NO_DROP_OPTIONS") != nullptr && level == SOL_SOCKET &&
           (name == SO_RXQ_OVFL || name == SO_MEMINFO);
}

}  // namespace

extern "C" int setsockopt(int fd, int level, int name, const void* value, socklen_t length) {
    if (refused(level, name)) {
        errno = ENOPROTOOPT;
        return -1;
    }
    const char* bytes = std::getenv("VELA_NET_RCVBUF");
    if (bytes != nullptr && level == SOL_SOCKET && (name == SO_RCVBUF || name == SO_RCVBUFFORCE)) {
        const int size = std::atoi(bytes);
        return REAL(setsockopt)(fd, level, name, &size, sizeof size);
    }
    return REAL(setsockopt)(fd, level, name, value, length);
}

extern "C" int getsockopt(int fd, int level, int name, void* value, socklen_t* length) {
    if (refused(level, name)) {
        errno = ENOPROTOOPT;
        return -1;
    }
    return REAL(getsockopt)(fd, level, name, value, length);
}

extern "C" int recvmmsg(int fd, mmsghdr* messages, unsigned int count, int flags,
                        timespec* timeout) {
    try {
        hold_first_receive();
    } catch (...) {
        errno = ENOMEM;
        return -1;
    }
    return REAL(recvmmsg)(fd, messages, count, flags, timeout);
}
