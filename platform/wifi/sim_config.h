// Configuration of the simulated Wi-Fi driver, read once from the
// environment (WIFI_SIM_* variables, see README.md).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wifi_sim {

using Mac = std::array<uint8_t, 6>;

// How the radio reacts to being brought up.
enum class RadioBehaviour {
    normal,  // follows the radio up command
    refuse,  // stays down; raising it fails with the chosen errno
    ignore,  // stays down; raising it answers success
};

// One injected command failure: KEY[:NTH][:ERRNO].
struct FailRule {
    std::string key;    // iovar name, or "fw.N" / "drv.N"
    uint32_t nth = 0;   // 0 = every matching call, else only the NTH (from 1)
    int error = 5;      // EIO
    uint32_t seen = 0;  // matching calls so far
};

// Deterministic faults on emitted records: each acts on every Nth record
// (by global_id); 0 = off.
struct RecordFaults {
    uint32_t drop = 0;
    uint32_t duplicate = 0;
    uint32_t corrupt = 0;
    uint32_t garbage = 0;
};

struct Config {
    std::vector<std::string> interfaces{"wlan0"};  // "*" = any name
    std::vector<Mac> stations;                     // associated stations
    bool legacy_only = false;
    bool radio_up = true;
    RadioBehaviour radio = RadioBehaviour::normal;
    int radio_refuse_error = 5;
    int32_t power_save = 2;
    uint8_t bandwidth = 0x1C;
    uint8_t max_peer = 16;
    uint8_t csi_version = 1;
    std::string fw_version = "wifi-sim firmware 10.2.7 (sim) CSI";
    std::string drv_version = "wifi-sim driver 2.1.0";
    std::vector<FailRule> failures;
    RecordFaults faults;
    uint8_t format = 1;  // 0: format 1 labelled 0
    uint8_t n_sts = 2, n_rx = 2;
    uint16_t n_sc = 64;
    uint32_t max_records = 0;  // 0 = unlimited
    uint32_t passive_period_ms = 100;
    Mac bss{{0x02, 0x00, 0x00, 0x00, 0x00, 0x01}};
    std::vector<std::string> sysfs_paths;  // files that exist
    std::size_t sysfs_backlog = 256 * 1024;
    std::string sysfs_feed;  // the entry records go to; empty: every entry
    std::string log_path;
    std::string state_path;
    std::string sent_path;  // every record delivered, appended as sent
};

// The eight sysfs entries a driver may expose its CSI stream under.
inline constexpr std::array<std::string_view, 8> kSysfsCandidates{
    "/sys/wifi_pcie/csi",      "/sys/wifi_sdio/csi",
    "/sys/wifi_pcie/csi_pcie", "/sys/wifi_sdio/csi_sdio",
    "/sys/wifi/csi_sdio",      "/sys/wifi/csi_pcie",
    "/sys/wifi/csi",           "/sys/csi"};

// Parsed once on first use; malformed values are reported on standard
// error and replaced by their defaults.
const Config& config();
Config parse_config(const char* (*lookup)(const char*));

std::optional<Mac> parse_mac(std::string_view text);
std::string format_mac(const Mac& mac);

}  // namespace wifi_sim
