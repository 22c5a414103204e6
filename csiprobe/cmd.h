// The driver command channel: driver and firmware commands through the Wi-Fi
// driver's private network-device ioctl, in their extended and legacy forms.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kVelaDhdIoctl = 0x89F0;  // first private device ioctl
inline constexpr uint32_t kVelaMagicFirmware = 0x14E46C77;
inline constexpr uint32_t kVelaMagicDriver = 0x00444944;
inline constexpr std::size_t kVelaCmdBufferSize = 512;
inline constexpr uint32_t kVelaMaxPeers = 16;

// Command numbers of the named variables: read and written by name, in the
// firmware and in the driver.
inline constexpr uint32_t kVelaCmdFwGetVar = 262;
inline constexpr uint32_t kVelaCmdFwSetVar = 263;
inline constexpr uint32_t kVelaCmdDrvGetVar = 2;
inline constexpr uint32_t kVelaCmdDrvSetVar = 3;

// Command word: bits 0..15 number, bit 16 set, bit 23 firmware.
inline constexpr uint32_t kVelaCmdSet = 1u << 16;
inline constexpr uint32_t kVelaCmdFirmware = 1u << 23;
constexpr uint32_t vela_fw_get(uint32_t n) {
    return kVelaCmdFirmware | n;
}
constexpr uint32_t vela_fw_set(uint32_t n) {
    return kVelaCmdFirmware | kVelaCmdSet | n;
}
constexpr uint32_t vela_drv_get(uint32_t n) {
    return n;
}
constexpr uint32_t vela_drv_set(uint32_t n) {
    return kVelaCmdSet | n;
}

// The request block handed to the driver, by address, inside the interface
// request.
struct vela_dhd_ioctl_req {
    uint32_t cmd;
    uint32_t pad0;
    uint64_t buf;
    uint32_t len;
    uint32_t set;
    uint32_t used;
    uint32_t needed;
    uint32_t driver;
    uint32_t pad1;
};
static_assert(offsetof(vela_dhd_ioctl_req, cmd) == 0);
static_assert(offsetof(vela_dhd_ioctl_req, buf) == 8);
static_assert(offsetof(vela_dhd_ioctl_req, len) == 16);
static_assert(offsetof(vela_dhd_ioctl_req, set) == 20);
static_assert(offsetof(vela_dhd_ioctl_req, used) == 24);
static_assert(offsetof(vela_dhd_ioctl_req, needed) == 28);
static_assert(offsetof(vela_dhd_ioctl_req, driver) == 32);
static_assert(sizeof(vela_dhd_ioctl_req) == 40);

// Associated stations: the caller puts the capacity into count.
struct vela_sta_list {
    uint32_t count;
    uint8_t addr[kVelaMaxPeers][6];
};
static_assert(sizeof(vela_sta_list) == 4 + 6 * kVelaMaxPeers);

// One entry of the list of stations under measurement.
struct __attribute__((packed)) vela_csi_trigger_entry {
    uint8_t addr[6];
    uint8_t trigger_mode;
    uint8_t method;
    uint16_t mask[4];
    uint32_t period;
    uint32_t reserved0;
    uint16_t reserved1;
    uint16_t reserved2;
};
static_assert(offsetof(vela_csi_trigger_entry, trigger_mode) == 6);
static_assert(offsetof(vela_csi_trigger_entry, method) == 7);
static_assert(offsetof(vela_csi_trigger_entry, mask) == 8);
static_assert(offsetof(vela_csi_trigger_entry, period) == 16);
static_assert(offsetof(vela_csi_trigger_entry, reserved0) == 20);
static_assert(offsetof(vela_csi_trigger_entry, reserved1) == 24);
static_assert(offsetof(vela_csi_trigger_entry, reserved2) == 26);
static_assert(sizeof(vela_csi_trigger_entry) == 28);

inline constexpr uint32_t kVelaMaxChanspecs = 256;
struct vela_chanspec_list {
    uint32_t count;
    uint16_t chanspec[kVelaMaxChanspecs];
};

int32_t _vela_dhd_ioctl(const char* itf_name, vela_dhd_ioctl_req* req);
int32_t vela_dhd_cmd(const char* itf_name, uint32_t cmd_word, const char* name, void* payload,
                     uint32_t* length);

void vela_cmd_set_itf_name(const char* itf_name);
const char* vela_cmd_get_itf_name();
void vela_cmd_set_ecsi(uint8_t capability0);
int32_t vela_cmd_get_ecsi();

int32_t vela_cmd_config_data_mode(uint32_t mode, const char* ipv4, uint16_t port);
int32_t vela_cmd_assoc_list(vela_sta_list* list);
int32_t vela_cmd_csi_dhd_cap(uint8_t* version);
int32_t vela_cmd_csi_fw_cap(uint8_t* capability);
// `list` starts with a 32-bit capacity, followed by room for that many entries.
int32_t vela_cmd_csi_trigger_list(void* list);
int32_t vela_cmd_csi_sta_set(const char* itf_name, const uint8_t* addr, uint8_t trigger_mode,
                             uint8_t method, const uint16_t* mask, int32_t period, int32_t duration,
                             const vela_chanspec_list* channels, int32_t dwell);
int32_t vela_cmd_csi_trigger(const uint8_t* addr, uint8_t trigger_mode, uint32_t method,
                             const uint16_t* mask, int32_t period, int32_t duration,
                             const vela_chanspec_list* channels, int32_t dwell);
int32_t vela_cmd_csi_start(const uint8_t* addr, uint8_t trigger_mode, uint32_t method,
                           const uint16_t* mask, int32_t period, int32_t duration,
                           const vela_chanspec_list* channels, int32_t dwell);
int32_t vela_cmd_csi_stop(const uint8_t* addr);
int32_t vela_cmd_csi_stop_all();
