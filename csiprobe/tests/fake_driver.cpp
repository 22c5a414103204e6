/*
 * Replaces ioctl() for the test program: a driver request is copied into a DriverCall, added to a
 * shared list and then passed to the handler from set_driver(). Installing a handler also clears
 * the list, so a test sets its driver first and reads driver_calls() afterwards. The handler and
 * list are plain globals without a lock.
 */
#include "fake_driver.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace vela_test {
namespace {

DriverHandler g_handler;
std::vector<DriverCall> g_calls;

}  // namespace

void set_driver(DriverHandler handler) {
    g_handler = std::move(handler);
    g_calls.clear();
}

std::vector<DriverCall>& driver_calls() {
    return g_calls;
}

std::string call_name(const DriverCall& call) {
    const auto* text = reinterpret_cast<const char*>(call.buffer.data());
    return std::string(text, strnlen(text, call.buffer.size()));
}

std::vector<uint8_t> call_payload(const DriverCall& call) {
    const std::size_t skip = call_name(call).size() + 1;
    // Without a NUL in the buffer, skip is one past its size; the clamp then yields an empty
    // payload.
    return {call.buffer.begin() + static_cast<long>(std::min(skip, call.buffer.size())),
            call.buffer.end()};
}

}  // namespace vela_test

extern "C" int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    if (request != kVelaDhdIoctl) {
        // Goes straight to the system call, since calling ioctl() here would re-enter this
        // function.
        return static_cast<int>(::syscall(SYS_ioctl, fd, request, arg));
    }
    auto* ifr = static_cast<struct ifreq*>(arg);
    const auto* raw = static_cast<const uint8_t*>(arg);
    vela_test::DriverCall call;
    call.itf = std::string(ifr->ifr_name, strnlen(ifr->ifr_name, IFNAMSIZ));
    call.ifr_tail.assign(raw + 24, raw + 40);
    std::memcpy(&call.req, ifr->ifr_data, sizeof call.req);
    auto* buffer = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(call.req.buf));
    call.buffer.assign(buffer, buffer + call.req.len);
    // Stored before the handler runs, so the copy keeps the buffer as sent even if the handler
    // writes its answer over the original.
    vela_test::g_calls.push_back(call);
    if (!vela_test::g_handler) {
        errno = ENODEV;
        return -1;
    }
    return vela_test::g_handler(call, buffer);
}
