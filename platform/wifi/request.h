// The driver's private ioctl as it arrives: the network-interface request
// and the request block it points at, decoded from their fixed offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace wifi_sim {

inline constexpr unsigned long kPrivateIoctl = 0x89F0;
inline constexpr uint32_t kFirmwareMagic = 0x14E46C77;
inline constexpr uint32_t kDriverMagic = 0x00444944;

// Offsets in the 40-byte request block (64-bit pointers).
namespace block {
inline constexpr std::size_t cmd = 0, buf = 8, len = 16, set = 20, used = 24, needed = 28,
                             driver = 32, size = 40;
}
// Offsets in the 40-byte interface request.
namespace ifreq_layout {
inline constexpr std::size_t name = 0, name_size = 16, data = 16, size = 40;
}

struct Request {
    std::string interface;
    uint32_t number = 0;
    bool set = false;
    uint32_t magic = 0;
    uint8_t* buffer = nullptr;
    uint32_t length = 0;
};

// Decodes the interface request at `ifr`; false when it or the request
// block it names is missing (the caller answers EFAULT).
bool decode_request(const void* ifr, Request& out);

}  // namespace wifi_sim
