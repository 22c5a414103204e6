// A driver behind the private ioctl, inside the test program: the test's own
// ioctl() takes the driver requests and hands them to the current handler;
// every other request goes to the kernel.
#pragma once

#include <net/if.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cmd.h"

namespace vela_test {

struct DriverCall {
    std::string itf;                // interface name as sent
    std::vector<uint8_t> ifr_tail;  // interface request bytes 24..39
    vela_dhd_ioctl_req req;         // request block as sent
    std::vector<uint8_t> buffer;    // command buffer, req.len bytes
};

// Returns the ioctl result; may write an answer into `buffer` (512 bytes).
using DriverHandler = std::function<int(const DriverCall& call, uint8_t* buffer)>;

void set_driver(DriverHandler handler);
std::vector<DriverCall>& driver_calls();

// The command name and payload of a call's buffer.
std::string call_name(const DriverCall& call);
std::vector<uint8_t> call_payload(const DriverCall& call);

}  // namespace vela_test
