/*
 * Turns the bytes behind an ioctl argument into a Request in two hops: the interface request gives
 * the name and a pointer, and the block at that pointer gives the command fields. Everything is
 * read by byte offset, so the incoming memory needs no particular alignment.
 */
#include "request.h"

#include <cstring>

namespace wifi_sim {
namespace {

uint32_t load32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

bool decode_request(const void* ifr, Request& out) {
    if (ifr == nullptr) {
        return false;
    }
    const auto* request = static_cast<const uint8_t*>(ifr);
    // The extra zero byte ends a name that fills all 16 bytes.
    char name[ifreq_layout::name_size + 1] = {};
    std::memcpy(name, request + ifreq_layout::name, ifreq_layout::name_size);
    out.interface = name;
    const uint8_t* block_ptr = nullptr;
    std::memcpy(&block_ptr, request + ifreq_layout::data, sizeof block_ptr);
    // out.interface is already set when this fails.
    if (block_ptr == nullptr) {
        return false;
    }
    out.number = load32(block_ptr + block::cmd);
    out.set = load32(block_ptr + block::set) != 0;
    out.magic = load32(block_ptr + block::driver);
    out.length = load32(block_ptr + block::len);
    std::memcpy(&out.buffer, block_ptr + block::buf, sizeof out.buffer);
    return true;
}

}  // namespace wifi_sim
