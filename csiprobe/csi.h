// Engine start and stop on one interface: run log, capability check, radio
// preparation with power save and radio state saved and restored, the
// receive path, and Ctrl-C handling.
#pragma once

#include <atomic>
#include <cstdint>

#include "parser.h"

struct vela_csi_module {
    uint32_t initialised;
    std::atomic<uint32_t> exit_count;  // raised by SIGINT, SIGTERM, SIGHUP; nonzero ends waits
    int32_t saved_pm;                  // -1: nothing to restore
    int32_t saved_up;                  // -1: nothing to restore
};

int32_t vela_csi_init(const char* itf_name, uint32_t bandwidth_mask, uint32_t peer_qty,
                      uint32_t rx_mode, const char* sysfs_name, const char* ipv4, uint16_t port,
                      vela_csi_record_callback callback, void* user_data);
// 0, or the first failing stage: -1 not initialised, -2 the receive path
// (delivery not reset), -3 the device (measurement, power save or radio not
// restored), -4 the run log.
int32_t vela_csi_deinit();
uint32_t vela_csi_exit_requested();
void vela_csi_signal_handler(int signal_number);

int32_t vela_csi_check_capability(const char* itf_name, uint8_t bandwidth_mask, uint32_t peer_qty);
int32_t vela_csi_device_init(const char* itf_name, uint8_t bandwidth_mask, uint32_t peer_qty);
int32_t vela_csi_device_deinit();
