// The data receive channel: records arrive through a sysfs file or as UDP
// datagrams and are read by one receive thread straight into the parser.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "parser.h"

inline constexpr uint16_t kVelaDefaultPort = 9999;

enum vela_rx_mode : uint32_t { kVelaRxSysfs = 1, kVelaRxSocket = 2 };

// Receive thread states.
enum vela_thread_state : int32_t {
    kVelaThreadCreated = 1,
    kVelaThreadRunning = 2,
    kVelaThreadIdle = 3,
    kVelaThreadStopRequested = 4,
    kVelaThreadStopped = 5,
};

struct vela_csi_data_ctx {
    int32_t initialised;
    uint32_t rx_mode;
    int32_t sysfs_fd;
    int32_t socket_fd;
    std::atomic<int32_t> thread_state;
    pthread_t thread;
    bool has_thread;
    vela_csi_record_callback callback;
    void* user_data;
    vela_csi_parser_ctx* parser;
    uint8_t* rx_buf;
    uint32_t* buf_size_ptr;
    uint32_t* buf_len_ptr;
};

int32_t vela_csi_data_sysfs_open(const char* filename);
int32_t vela_csi_data_sysfs_read(int32_t fd, uint8_t* buffer, int32_t length);
int32_t vela_csi_data_sysfs_close(int32_t fd);
int32_t vela_csi_data_socket_open(const char* ipv4, uint16_t port);
int32_t vela_csi_data_socket_read(int32_t fd, uint8_t* buffer, int32_t length);
int32_t vela_csi_data_socket_close(int32_t fd);

int32_t vela_csi_data_init(uint32_t rx_mode, const char* sysfs_name, const char* ipv4,
                           uint16_t port, vela_csi_record_callback callback, void* user_data);
int32_t vela_csi_data_deinit();

// The capture side's count of records it had no room for, shown with the
// end-of-run statistics next to the kernel's drops; null shows none. The
// counter must outlive vela_csi_data_deinit.
void vela_csi_data_set_capture_drops(const std::atomic<uint64_t>* dropped);

// True for loopback and for the addresses of this host's own interfaces.
bool vela_csi_data_is_local_sender(uint32_t ipv4_network_order);
