// Batched datagram reads: the stream the parser gets is the datagrams one
// after the other, whatever their sizes, whatever room each read has, and
// without the ones refused.
#include "datagram_reader.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// In host byte order, and set anew for each case before its first read. The filter is handed only
// the sender's address, so the port to refuse has to reach it through this variable.
uint16_t g_refused_port = 0;  // datagrams from this sender port are refused

bool accept_all_but_refused(const sockaddr_in& sender) {
    return ntohs(sender.sin_port) != g_refused_port;
}

int bound_socket() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    // The port stays 0, so the kernel picks a free one at the bind and address_of() reads it back.
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at);
    return fd;
}

sockaddr_in address_of(int fd) {
    sockaddr_in at{};
    socklen_t length = sizeof at;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length);
    return at;
}

// Datagram n: its size, filled with bytes that tell it and its place apart.
std::string datagram(std::size_t n, std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // Datagram 0 starts at 'A', 1 at 'H' and 4 at 'C', since 28 % 26 is 2; a start comes back
        // only after 26 datagrams. Swapped neighbours or a lost byte therefore show as a break in
        // the letters.
        bytes[i] = static_cast<char>('A' + (n * 7 + i) % 26);
    }
    return bytes;
}

}  // namespace

TEST(DatagramReader, StreamIsTheDatagramsInOrderWhateverTheirSizesAndTheRoom) {
    struct Case {
        const char* what;
        std::vector<std::size_t> sizes;
        std::vector<bool> refused;  // sent from the refused sender
        std::size_t room;
    } const cases[] = {
        {"one size", std::vector<std::size_t>(40, 4176), {}, 329280},
        {"one size, room for less than a batch", std::vector<std::size_t>(40, 4176), {}, 10000},
        {"sizes that change",
         {1104, 1104, 16, 1104, 65507, 45, 65507, 45, 1104, 1104, 4176},
         {},
         329280},
        {"room for less than a datagram", {1104, 65507, 1104}, {}, 700},
        {"refused senders",
         {1104, 1104, 1104, 1104, 1104},
         {false, true, false, true, true},
         329280},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int reader_fd = bound_socket();
        const int sender = bound_socket();
        const int stranger = bound_socket();
        // Every datagram of a case is queued before the first read, up to 40 x 4176 = 167040
        // bytes, so the socket asks for 8 MiB.
        const int big = 8 << 20;
        ::setsockopt(reader_fd, SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof big);
        // 10 ms, so that a read with nothing queued comes back instead of waiting for ever.
        const timeval timeout{0, 10000};
        ::setsockopt(reader_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        g_refused_port = ntohs(address_of(stranger).sin_port);
        const sockaddr_in to = address_of(reader_fd);
        std::string expected;
        for (std::size_t n = 0; n < c.sizes.size(); ++n) {
            // The refused list may be shorter than the sizes; a datagram past its end goes out
            // from the accepted sender.
            const bool refused = n < c.refused.size() && c.refused[n];
            const std::string bytes = datagram(n, c.sizes[n]);
            ASSERT_EQ(::sendto(refused ? stranger : sender, bytes.data(), bytes.size(), 0,
                               reinterpret_cast<const sockaddr*>(&to), sizeof to),
                      static_cast<ssize_t>(bytes.size()));
            if (!refused) {
                expected += bytes;
            }
        }
        DatagramReader reader;
        std::vector<uint8_t> buffer(c.room);
        std::string stream;
        uint32_t drops = 0;
        // Ends when the expected number of bytes is in, or after two reads in a row that gave
        // nothing, so that missing data ends in a failed comparison and not in a hang.
        for (int empty = 0; empty < 2 && stream.size() < expected.size();) {
            const std::size_t n = reader.read(reader_fd, buffer.data(), buffer.size(),
                                              accept_all_but_refused, &drops);
            // Checked before the append, which would read past the buffer if n were larger than
            // the room.
            ASSERT_LE(n, c.room);
            stream.append(reinterpret_cast<const char*>(buffer.data()), n);
            empty = n == 0 ? empty + 1 : 0;
        }
        EXPECT_TRUE(stream == expected) << stream.size() << " of " << expected.size() << " bytes";
        EXPECT_EQ(drops, 0u);
        ::close(reader_fd);
        ::close(sender);
        ::close(stranger);
    }
}
