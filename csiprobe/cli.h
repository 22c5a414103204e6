// The command line of csiprobe: options, legacy positional arguments and the
// run configuration they produce.
#pragma once

#include <cstddef>
#include <cstdint>

#include "capture_file.h"
#include "cmd.h"

// Front-end lines: "csi_main_retriever-<line>:" then the text, on standard
// output only (not through the engine's print, so not in the run log).
#define CSI_PRINTF(format, ...) \
    std::printf("%s-%d:" format, "csi_main_retriever", __LINE__ __VA_OPT__(, ) __VA_ARGS__)
#define CSI_PREFIX() std::printf("%s-%d:", "csi_main_retriever", __LINE__)
#define CSI_PUTS(text) (std::printf("%s-%d:", "csi_main_retriever", __LINE__), std::puts(text))

struct csi_run_config {
    const char* itf_name = "wlan0";
    const char* sysfs_name = "/sys/wifi_sdio/csi_sdio";
    const char* output_filename = "./csi_dump.bin";
    int32_t period = 33;
    int32_t duration = 30000;
    int32_t quantity = 16;
    uint8_t trigger_mode = 0x02;
    uint8_t method = 1;
    uint16_t mask[4] = {0, 0, 0, 0};
    vela_chanspec_list channels{};
    int32_t dwell = 40;
    uint32_t rx_mode = 1;
    const char* ipv4 = nullptr;
    int32_t port = 9999;
    vela_sta_list stations{};
    bool list_only = false;
    bool daemon = false;
    bool verbose = false;
    std::size_t queue_bytes = CaptureFile::kDefaultQueueBytes;  // -B
};

// The record dump level of every received record.
extern int32_t g_csi_debug_level;

// Fills `config` from the command line. False when -h printed the help or
// --version the version: the run ends there, with status 0.
bool csi_parse_command_line(int argc, char** argv, csi_run_config* config);
void csi_print_usage(const char* program);
