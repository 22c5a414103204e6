// The kernel's drops on a UDP socket as read from its table of sockets:
// found by inode in a table laid out as the kernel's, and for real sockets
// of both families made to overflow, the count that matches what was sent
// and never received.
#include "socket_drops.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

// As the kernel writes /proc/net/udp (a header padded to 127 columns, one
// line per socket) with an IPv6 line, a line without the drops column of
// kernels before it was added, and a line longer than any buffer a reader
// might guess.
const std::string kTable =
    "   sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode ref pointer drops             \n"
    "  263: 00000000:0044 00000000:0000 07 00000000:00000000 00:00000000 00000000     0        "
    "0 18342 2 0000000000000000 0       \n"
    " 1022: 0100007F:1F90 00000000:0000 07 00000000:00042000 00:00000000 00000000  1000        "
    "0 987654 2 0000000000000000 4711   \n"
    "   12: 00000000000000000000000001000000:1F91 00000000000000000000000000000000:0000 07 "
    "00000000:00000000 00:00000000 00000000  1000        0 555001 2 0000000000000000 17\n"
    "   13: 00000000:0801 00000000:0000 07 00000000:00000000 00:00000000 00000000     0        "
    "0 555002 2 0000000000000000\n" +
    std::string("   14: 00000000:0802 00000000:0000 07 00000000:00000000 00:00000000 00000000") +
    std::string(600, ' ') + "0        0 555003 2 0000000000000000 99\n";

TEST(SocketDrops, TableIsSearchedByInode) {
    struct Case {
        uint64_t inode;
        int64_t drops;
    };
    const Case cases[] = {
        {18342, 0},                    // listed, nothing dropped
        {987654, 4711}, {555001, 17},  // an IPv6 line
        {555002, -1},                  // no drops column
        {555003, 99},                  // a line of 700 characters
        {4242, -1},                    // not listed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inode);
        std::string text = kTable;
        std::FILE* table = ::fmemopen(text.data(), text.size(), "r");
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(vela_udp_table_drops(table, c.inode), c.drops);
        std::fclose(table);
    }
}

// A socket bound to the loopback address of `family`, with the smallest
// receive buffer; -1 where the family is not offered.
int small_socket(int family, sockaddr_storage& at, socklen_t& length) {
    const int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    at = sockaddr_storage{};
    if (family == AF_INET6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&at);
        in6->sin6_family = AF_INET6;
        in6->sin6_addr = in6addr_loopback;
        length = sizeof *in6;
    } else {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&at);
        in4->sin_family = AF_INET;
        in4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof *in4;
    }
    const int one = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &one, sizeof one) != 0 ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&at), length) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(SocketDrops, OverflowedSocketsOfBothFamiliesAreCounted) {
    constexpr int kSent = 40;
    for (const int family : {AF_INET, AF_INET6}) {
        SCOPED_TRACE(family == AF_INET ? "IPv4" : "IPv6");
        sockaddr_storage at{};
        socklen_t length = 0;
        const int fd = small_socket(family, at, length);
        if (fd < 0) {
            ASSERT_NE(family, AF_INET) << std::strerror(errno);
            continue;  // no IPv6 on this host
        }
        const int sender = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(sender, 0);
        EXPECT_EQ(vela_udp_listed_drops(fd), 0) << "listed before anything came";
        const std::string datagram(1000, 'd');
        for (int i = 0; i < kSent; ++i) {
            ASSERT_EQ(::sendto(sender, datagram.data(), datagram.size(), 0,
                               reinterpret_cast<const sockaddr*>(&at), length),
                      static_cast<ssize_t>(datagram.size()));
        }
        int received = 0;
        char buffer[2048];
        while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
            ++received;
        }
        EXPECT_LT(received, kSent);
        EXPECT_EQ(vela_udp_listed_drops(fd), kSent - received);
        ::close(sender);
        ::close(fd);
    }
    EXPECT_EQ(vela_udp_listed_drops(STDIN_FILENO), -1) << "no socket";
}

}  // namespace
