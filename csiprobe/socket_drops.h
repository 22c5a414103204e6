// The kernel's count of datagrams it dropped on a UDP socket, as the kernel
// lists its sockets in /proc/net/udp and /proc/net/udp6: for hosts that
// refuse the socket options reporting it (SO_RXQ_OVFL, SO_MEMINFO), as
// kernels before 4.12 and qemu-user do.
#pragma once

#include <cstdint>
#include <cstdio>

// The drops of the socket with this inode in a table laid out as the
// kernel's: a header line, then per socket
//   sl local rem st tx:rx tr:when retrnsmt uid timeout inode ref pointer drops
// -1 when the socket is not listed, or its line has no drops column.
int64_t vela_udp_table_drops(std::FILE* table, uint64_t inode);

// The drops of the UDP socket fd, from the table of its address family;
// -1 when they cannot be found.
int64_t vela_udp_listed_drops(int fd);
