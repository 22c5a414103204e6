#include "stream_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "parser.h"

namespace csiexport {

int read_stream(int fd, Collector& collector, uint32_t format_override,
                const volatile std::sig_atomic_t* stop) {
    if (vela_csi_parser_init(Collector::callback, &collector, format_override) != 0) {
        return -1;
    }
    vela_csi_parser_ctx* ctx = nullptr;
    uint8_t* rx_buf = nullptr;
    uint32_t* buf_size = nullptr;
    uint32_t* buf_len = nullptr;
    if (vela_csi_parser_buffer_retrieve(&ctx, &rx_buf, &buf_size, &buf_len) != 0) {
        vela_csi_parser_deinit(Collector::callback);
        return -1;
    }
    StreamCounts& counts = collector.counts();
    int result = 0;
    while (stop == nullptr || *stop == 0) {
        const uint32_t room = std::min(*buf_size - *buf_len, kVelaRxChunkSize);
        const ssize_t n = ::read(fd, rx_buf + *buf_len, room);
        if (n < 0 && errno == EINTR) {
            continue;  // a stop request is seen at the top of the loop
        }
        if (n < 0) {
            result = errno;
            break;
        }
        if (n == 0) {
            break;
        }
        counts.bytes_read += static_cast<uint64_t>(n);
        *buf_len += static_cast<uint32_t>(n);
        vela_csi_parser_buffer_process(ctx);
    }
    counts.trailing_bytes = *buf_len;
    vela_csi_parser_deinit(Collector::callback);
    return result;
}

}  // namespace csiexport
