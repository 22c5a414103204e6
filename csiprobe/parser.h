// Frames the driver's unframed byte stream into CSI records inside one
// preallocated receive buffer and hands each good record, in place, to the
// statistics and then to the registered record callback.
#pragma once

#include <cstdint>

// Called on the receive thread for every framed record; `record` points into
// the receive buffer and is valid only during the call.
using vela_csi_record_callback = int32_t (*)(void* user_data, const uint8_t* record,
                                             int32_t length);

inline constexpr uint32_t kVelaRxChunkSize = 32928;
inline constexpr uint32_t kVelaRxBufferSize = 10 * kVelaRxChunkSize;  // 329280

struct vela_csi_parser_ctx {
    uint32_t initialised;
    uint8_t* rx_buf;
    uint32_t buf_size;
    uint32_t buf_len;
    vela_csi_record_callback callback;
    void* user_data;
};

int32_t vela_csi_parser_init(vela_csi_record_callback callback, void* user_data,
                             uint32_t format_override);
int32_t vela_csi_parser_deinit(vela_csi_record_callback callback);
int32_t vela_csi_parser_register_callback(vela_csi_record_callback callback, void* user_data);
int32_t vela_csi_parser_unregister_callback();

// Zero-copy access for the receive thread: read into rx_buf + *buf_len (at
// most *buf_size - *buf_len bytes), add the count to *buf_len, then process.
int32_t vela_csi_parser_buffer_retrieve(vela_csi_parser_ctx** ctx, uint8_t** rx_buf,
                                        uint32_t** buf_size, uint32_t** buf_len);
int32_t vela_csi_parser_buffer_append(const uint8_t* data, uint16_t length);
int32_t vela_csi_parser_buffer_process(vela_csi_parser_ctx* ctx);
int32_t vela_csi_parser_packet_process(vela_csi_parser_ctx* ctx, uint8_t* record, int32_t length);
