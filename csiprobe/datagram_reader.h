// Datagrams read in batches (recvmmsg) into one unbroken byte stream, as
// one datagram per read would give it: in arrival order, nothing between.
// Each datagram is received straight into its place in the caller's buffer
// when it has the size of the one before; one of another size, or one that
// is refused, is put in order through a stash, and what does not fit the
// caller's room waits there for the next read.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <memory>

class DatagramReader {
  public:
    static constexpr std::size_t kMaxBatch = 16;
    static constexpr std::size_t kSlot = 65536;  // above the largest UDP payload

    // Whether a datagram from this sender is taken into the stream.
    using Accept = bool (*)(const sockaddr_in& sender);

    DatagramReader();
    // Up to `room` bytes of the stream into buffer: what waits from the
    // last read first, else what the socket holds. 0 after a time-out.
    // kernel_drops is set to the kernel's drop count when it comes along.
    std::size_t read(int fd, uint8_t* buffer, std::size_t room, Accept accept,
                     uint32_t* kernel_drops);

  private:
    std::size_t take_stashed(uint8_t* buffer, std::size_t room);

    std::unique_ptr<uint8_t[]> spill_;  // per slot: what outgrew its place
    std::unique_ptr<uint8_t[]> stash_;  // the stream put in order, waiting
    std::size_t stash_at_ = 0;
    std::size_t stash_len_ = 0;
    std::size_t expected_ = kSlot;  // the size of the last datagram
    bool drained_ = false;          // the last read took all there was
};
