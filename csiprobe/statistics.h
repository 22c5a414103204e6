// Per-station capture counters: records, bytes, error classes, time-stamp
// intervals, plus the missing and duplicated records of the whole stream.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

inline constexpr uint32_t kVelaMaxStations = 16;

// An all-zero address: a free node, an empty list entry.
inline bool vela_mac_is_zero(const uint8_t* mac) {
    return std::all_of(mac, mac + 6, [](uint8_t b) { return b == 0; });
}

struct vela_csi_statistics_node {
    uint8_t mac[6];
    uint8_t index;
    uint8_t used;  // 0 free or stopped, 1 added by a trigger, 2 created from a record
    int32_t mode;
    int32_t period;
    int32_t duration;
    uint64_t app_monitor_start;
    uint64_t app_monitor_end;
    uint64_t tsf_min;
    uint64_t tsf_max;
    uint64_t tsf_last;
    int64_t interval_min;
    int64_t interval_max;
    int64_t interval_sum;
    uint64_t packet_bytes;
    uint32_t packet_qty;
    uint32_t good;
    uint32_t bad;
    uint32_t bad_checksum;
    uint32_t bad_noack;
    uint32_t bad_read;
    uint32_t bad_ps;
    uint32_t bad_generic;
};

struct vela_csi_statistics {
    uint32_t node_count;
    uint32_t last_id;
    uint32_t duplicate;
    uint32_t missing;
    std::array<vela_csi_statistics_node, kVelaMaxStations> nodes;
};

void vela_csi_statistics_reset();
// Returns the node index (0..15), -1 null mac, -2 table full.
int32_t vela_csi_statistics_node_add(const uint8_t* mac, int32_t mode, int32_t period,
                                     int32_t duration);
int32_t vela_csi_statistics_node_del(const uint8_t* mac);
int32_t vela_csi_statistics_node_update(const uint8_t* record, int32_t length);
// Prints the summary of nodes start .. end - 1 (end < start means all).
int32_t vela_csi_statistics_show(uint32_t start, uint32_t end);

// Read-only view for reports and tests.
const vela_csi_statistics& vela_csi_statistics_get();
