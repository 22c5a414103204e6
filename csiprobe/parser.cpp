/*
 * Collects raw driver bytes in one process-wide buffer, finds the complete CSI records in it and
 * passes them on. After init, bytes either come in through append or are written straight into the
 * buffer through the pointers from retrieve and then processed; both ways meet in
 * vela_csi_parser_buffer_process. That function walks the buffer, gives each complete record to
 * vela_csi_parser_packet_process and moves the unfinished tail to the front for the next read. The
 * state has no lock, so calls that use it must not overlap, and deinit frees the buffer that
 * retrieve handed out.
 */
#include "parser.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "record.h"
#include "statistics.h"
#include "util.h"

namespace {

// Process-wide parser state: the context that the receive thread gets a
// view of, and the format override, which stays set for the process.
struct ParserState {
    vela_csi_parser_ctx ctx{};
    uint32_t format_override = 0;
};
ParserState g_parser;

// The header checks sit in a helper, but their messages carry the name of the public function that
// runs them.
constexpr const char* kProcess = "vela_csi_parser_buffer_process";

bool is_aligned(const uint8_t* p) {
    return (reinterpret_cast<uintptr_t>(p) & 0x3) == 0;
}

// Checks the header at p (at least 80 bytes present). Returns 0 for a record
// that can be handled, 1 for one not yet complete, negative for a bad header.
int32_t check_header(const uint8_t* p, uint32_t left) {
    const auto magic = vela_load<uint32_t>(p);
    const uint16_t data_bytes = VELA_FIELD(p, data_bytes);
    if (magic != kVelaRecordMagic) {
        VELA_PRINT_AS(kProcess, "*Warning, skip the invalid magic flag 0x%X, expect 0x%X!\n", magic,
                      kVelaRecordMagic);
        return -1;
    }
    // The header is 80 bytes, so data in multiples of 4 keep back-to-back records on 4-byte
    // boundaries.
    if (data_bytes % 4 != 0) {
        VELA_PRINT_AS(kProcess, "***Error, invalid data length %u, global_id=%d!\n", data_bytes,
                      static_cast<int>(VELA_FIELD(p, global_id)));
        return -2;
    }
    // Tested after the magic and the length, so garbage is rejected at once and not waited for. At
    // this point data_bytes is at most 65532, so a record needs at most 65612 bytes and can always
    // be completed inside the 329280-byte buffer.
    if (left < kVelaHeaderSize + data_bytes) {
        return 1;
    }
    const uint32_t elements = static_cast<uint32_t>(VELA_FIELD(p, sts_streams)) *
                              VELA_FIELD(p, rx_streams) * VELA_FIELD(p, subcarriers);
    if (elements > data_bytes) {
        VELA_PRINT_AS(kProcess, "***Error, invalid data length %u, expect %u!\n", data_bytes,
                      elements);
        return -4;
    }
    return 0;
}

}  // namespace

int32_t vela_csi_parser_init(vela_csi_record_callback callback, void* user_data,
                             uint32_t format_override) {
    vela_util_show_version();
    if (g_parser.ctx.initialised != 0) {
        VELA_PRINT("***Error, already initialized!\n");
        return -1;
    }
    auto* buffer = static_cast<uint8_t*>(std::malloc(kVelaRxBufferSize));
    if (buffer == nullptr) {
        VELA_PRINT("***Error, fail to get Rx buffer!\n");
        g_parser.ctx.initialised = 0;
        return -2;
    }
    g_parser.ctx = vela_csi_parser_ctx{};
    g_parser.ctx.rx_buf = buffer;
    g_parser.ctx.buf_size = kVelaRxBufferSize;
    vela_csi_statistics_reset();
    // Must be set before the registration below, which refuses to work while it is 0.
    g_parser.ctx.initialised = 1;
    if (callback != nullptr && vela_csi_parser_register_callback(callback, user_data) != 0) {
        VELA_PRINT("***Error, register RX callback failed!\n");
        std::free(g_parser.ctx.rx_buf);
        g_parser.ctx = vela_csi_parser_ctx{};
        return -3;
    }
    // Zero leaves an override from an earlier init in force; deinit does not clear it either.
    if (format_override != 0) {
        g_parser.format_override = format_override;
    }
    return 0;
}

// A callback that differs from the registered one, or a failed unregistration, is only logged; the
// buffer is freed and the context cleared all the same.
int32_t vela_csi_parser_deinit(vela_csi_record_callback callback) {
    if (g_parser.ctx.initialised == 0) {
        VELA_PRINT("***Error, not initialized!\n");
        return -1;
    }
    vela_csi_statistics_show(0, kVelaMaxStations);
    if (callback != g_parser.ctx.callback) {
        VELA_PRINT("*Warning: invalid callback pCallback=0x%p!\n",
                   reinterpret_cast<void*>(callback));
    }
    // Has to run before the context is cleared, because it fails once initialised is 0.
    if (vela_csi_parser_unregister_callback() != 0) {
        VELA_PRINT("***Error, unregister RX callback failed!\n");
    }
    if (g_parser.ctx.rx_buf == nullptr) {
        VELA_PRINT("*Warning: invalid RX_buf buffer!\n");
    } else {
        std::free(g_parser.ctx.rx_buf);
    }
    g_parser.ctx = vela_csi_parser_ctx{};
    return 0;
}

int32_t vela_csi_parser_register_callback(vela_csi_record_callback callback, void* user_data) {
    if (g_parser.ctx.initialised == 0) {
        VELA_PRINT("***Error, not initialized!\n");
        return -1;
    }
    // A second callback is refused, not swapped in. Registering null succeeds and leaves the slot
    // open for a later call.
    if (g_parser.ctx.callback != nullptr) {
        VELA_PRINT("***Error, already register, please unregster old callback first\n");
        return -2;
    }
    g_parser.ctx.callback = callback;
    g_parser.ctx.user_data = user_data;
    return 0;
}

int32_t vela_csi_parser_unregister_callback() {
    if (g_parser.ctx.initialised == 0) {
        VELA_PRINT("***Error, not initialized!\n");
        return -1;
    }
    g_parser.ctx.callback = nullptr;
    g_parser.ctx.user_data = nullptr;
    return 0;
}

// rx_buf receives the buffer's address, while buf_size and buf_len receive pointers to the live
// fields, so writing *buf_len moves the parser's own fill mark. Only ctx may be null.
int32_t vela_csi_parser_buffer_retrieve(vela_csi_parser_ctx** ctx, uint8_t** rx_buf,
                                        uint32_t** buf_size, uint32_t** buf_len) {
    if (g_parser.ctx.initialised == 0) {
        VELA_PRINT("***Error, not initialized!\n");
        return -1;
    }
    if (rx_buf == nullptr || buf_size == nullptr || buf_len == nullptr) {
        VELA_PRINT("***Error, invalid parameter, ppRX_Buf=0x%p, \npBuf_size=0x%p, pBuf_len=0x%p!\n",
                   static_cast<void*>(rx_buf), static_cast<void*>(buf_size),
                   static_cast<void*>(buf_len));
        return -2;
    }
    if (ctx != nullptr) {
        *ctx = &g_parser.ctx;
    }
    *rx_buf = g_parser.ctx.rx_buf;
    *buf_size = &g_parser.ctx.buf_size;
    *buf_len = &g_parser.ctx.buf_len;
    return 0;
}

// Copies what fits, processes it and repeats until the input is used up. Each pass makes progress,
// because processing leaves at most one incomplete record, under 65612 bytes, in the buffer. Null
// data count as length 0, and the do-while still runs once, so such a call processes what is
// already buffered. Failures of single records are not reported in the return value.
int32_t vela_csi_parser_buffer_append(const uint8_t* data, uint16_t length) {
    if (g_parser.ctx.initialised == 0) {
        VELA_PRINT("***Error, not initialized!\n");
        return -1;
    }
    uint32_t n = data == nullptr ? 0 : length;
    do {
        const uint32_t count = std::min(g_parser.ctx.buf_size - g_parser.ctx.buf_len, n);
        if (data != nullptr && count > 0) {
            std::memcpy(g_parser.ctx.rx_buf + g_parser.ctx.buf_len, data, count);
            data += count;
        }
        g_parser.ctx.buf_len += count;
        n -= count;
        if (g_parser.ctx.buf_len != 0) {
            vela_csi_parser_buffer_process(&g_parser.ctx);
        }
    } while (n != 0);
    return 0;
}

// The result is the status of the last record or skipped byte handled, so a good record after a
// bad one hides the earlier error. An incomplete record at the end leaves the status unchanged.
int32_t vela_csi_parser_buffer_process(vela_csi_parser_ctx* ctx) {
    if (ctx == nullptr) {
        VELA_PRINT("***Error, invalid pVela_csi_data!\n");
        VELA_PRINT("***Error, ret=%d!\n", -1);
        return -1;
    }
    uint8_t* p = ctx->rx_buf;
    uint32_t left = std::min(ctx->buf_len, ctx->buf_size);
    int32_t status = 0;

    while (left >= kVelaHeaderSize) {
        // Good records keep the alignment, so this happens after bytes were skipped. A record
        // found at offset 83, for example, is moved to the aligned start of the buffer and
        // examined again. At offsets 1 to 3 it is only logged and then handled in place, which
        // works because fields are read by memcpy.
        if (vela_load<uint32_t>(p) == kVelaRecordMagic && !is_aligned(p)) {
            if (p - ctx->rx_buf > 3) {
                VELA_PRINT(
                    "*Warning, not aligment, ptr=0x%p with len=%d, and tryto align to buffer "
                    "header!\n",
                    static_cast<void*>(p), static_cast<int>(left));
                std::memmove(ctx->rx_buf, p, left);
                p = ctx->rx_buf;
                continue;
            }
            VELA_PRINT("***Error, not aligment ptr=0x%p\n", static_cast<void*>(p));
            vela_util_hexdump("unalignment", p, 64);
        }

        const int32_t header = check_header(p, left);
        if (header == 1) {
            break;  // wait for the rest of the record
        }
        status = header;
        if (status < 0) {
            vela_util_hexdump("Broken", p, 16);
            // The length in a bad header cannot be used to jump ahead, so the search for the next
            // magic advances by a single byte.
            ++p;
            --left;
            VELA_PRINT("*Warning, try to detect next one, 0x%X, left_len=%d\n", *p,
                       static_cast<int>(left));
            continue;
        }

        const uint32_t total = kVelaHeaderSize + VELA_FIELD(p, data_bytes);
        status = vela_csi_parser_packet_process(ctx, p, static_cast<int32_t>(total));
        if (status < 0) {
            VELA_PRINT("***Error, process packet fail!\n");
        }
        // A record is consumed even if its handler failed, so it is not delivered twice.
        p += total;
        left -= total;
    }

    // Source and destination can overlap, hence memmove; the next read then continues directly
    // behind the tail.
    if (left != 0 && p != ctx->rx_buf) {
        std::memmove(ctx->rx_buf, p, left);
    }
    ctx->buf_len = left;
    if (status < 0) {
        VELA_PRINT("***Error, ret=%d!\n", status);
    }
    return status;
}

int32_t vela_csi_parser_packet_process(vela_csi_parser_ctx* ctx, uint8_t* record, int32_t length) {
    if (ctx == nullptr) {
        VELA_PRINT("***Error, invalid pVela_csi_data!\n");
        return -1;
    }
    if (record == nullptr) {
        VELA_PRINT("***Error, invalid pkt!\n");
        return -2;
    }
    if (length == 0) {
        VELA_PRINT("***Error, invalid pkt_len!\n");
        return -3;
    }
    // A reference into the receive buffer: the record itself is changed, so the statistics and the
    // callback both see the format chosen here.
    uint8_t& format_type = record[offsetof(vela_csi_record, format_type)];
    if (g_parser.format_override != 0) {
        format_type = static_cast<uint8_t>(g_parser.format_override);
    } else if (format_type == 0) {
        format_type = 1;
    }
    vela_csi_statistics_node_update(record, length);
    if (ctx->callback != nullptr) {
        return ctx->callback(ctx->user_data, record, length);
    }
    // Without a callback the record is printed at a level high enough to include its elements.
    return vela_csi_parser_packet_dump(ctx->user_data, record, length, 255);
}
