#include "run.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "capture_file.h"
#include "cli.h"
#include "csi.h"
#include "data.h"
#include "record.h"
#include "util.h"

namespace {

constexpr uint32_t kRequiredBandwidth = 0x04;  // 20 MHz
constexpr uint32_t kPeerQuantity = 16;
// Exit statuses beyond -1 (no capture file) and -2 (engine not started).
constexpr int32_t kStatusNotRestored = -3;  // the engine's shutdown failed

void list_stations(const vela_sta_list& list) {
    CSI_PRINTF("  Associated STA list:(qty=%d)\n", static_cast<int>(list.count));
    for (uint32_t i = 0; i < list.count; ++i) {
        const uint8_t* a = list.addr[i];
        CSI_PRINTF("\t[%d]: %02X:%02X:%02X:%02X:%02X:%02X!\n", static_cast<int>(i), a[0], a[1],
                   a[2], a[3], a[4], a[5]);
    }
}

void wait_as_daemon() {
    for (int waited = 0;; waited += 1000) {
        ::sleep(1);
        CSI_PRINTF("Waiting, now = %d ms...\n", waited);
        std::fflush(stdout);
        if (vela_csi_exit_requested() != 0) {
            break;
        }
    }
    CSI_PUTS("Force exit!");
}

// Starts up to the quantity limit of the listed stations, waits for the
// duration, then stops every listed station. 0 when a capture ran, else
// the last start's failure.
int32_t capture(csi_run_config& config) {
    vela_sta_list& list = config.stations;
    const int32_t limit = std::min<int32_t>(config.quantity, static_cast<int32_t>(list.count));
    CSI_PRINTF(
        "\n*************************************************\n*  There are %d STA, and try to "
        "start %d STA\t*\n* CSI(customer can change this accordingly)     "
        "*\n*************************************************\n",
        static_cast<int>(list.count), limit);

    int32_t started = 0;
    int32_t last_failure = 0;
    for (uint32_t i = 0; i < list.count && started < limit; ++i) {
        const uint8_t* a = list.addr[i];
        CSI_PRINTF(
            "try to start [%d]:%02X:%02X:%02X:%02X:%02X:%02X with mode=0x%X(%d), method=%d!\n",
            static_cast<int>(i), a[0], a[1], a[2], a[3], a[4], a[5], config.trigger_mode,
            config.trigger_mode, config.method);
        if (std::all_of(config.mask, config.mask + 4, [](uint16_t w) { return w == 0; })) {
            config.mask[0] |= 0x100;  // beacons
            CSI_PUTS("try to force capture beacon");
        }
        const int32_t r =
            vela_cmd_csi_start(a, config.trigger_mode, config.method, config.mask, config.period,
                               config.duration, &config.channels, config.dwell);
        if (r < 0) {
            CSI_PRINTF("***fail to start STA, ret=%d\n", r);
            last_failure = r;
        } else {
            ++started;
        }
    }

    if (started > 0) {
        CSI_PUTS("trigger the STA successfully");
        for (int32_t remaining = config.duration; remaining > 0; remaining -= 1000) {
            ::sleep(1);
            CSI_PRINTF("Waiting finish: %d ms left...\n", remaining);
            std::fflush(stdout);
            if (vela_csi_exit_requested() != 0) {
                CSI_PUTS("Force exit!");
                break;
            }
        }
    }
    for (uint32_t i = 0; i < list.count; ++i) {
        const uint8_t* a = list.addr[i];
        CSI_PRINTF("try to Stop [%d]:%02X:%02X:%02X:%02X:%02X:%02X!\n", static_cast<int>(i), a[0],
                   a[1], a[2], a[3], a[4], a[5]);
        vela_cmd_csi_stop(a);
    }
    std::fflush(stdout);
    ::sleep(2);  // records still in flight
    return started > 0 ? 0 : last_failure;
}

}  // namespace

int32_t csi_record_callback(void* user_data, const uint8_t* record, int32_t length) {
    vela_csi_parser_packet_dump(user_data, record, length, g_csi_debug_level);
    static_cast<CaptureFile*>(user_data)->append(record, static_cast<std::size_t>(length));
    return 0;
}

int csi_main_retriever(int argc, char** argv) {
    // A console that goes away (output piped into head) must not end the run
    // with the radio changed and the capture cut: writes to it then fail
    // with EPIPE, which the printing ignores, and the run ends as usual.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);

    csi_run_config config;
    if (!csi_parse_command_line(argc, argv, &config)) {
        return 0;  // the help was asked for
    }

    int32_t status = 0;
    bool engine_started = false;
    vela_util_set_verbose(config.verbose);
    CaptureFile capture_file;
    if (capture_file.open(config.output_filename, config.queue_bytes)) {
        // Shown with the end-of-run statistics.
        vela_csi_data_set_capture_drops(capture_file.dropped());
    }
    if (!capture_file.is_open()) {
        CSI_PUTS("***Error, create file failed for saving result!");
        status = -1;
    } else if (vela_csi_init(config.itf_name, kRequiredBandwidth, kPeerQuantity, config.rx_mode,
                             config.sysfs_name, config.ipv4, static_cast<uint16_t>(config.port),
                             csi_record_callback, &capture_file) < 0) {
        CSI_PUTS("***Error, failed to init the CSI!");
        status = -2;
    } else {
        engine_started = true;
        vela_sta_list& list = config.stations;
        if (config.list_only || list.count == 0) {
            list.count = kVelaMaxPeers;
            status = vela_cmd_assoc_list(&list);
            if (status < 0) {
                list.count = 0;  // nothing valid came back
            }
        }
        if (config.list_only) {
            list_stations(list);
        } else {
            if (config.daemon) {
                status = 0;
                wait_as_daemon();
            } else if (status < 0 || list.count == 0) {
                CSI_PUTS(
                    "\n****************************************\n* Warning, skip since no external "
                    "STA! *\n****************************************");
            } else {
                status = capture(config);
            }
            CSI_PUTS("\n******************* Result *********************");
        }
    }
    std::fflush(stdout);
    if (vela_csi_deinit() < 0 && engine_started && status >= 0) {
        status = kStatusNotRestored;  // a script must see the driver left changed
    }
    // Every queued record is written before the file is closed.
    if (capture_file.close() != 0 && status == 0) {
        status = -1;  // the capture file is incomplete
    }
    vela_csi_data_set_capture_drops(nullptr);
    std::fflush(stdout);
    return status;
}
