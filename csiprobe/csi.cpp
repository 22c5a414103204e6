/*
 * Brings the measurement engine up and down in stages: utility layer, device, receive path, then
 * signal handlers. Init stops at the first stage that fails and takes down the earlier ones;
 * deinit runs every stage, receive path first, and keeps the first failure as its result. One
 * process-wide record, g_csi, carries the saved power-save and radio values from start to stop, so
 * only one run can exist at a time. A signal merely raises a counter in that record, which other
 * code polls through vela_csi_exit_requested().
 */
#include "csi.h"

#include <array>
#include <csignal>
#include <cstring>

#include "cmd.h"
#include "data.h"
#include "util.h"

static_assert(std::atomic<uint32_t>::is_always_lock_free,
              "the signal handler needs a lock-free counter");

namespace {

constexpr const char* kDefaultItf = "wlan0";
constexpr uint32_t kCmdGetPm = 85;
constexpr uint32_t kCmdSetPm = 86;
constexpr uint32_t kCmdGetUp = 162;
constexpr uint32_t kCmdSetUp = 2;
// What ends a run in order, with every record written: Ctrl-C, a request
// to terminate, and the console going away.
constexpr std::array<int, 3> kExitSignals = {SIGINT, SIGTERM, SIGHUP};

// Process-wide engine state: the module record, whether the device was
// prepared (and not yet restored), and the signal handling to give back.
struct CsiState {
    vela_csi_module module{0, {0}, -1, -1};
    bool device_ready = false;
    // Slot i belongs to kExitSignals[i]; init fills the slots and deinit reads them back by the
    // same index.
    std::array<struct sigaction, kExitSignals.size()> previous{};
};
CsiState g_csi;

// One integer serves both directions: a get fills *value, a set sends it. The word carries the
// direction, for example vela_fw_set(86) = 0x800000 | 0x10000 | 0x56 = 0x810056.
int32_t command_int(const char* itf, uint32_t word, const char* name, int32_t* value) {
    uint32_t length = sizeof *value;
    return vela_dhd_cmd(itf, word, name, value, &length);
}

}  // namespace

// Runs in signal context, where printing or locking could deadlock, so it does no more than a
// lock-free add.
void vela_csi_signal_handler(int /*signal_number*/) {
    g_csi.module.exit_count.fetch_add(1);
}

uint32_t vela_csi_exit_requested() {
    return g_csi.module.exit_count.load();
}

// Only the driver's answer at the end decides the result. Failed version or firmware queries, a
// missing bandwidth and too few peers are printed and the check goes on.
int32_t vela_csi_check_capability(const char* itf_name, uint8_t bandwidth_mask, uint32_t peer_qty) {
    char text[256] = {};
    uint32_t length = sizeof text;
    int32_t ret = vela_dhd_cmd(itf_name, vela_fw_get(kVelaCmdFwGetVar), "ver", text, &length);
    // A reply that fills all 256 bytes would leave no terminator for the %s below.
    text[sizeof text - 1] = '\0';
    if (ret < 0) {
        VELA_PRINT("***failed to get FW version, ret=%d\n", ret);
    } else {
        VELA_PRINT("FW Version '%s' \n", text);
        // The capability calls below take no interface argument, so the name is handed over before
        // them, and only once the firmware has answered on it.
        vela_cmd_set_itf_name(itf_name);
    }

    std::memset(text, 0, sizeof text);
    // The length is passed by pointer and may have changed in the first call, so it is set again.
    length = sizeof text;
    ret = vela_dhd_cmd(itf_name, vela_drv_get(kVelaCmdDrvGetVar), "version", text, &length);
    text[sizeof text - 1] = '\0';
    if (ret < 0) {
        VELA_PRINT("***failed to get the DHD driver version, ret=%d\n", ret);
    } else {
        VELA_PRINT("DHD driver Version '%s' \n", text);
    }

    uint8_t capability[5] = {};
    ret = vela_cmd_csi_fw_cap(capability);
    if (ret < 0) {
        VELA_PRINT("***failed to get FW capability, ret=%d\n", ret);
    } else {
        // Every requested bit must be present: 0x3 offered against 0x6 required leaves 0x2, which
        // differs from 0x6 and is reported.
        if ((capability[2] & bandwidth_mask) != bandwidth_mask) {
            VELA_PRINT("***Error, bandwidth not supported, bw=0x%X, reqired=0x%X\n", capability[2],
                       bandwidth_mask);
        } else if (capability[4] < peer_qty) {
            VELA_PRINT(
                "*Warning, upper layer may trigger %d, but bottom layer max_peer=%d is not "
                "fulfilled, however let it go\n",
                static_cast<int>(peer_qty), capability[4]);
        }
        vela_cmd_set_ecsi(capability[0]);
    }

    uint8_t version = 0;
    return vela_cmd_csi_dhd_cap(&version);
}

int32_t vela_csi_device_init(const char* itf_name, uint8_t bandwidth_mask, uint32_t peer_qty) {
    if (itf_name == nullptr || itf_name[0] == '\0') {
        itf_name = kDefaultItf;
        VELA_PRINT("*Warning, adopt default pItf_name='%s'\n", itf_name);
    }
    // With 0 the peer comparison in the capability check could never be true.
    if (peer_qty == 0) {
        peer_qty = 1;
    }
    // Any nonzero result is refused here, not just a negative one. Nothing has been changed yet,
    // so there is nothing to give back.
    if (vela_csi_check_capability(itf_name, bandwidth_mask, peer_qty) != 0) {
        VELA_PRINT("***Error, fail to check driver capability!\n");
        return -2;
    }

    g_csi.module.saved_pm = -1;
    int32_t ret = command_int(itf_name, vela_fw_get(kCmdGetPm), nullptr, &g_csi.module.saved_pm);
    if (ret < 0) {
        VELA_PRINT("***failed to get FW PM state, ret=%d\n", ret);
        // Whatever the failed call left in the variable must not be written back later as a mode.
        g_csi.module.saved_pm = -1;
    }
    int32_t power_save_off = 0;
    ret = command_int(itf_name, vela_fw_set(kCmdSetPm), nullptr, &power_save_off);
    if (ret < 0) {
        VELA_PRINT("***failed to set FW PM state, ret=%d\n", ret);
    }

    g_csi.module.saved_up = -1;
    ret = command_int(itf_name, vela_fw_get(kCmdGetUp), "", &g_csi.module.saved_up);
    if (ret < 0) {
        VELA_PRINT("***failed to get radio up state, ret=%d\n", ret);
        g_csi.module.saved_up = -1;
    }
    if (g_csi.module.saved_up == 1) {
        g_csi.module.saved_up = -1;  // already up: nothing to restore
    } else {
        int32_t up = 1;
        ret = command_int(itf_name, vela_fw_set(kCmdSetUp), "", &up);
        if (ret < 0) {
            VELA_PRINT("***failed to set radio up state, ret=%d\n", ret);
        }
    }
    vela_cmd_csi_stop_all();
    // Must precede the failure branch: vela_csi_device_deinit() returns -1 without restoring
    // anything while this is false.
    g_csi.device_ready = true;
    // By now ret holds the radio result alone. A failed read leads to the write, whose result
    // replaces it, so a negative value means the radio could not be set up; power-save failures do
    // not stop the start.
    if (ret < 0) {
        // The engine will not start: give back the power-save mode taken away above.
        vela_csi_device_deinit();
    }
    return ret;
}

int32_t vela_csi_device_deinit() {
    if (!g_csi.device_ready) {
        VELA_PRINT("***Error, not initialized!\n");
        return -1;
    }
    // Any step that fails leaves the driver changed, so the first failure is
    // the result even when a later step succeeds.
    int32_t failure = vela_cmd_csi_stop_all() < 0 ? -1 : 0;
    int32_t ret = 0;
    if (g_csi.module.saved_pm != -1) {
        ret = command_int(nullptr, vela_fw_set(kCmdSetPm), nullptr, &g_csi.module.saved_pm);
        if (ret < 0) {
            VELA_PRINT("***failed to recover FW PM state, ret=%d\n", ret);
            failure = failure < 0 ? failure : ret;
        } else {
            g_csi.module.saved_pm = -1;
        }
    }
    if (g_csi.module.saved_up != -1) {
        ret = command_int(nullptr, vela_fw_set(kCmdSetUp), "", &g_csi.module.saved_up);
        if (ret < 0) {
            VELA_PRINT("***failed to recover radio up state, ret=%d\n", ret);
            failure = failure < 0 ? failure : ret;
        } else {
            g_csi.module.saved_up = -1;
        }
    }
    // Cleared even after a failed step, so a second call is refused instead of repeating the
    // writes.
    g_csi.device_ready = false;
    return failure < 0 ? failure : ret;
}

int32_t vela_csi_init(const char* itf_name, uint32_t bandwidth_mask, uint32_t peer_qty,
                      uint32_t rx_mode, const char* sysfs_name, const char* ipv4, uint16_t port,
                      vela_csi_record_callback callback, void* user_data) {
    if (g_csi.module.initialised != 0) {
        VELA_PRINT("***Error, already initialized!\n");
        return -1;
    }
    if (vela_csi_util_init(nullptr, nullptr) != 0) {
        VELA_PRINT("***Error, failed to init uitl!\n");
        return -1;
    }
    if (vela_csi_device_init(itf_name, static_cast<uint8_t>(bandwidth_mask), peer_qty) < 0) {
        VELA_PRINT("***Error, failed to init the CSI with pItf_name='%s' and peer_qty=%d!\n",
                   itf_name != nullptr ? itf_name : "", static_cast<int>(peer_qty));
        // No device teardown here: vela_csi_device_init() either failed before changing anything
        // or has already undone its own work.
        vela_csi_util_deinit();
        return -2;
    }
    // Starts the receive thread, and undoes its own steps on failure, so only the two earlier
    // stages are left to take down, latest first.
    const int32_t ret = vela_csi_data_init(rx_mode, sysfs_name, ipv4, port, callback, user_data);
    if (ret < 0) {
        VELA_PRINT("***Error, failed to set RX MODE!\n");
        vela_csi_device_deinit();
        vela_csi_util_deinit();
        return -3;
    }
    // Zeroed before the handlers go in; the other way round, a signal arriving in between would be
    // counted and then wiped.
    g_csi.module.exit_count = 0;
    struct sigaction action {};
    action.sa_handler = vela_csi_signal_handler;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kExitSignals.size(); ++i) {
        ::sigaction(kExitSignals[i], &action, &g_csi.previous[i]);
    }
    g_csi.module.initialised = 1;
    return ret;
}

int32_t vela_csi_deinit() {
    if (g_csi.module.initialised == 0) {
        VELA_PRINT("***Error, not initialized!\n");
        return -1;
    }
    // Nonzero from here on, so a loop polling vela_csi_exit_requested() ends even if no signal
    // came. The handlers are still installed, so Ctrl-C during teardown only raises the count. It
    // stays nonzero until the next init.
    g_csi.module.exit_count = 255;
    // Every stage runs; the first that fails gives the result, so that a
    // driver left changed is not reported as a clean stop.
    int32_t ret = 0;
    // Goes first because it joins the receive thread, which must be gone before the device and
    // utility layer are taken down.
    if (vela_csi_data_deinit() < 0) {
        VELA_PRINT("***Error, failed to deinit the data module!\n");
        ret = -2;
    }
    if (vela_csi_device_deinit() < 0) {
        VELA_PRINT("***Error, failed to deinit the device!\n");
        // If the receive path gave -2 and the device fails too, -2 stays; -3 is returned only when
        // the device is the first to fail.
        ret = ret < 0 ? ret : -3;
    }
    if (vela_csi_util_deinit() < 0) {
        VELA_PRINT("***Error, failed to deinit the device!\n");
        ret = ret < 0 ? ret : -4;
    }
    // The signals end the process again once the engine is down.
    for (std::size_t i = 0; i < kExitSignals.size(); ++i) {
        ::sigaction(kExitSignals[i], &g_csi.previous[i], nullptr);
    }
    g_csi.module.initialised = 0;
    return ret;
}
