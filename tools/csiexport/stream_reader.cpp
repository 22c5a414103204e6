#include "stream_reader.h"

#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "parser.h"
#include "record.h"

namespace csiexport {
namespace {

// The parser's framing checks of a header (at least kVelaHeaderSize bytes
// at p): the mark, a data length in whole words, room for the elements.
bool plausible_header(const uint8_t* p) {
    if (vela_load<uint32_t>(p) != kVelaRecordMagic) {
        return false;
    }
    const uint32_t data_bytes = VELA_FIELD(p, data_bytes);
    const uint32_t elements = static_cast<uint32_t>(VELA_FIELD(p, sts_streams)) *
                              VELA_FIELD(p, rx_streams) * VELA_FIELD(p, subcarriers);
    return data_bytes % 4 == 0 && elements <= data_bytes;
}

// The parser takes the records at the front of the buffer (`whole` bytes of
// them); the bytes from `next` on move to the front.
void hand_over(vela_csi_parser_ctx* ctx, uint32_t whole, uint32_t next) {
    const uint32_t len = ctx->buf_len;
    if (whole > 0) {
        ctx->buf_len = whole;
        vela_csi_parser_buffer_process(ctx);
    }
    std::memmove(ctx->rx_buf, ctx->rx_buf + next, len - next);
    ctx->buf_len = len - next;
}

}  // namespace

void process_buffer(vela_csi_parser_ctx* ctx, bool at_end) {
    uint32_t p = 0;
    for (;;) {
        const uint32_t len = ctx->buf_len;
        const uint32_t left = len - p;
        if (left < kVelaHeaderSize) {
            break;
        }
        const uint8_t* at = ctx->rx_buf + p;
        if (plausible_header(at)) {
            const uint32_t total = kVelaHeaderSize + VELA_FIELD(at, data_bytes);
            if (total <= left) {
                p += total;
                continue;
            }
            if (!at_end) {
                break;  // the rest of the record is still to come
            }
        }
        // Garbage from p on: the next record mark after it, if any.
        static constexpr uint32_t kMagic = kVelaRecordMagic;
        const void* found = ::memmem(at + 1, left - 1, &kMagic, sizeof kMagic);
        uint32_t next = 0;
        if (found != nullptr) {
            next = static_cast<uint32_t>(static_cast<const uint8_t*>(found) - ctx->rx_buf);
        } else {
            // Kept: what may still begin a record (the parser, too, stops
            // stepping with less than a header left).
            next = len - std::min(left, kVelaHeaderSize - 1);
        }
        hand_over(ctx, p, next);
        p = 0;
        if (found == nullptr) {
            break;
        }
    }
    if (ctx->buf_len > 0) {
        vela_csi_parser_buffer_process(ctx);
    }
}

ReadResult read_stream(int fd, Collector& collector, uint32_t format_override,
                       const volatile std::sig_atomic_t* stop) {
    ReadResult result;
    if (vela_csi_parser_init(Collector::callback, &collector, format_override) != 0) {
        result.error = -1;
        return result;
    }
    vela_csi_parser_ctx* ctx = nullptr;
    uint8_t* rx_buf = nullptr;
    uint32_t* buf_size = nullptr;
    uint32_t* buf_len = nullptr;
    if (vela_csi_parser_buffer_retrieve(&ctx, &rx_buf, &buf_size, &buf_len) != 0) {
        vela_csi_parser_deinit(Collector::callback);
        result.error = -1;
        return result;
    }
    StreamCounts& counts = collector.counts();
    bool at_end = false;
    for (;;) {
        if (stop != nullptr && *stop != 0) {
            result.stopped = true;
            break;
        }
        const uint32_t room = std::min(*buf_size - *buf_len, kVelaRxChunkSize);
        const ssize_t n = ::read(fd, rx_buf + *buf_len, room);
        if (n < 0 && errno == EINTR) {
            continue;  // a stop request is seen at the top of the loop
        }
        if (n < 0) {
            result.error = errno;
            break;
        }
        if (n == 0) {
            at_end = true;
            break;
        }
        counts.bytes_read += static_cast<uint64_t>(n);
        *buf_len += static_cast<uint32_t>(n);
        process_buffer(ctx, false);
    }
    if (at_end) {
        process_buffer(ctx, true);
    }
    counts.trailing_bytes = *buf_len;
    vela_csi_parser_deinit(Collector::callback);
    return result;
}

}  // namespace csiexport
