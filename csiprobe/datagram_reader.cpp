#include "datagram_reader.h"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

constexpr auto kPause = std::chrono::milliseconds(1);

// A datagram's ancillary data: room for the kernel's drop count.
struct alignas(cmsghdr) Control {
    uint8_t bytes[CMSG_SPACE(sizeof(uint32_t))];
};

// The drop count that comes with a datagram (SO_RXQ_OVFL, once nonzero).
void note_kernel_drops(msghdr& message, uint32_t* kernel_drops) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL) {
            std::memcpy(kernel_drops, CMSG_DATA(c), sizeof *kernel_drops);
        }
    }
}

}  // namespace

DatagramReader::DatagramReader()
    : spill_(new uint8_t[kMaxBatch * kSlot]), stash_(new uint8_t[kMaxBatch * kSlot]) {}

std::size_t DatagramReader::take_stashed(uint8_t* buffer, std::size_t room) {
    const std::size_t n = std::min(stash_len_, room);
    std::memcpy(buffer, stash_.get() + stash_at_, n);
    stash_at_ += n;
    stash_len_ -= n;
    return n;
}

std::size_t DatagramReader::read(int fd, uint8_t* buffer, std::size_t room, Accept accept,
                                 uint32_t* kernel_drops) {
    if (stash_len_ > 0) {
        return take_stashed(buffer, room);
    }
    // After a read that emptied the socket, a moment's pause lets the next
    // one take a whole batch instead of a datagram or two.
    if (drained_) {
        std::this_thread::sleep_for(kPause);
    }
    // Slot i starts where the stream would continue if every datagram had
    // the last one's size; a longer one spills into a slot of its own.
    const std::size_t size = std::max<std::size_t>(expected_, 1);
    const std::size_t slots = std::clamp<std::size_t>(room / size, 1, kMaxBatch);
    std::array<mmsghdr, kMaxBatch> messages{};
    std::array<std::array<iovec, 2>, kMaxBatch> pieces{};
    std::array<sockaddr_in, kMaxBatch> senders{};
    std::array<Control, kMaxBatch> controls;
    for (std::size_t i = 0; i < slots; ++i) {
        const std::size_t in_place = std::min(size, room - std::min(room, i * size));
        pieces[i][0] = {buffer + i * size, in_place};
        pieces[i][1] = {spill_.get() + i * kSlot, kSlot - std::min(in_place, kSlot)};
        msghdr& m = messages[i].msg_hdr;
        m.msg_iov = pieces[i].data();
        m.msg_iovlen = 2;
        m.msg_name = &senders[i];
        m.msg_namelen = sizeof senders[i];
        m.msg_control = controls[i].bytes;
        m.msg_controllen = sizeof controls[i].bytes;
    }
    const int result =
        ::recvmmsg(fd, messages.data(), static_cast<unsigned>(slots), MSG_WAITFORONE, nullptr);
    if (result <= 0) {
        drained_ = false;  // the time-out was the pause
        return 0;          // time-out or nothing pending
    }
    const auto received = static_cast<std::size_t>(result);
    drained_ = received < slots;
    std::array<bool, kMaxBatch> taken{};
    bool in_order = true;
    std::size_t total = 0;
    for (std::size_t i = 0; i < received; ++i) {
        note_kernel_drops(messages[i].msg_hdr, kernel_drops);
        taken[i] = accept(senders[i]);
        const std::size_t length = messages[i].msg_len;
        const bool last = i + 1 == received;
        in_order = in_order && taken[i] && (last ? length <= pieces[i][0].iov_len : length == size);
        total += length;
    }
    expected_ = messages[received - 1].msg_len;
    if (in_order) {
        return total;
    }
    // The rare way: the datagrams taken, in order, through the stash.
    stash_at_ = 0;
    stash_len_ = 0;
    for (std::size_t i = 0; i < received; ++i) {
        if (!taken[i]) {
            continue;
        }
        std::size_t left = messages[i].msg_len;
        for (const iovec& piece : pieces[i]) {
            const std::size_t n = std::min(left, piece.iov_len);
            std::memcpy(stash_.get() + stash_len_, piece.iov_base, n);
            stash_len_ += n;
            left -= n;
        }
    }
    return take_stashed(buffer, room);
}
