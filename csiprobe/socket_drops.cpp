/*
 * Looks up a UDP socket's drop count by inode in the kernel's text tables. vela_udp_listed_drops
 * takes the inode from fstat and the address family from getsockname, opens the matching table and
 * hands it to vela_udp_table_drops, which scans it line by line. The table and the line buffer are
 * released on each return path.
 */
#include "socket_drops.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cinttypes>
#include <cstdlib>
#include <memory>

namespace {

struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
// A line buffer that getline grows as it needs.
struct LineBuffer {
    char* text = nullptr;
    std::size_t capacity = 0;
    LineBuffer() = default;
    // A copy would hold the same text pointer, and both destructors would free it.
    LineBuffer(const LineBuffer&) = delete;
    LineBuffer& operator=(const LineBuffer&) = delete;
    ~LineBuffer() { std::free(text); }
};

}  // namespace

int64_t vela_udp_table_drops(std::FILE* table, uint64_t inode) {
    LineBuffer line;
    // Lines are read whole, however long; the first is the header.
    for (bool header = true; ::getline(&line.text, &line.capacity, table) >= 0; header = false) {
        uint64_t listed = 0;
        uint64_t drops = 0;
        // sscanf does not count the skipped %* columns, so 2 means that both the inode and the
        // drops were read.
        if (!header &&
            std::sscanf(line.text,
                        "%*s %*s %*s %*s %*s %*s %*s %*s %*s %" SCNu64 " %*s %*s %" SCNu64, &listed,
                        &drops) == 2 &&
            listed == inode) {
            return static_cast<int64_t>(drops);
        }
    }
    return -1;
}

int64_t vela_udp_listed_drops(int fd) {
    struct stat st {};
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::fstat(fd, &st) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return -1;
    }
    const char* path = address.ss_family == AF_INET6 ? "/proc/net/udp6" : "/proc/net/udp";
    const std::unique_ptr<std::FILE, CloseFile> table(std::fopen(path, "re"));
    if (table == nullptr) {
        return -1;
    }
    return vela_udp_table_drops(table.get(), st.st_ino);
}
