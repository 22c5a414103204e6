/*
 * Sends the CSI commands to the wireless driver and its firmware through one private ioctl on a
 * network interface. The public calls build a payload, vela_dhd_cmd puts the lower-cased variable
 * name in front of it and copies replies back, and _vela_dhd_ioctl makes the system call. The
 * interface name and the extended-command flag are process-wide and choose the target, the
 * variable names and the block layouts, so they should be set before stations are started, listed
 * or stopped. Failures come back as negative numbers, with a message, and each layer may replace
 * the code of the one below.
 */
#include "cmd.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "statistics.h"
#include "util.h"

// This is the size on 64-bit Linux; a 32-bit build, where the union inside is smaller, stops here.
static_assert(sizeof(struct ifreq) == 40, "the interface request is 40 bytes");

namespace {

// Process-wide command state.
struct CmdState {
    // Used whenever a caller passes no interface. It holds up to 63 characters, but the ioctl
    // request takes only the first 15.
    std::array<char, 64> itf_name{"wlan0"};
    int32_t ecsi = 0;  // above 0: extended commands
    // Scratch space for vela_cmd_csi_sta_set, shared by every call and not locked, so those calls
    // must not overlap. It has to hold the extended block of 26 bytes plus 2 bytes per channel.
    std::array<uint8_t, 1024> sta_buf{};
};
CmdState g_cmd;

constexpr uint32_t kCmdAssocList = 159;
constexpr std::size_t kEntryLegacy = 20;
constexpr std::size_t kEntry = sizeof(vela_csi_trigger_entry);
// The shortest dwell sent to the firmware; smaller values, negative ones included, are raised to
// it.
constexpr uint32_t kMinDwell = 40;

// The block that tells the driver where to deliver records.
struct __attribute__((packed)) DataModeBlock {
    uint32_t mode;  // 0 off, 1 sysfs file, 2 UDP socket
    uint8_t one;
    uint8_t header_version;
    uint16_t port;  // host byte order
    uint32_t ipv4;  // network byte order, 0 = none given
    uint32_t zero;
};
// The block is sent as raw bytes, so its offsets are part of the interface with the driver; the
// assertions stop the build if an edit moves a field.
static_assert(offsetof(DataModeBlock, mode) == 0);
static_assert(offsetof(DataModeBlock, one) == 4);
static_assert(offsetof(DataModeBlock, header_version) == 5);
static_assert(offsetof(DataModeBlock, port) == 6);
static_assert(offsetof(DataModeBlock, ipv4) == 8);
static_assert(offsetof(DataModeBlock, zero) == 12);
static_assert(sizeof(DataModeBlock) == 16);

// Start block, extended form ("ecsi_add"); n chanspecs follow it.
struct __attribute__((packed)) ExtendedStartBlock {
    // Packing matters at the end: without it the size would be rounded up to 28, and the
    // chanspecs, which must follow at byte 26, would start two bytes late.
    uint8_t addr[6];
    uint8_t trigger_mode;
    uint8_t method;
    uint16_t mask[4];
    uint32_t period;
    uint32_t dwell;
    uint16_t channel_count;
};
static_assert(offsetof(ExtendedStartBlock, trigger_mode) == 6);
static_assert(offsetof(ExtendedStartBlock, method) == 7);
static_assert(offsetof(ExtendedStartBlock, mask) == 8);
static_assert(offsetof(ExtendedStartBlock, period) == 16);
static_assert(offsetof(ExtendedStartBlock, dwell) == 20);
static_assert(offsetof(ExtendedStartBlock, channel_count) == 24);
static_assert(sizeof(ExtendedStartBlock) == 26);

// Start block, legacy form ("csi", "csi_trig").
struct __attribute__((packed)) LegacyStartBlock {
    // This form has no room for the trigger mode, frame mask, channels or dwell; with legacy
    // commands those arguments are not sent. The duration, in turn, is carried only here.
    uint8_t addr[6];
    uint16_t zero;
    uint32_t four;
    uint32_t period;
    uint32_t method;
    uint32_t duration;
};
static_assert(offsetof(LegacyStartBlock, zero) == 6);
static_assert(offsetof(LegacyStartBlock, four) == 8);
static_assert(offsetof(LegacyStartBlock, period) == 12);
static_assert(offsetof(LegacyStartBlock, method) == 16);
static_assert(offsetof(LegacyStartBlock, duration) == 20);
static_assert(sizeof(LegacyStartBlock) == 24);

void put32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}

// Reads a firmware variable on the configured interface. length holds the room in payload on entry
// and the number of bytes copied back on success.
int32_t get_var(const char* name, void* payload, uint32_t* length) {
    return vela_dhd_cmd(nullptr, vela_fw_get(kVelaCmdFwGetVar), name, payload, length);
}

// Fills the station buffer (the address is already at its start) with a
// start block; returns its length.
uint32_t build_start_block(uint8_t* b, uint8_t mode, uint8_t method, const uint16_t* mask,
                           int32_t period, int32_t duration, const vela_chanspec_list* channels,
                           int32_t dwell, const char** name) {
    if (g_cmd.ecsi > 0) {
        ExtendedStartBlock block{};
        // The address is taken out of b before the finished block is copied over the same bytes.
        std::memcpy(block.addr, b, sizeof block.addr);
        block.trigger_mode = mode;
        block.method = method;
        for (std::size_t w = 0; w < 4; ++w) {
            block.mask[w] = mask != nullptr ? mask[w] : 0;
        }
        block.period = static_cast<uint32_t>(period);
        // Compared as signed numbers, so that a negative dwell becomes 40 instead of a huge
        // unsigned value.
        block.dwell =
            dwell < static_cast<int32_t>(kMinDwell) ? kMinDwell : static_cast<uint32_t>(dwell);
        // No list counts as zero channels. The count is capped before it is stored, so the field
        // and the number of chanspecs copied agree.
        const uint32_t n = channels != nullptr ? std::min(channels->count, kVelaMaxChanspecs) : 0;
        block.channel_count = static_cast<uint16_t>(n);
        std::memcpy(b, &block, sizeof block);
        if (n > 0) {
            // Each chanspec takes 2 bytes: three of them fill bytes 26 to 31, for a length of 32.
            std::memcpy(b + sizeof block, channels->chanspec, 2 * std::size_t{n});
        }
        *name = "ecsi_add";
        return static_cast<uint32_t>(sizeof block + 2 * n);
    }
    LegacyStartBlock block{};
    std::memcpy(block.addr, b, sizeof block.addr);
    block.four = 4;
    // A period of 0 selects csi_trig below. It gets this far only for modes whose low four bits
    // are zero, such as 0x20; vela_cmd_csi_sta_set refuses it for the others.
    block.period = static_cast<uint32_t>(period);
    block.method = method;
    block.duration = static_cast<uint32_t>(duration);
    std::memcpy(b, &block, sizeof block);
    *name = period != 0 ? "csi" : "csi_trig";
    return sizeof block;
}

// Legacy list entries are 20 bytes; widen them in place to 28, last first,
// so that no entry is overwritten before it is read.
void widen_legacy_list(uint8_t* entries, uint32_t count) {
    // Counts down from count - 1 to 0 and does nothing for an empty list. With two entries, bytes
    // 20 to 39 first move to 28 to 55, then bytes 0 to 19 are widened to 0 to 27. The buffer must
    // have room for 28 bytes per entry.
    for (uint32_t i = count; i-- > 0;) {
        // An entry's old and new places can overlap, so it is read out completely before anything
        // is written.
        uint8_t legacy[kEntryLegacy];
        std::memcpy(legacy, entries + kEntryLegacy * i, kEntryLegacy);
        vela_csi_trigger_entry e{};
        std::memcpy(e.addr, legacy, 6);
        e.trigger_mode = 2;
        // Bytes 12 and 16 are also where LegacyStartBlock keeps period and method. The trigger
        // mode is not taken from the entry but set to 2, the active mode.
        e.method = legacy[16];
        std::memcpy(&e.period, legacy + 12, 4);
        e.reserved1 = 1;
        std::memcpy(entries + kEntry * i, &e, kEntry);
    }
}

}  // namespace

// Returns -1 for a null argument, -2 without a socket, -3 when the ioctl fails, and otherwise what
// the ioctl returned. The request and the buffer it points to must stay alive during the call.
int32_t _vela_dhd_ioctl(const char* itf_name, vela_dhd_ioctl_req* req) {
    if (itf_name == nullptr || req == nullptr) {
        VELA_PRINT("***Error, invalid parameters!\n");
        return -1;
    }
    struct ifreq ifr {};
    std::strncpy(ifr.ifr_name, itf_name, IFNAMSIZ - 1);  // cut to 15, zero-terminated
    ifr.ifr_data = reinterpret_cast<char*>(req);

    // The socket only gives the ioctl something to act on; nothing is sent over it, and it is
    // closed again on each call.
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        const int e = errno;
        VELA_PRINT("***Error, create socket fail, errno=%d(%s)\n", e, std::strerror(e));
        return -2;
    }
    const int ret = ::ioctl(s, kVelaDhdIoctl, &ifr);
    // Saved before close, which may change errno.
    const int e = errno;
    ::close(s);
    if (ret < 0) {
        VELA_PRINT("*Warning, IOCTL fail, ret=%d, errno=%d(%s)\n", ret, e, std::strerror(e));
        return -3;
    }
    return ret;
}

// For a get, *length is the room in payload on entry and the bytes copied on return; for a set,
// payload and *length stay unchanged. A null or empty itf_name selects the configured interface,
// and a null name sends the payload alone.
int32_t vela_dhd_cmd(const char* itf_name, uint32_t cmd_word, const char* name, void* payload,
                     uint32_t* length) {
    if (payload == nullptr || length == nullptr || *length == 0) {
        VELA_PRINT("***Error, invalid parameters!\n");
        return -1;
    }
    if (itf_name == nullptr || itf_name[0] == '\0') {
        itf_name = g_cmd.itf_name.data();
        if (itf_name[0] == '\0') {
            VELA_PRINT("*Error, can't get valid pItf_name\n");
            return -2;
        }
    }
    const std::size_t name_len = name != nullptr ? std::strlen(name) + 1 : 0;
    // The name counts with its terminator, and one more byte is kept spare: "csi_config" with a
    // 16-byte block needs 11 + 16 + 1 = 28 bytes of buffer, of which 27 are announced in req.len.
    if (static_cast<std::size_t>(*length) + name_len + 1 > kVelaCmdBufferSize) {
        VELA_PRINT("***Error, write buffer not enough!\n");
        return -3;
    }
    std::array<uint8_t, kVelaCmdBufferSize> buffer{};
    // Writing the condition as i + 1 < name_len avoids an unsigned wrap when there is no name, and
    // leaves the terminator to the zeroed buffer.
    for (std::size_t i = 0; i + 1 < name_len; ++i) {
        const char c = name[i];
        buffer[i] = static_cast<uint8_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    std::memcpy(buffer.data() + name_len, payload, *length);

    const bool set = (cmd_word & kVelaCmdSet) != 0;
    vela_dhd_ioctl_req req{};
    // Only the low 16 bits of the command word go out as the number; the set and firmware flags
    // travel in fields of their own.
    req.cmd = cmd_word & 0xFFFF;
    req.buf = reinterpret_cast<uintptr_t>(buffer.data());
    req.len = static_cast<uint32_t>(name_len + *length);
    req.set = set ? 1 : 0;
    req.driver = (cmd_word & kVelaCmdFirmware) != 0 ? kVelaMagicFirmware : kVelaMagicDriver;

    const int32_t ret = _vela_dhd_ioctl(itf_name, &req);
    if (ret < 0) {
        VELA_PRINT("*Warning, %s cmd=%s fail, ret=%d\n", set ? "set" : "get",
                   name != nullptr ? name : "", ret);
        return ret;
    }
    if (!set) {
        // The reply is read from the start of the buffer, where the name was, not from behind it.
        // Taking the smaller length keeps the copy inside the caller's payload even if req.len
        // still includes the name.
        const uint32_t n = std::min(*length, req.len);
        std::memcpy(payload, buffer.data(), n);
        *length = n;
    }
    return ret;
}

void vela_cmd_set_itf_name(const char* itf_name) {
    if (itf_name != nullptr) {
        std::strncpy(g_cmd.itf_name.data(), itf_name, g_cmd.itf_name.size() - 1);
        g_cmd.itf_name.back() = '\0';
    }
}

const char* vela_cmd_get_itf_name() {
    return g_cmd.itf_name.data();
}

void vela_cmd_set_ecsi(uint8_t capability0) {
    // Any nonzero value becomes 1; zero selects the legacy commands and layouts.
    g_cmd.ecsi = capability0 != 0 ? 1 : 0;
}

int32_t vela_cmd_get_ecsi() {
    return g_cmd.ecsi;
}

int32_t vela_cmd_config_data_mode(uint32_t mode, const char* ipv4, uint16_t port) {
    DataModeBlock block{};
    block.mode = mode;
    block.one = 1;
    block.header_version = 2;
    block.port = port;
    if (ipv4 != nullptr && ipv4[0] != '\0') {
        in_addr address{};
        // inet_pton already yields network byte order, so the address needs no conversion, while
        // the port stays in host order. Text that does not parse leaves the address 0, and the
        // block is sent all the same.
        if (::inet_pton(AF_INET, ipv4, &address) == 1) {
            block.ipv4 = address.s_addr;
        } else {
            VELA_PRINT("*Warning, invalid listener address '%s', none sent\n", ipv4);
        }
    }
    uint32_t length = sizeof block;
    const int32_t ret =
        vela_dhd_cmd(nullptr, vela_drv_set(kVelaCmdDrvSetVar), "csi_config", &block, &length);
    if (ret < 0) {
        VELA_PRINT("***failed to set access, mode=%d, data_header_version=%d, ret=%d\n",
                   static_cast<int>(mode), 2, ret);
    }
    return ret;
}

// list->count is the capacity on entry and the number of usable addresses on success. A caller
// that leaves it at 0 therefore gets an empty list.
int32_t vela_cmd_assoc_list(vela_sta_list* list) {
    if (list == nullptr) {
        VELA_PRINT("***Error, invalid parameter!\n");
        return -1;
    }
    const uint32_t capacity = std::min(list->count, kVelaMaxPeers);
    list->count = capacity;
    // A 4-byte count and 6 bytes per address: a capacity of 10 asks for 64 bytes.
    uint32_t length = 6 * capacity + 4;
    const int32_t ret = vela_dhd_cmd(nullptr, vela_fw_get(kCmdAssocList), nullptr, list, &length);
    if (ret < 0) {
        VELA_PRINT("***failed to get assoc list, ret=%d\n", ret);
        return -2;
    }
    // Only what fits the capacity, and what came back, is read.
    const uint32_t returned = length >= 4 ? (length - 4) / 6 : 0;
    // The reply has overwritten list->count by now, which is why the capacity was kept in a local
    // variable.
    if (list->count > capacity) {
        VELA_PRINT("*Warning, driver reports %u stations, only the first %u are used\n",
                   list->count, capacity);
    }
    list->count = std::min({list->count, capacity, returned});
    return ret;
}

// A driver that does not answer the query is reported as version 0 with a result of 0; only a null
// pointer gives a negative result.
int32_t vela_cmd_csi_dhd_cap(uint8_t* version) {
    if (version == nullptr) {
        VELA_PRINT("Invalid parameter, pCap=0x%p\n", static_cast<void*>(version));
        return -1;
    }
    uint32_t length = 1;
    if (vela_dhd_cmd(nullptr, vela_drv_get(kVelaCmdDrvGetVar), "csi_version", version, &length) <
        0) {
        *version = 0;
    }
    return 0;
}

// capability must have room for 5 bytes. The extended query comes first; if it fails, the 3-byte
// legacy answer is converted to the same 5-byte form.
int32_t vela_cmd_csi_fw_cap(uint8_t* capability) {
    if (capability == nullptr) {
        VELA_PRINT("Invalid parameter, pCap=0x%p\n", static_cast<void*>(capability));
        return -1;
    }
    uint32_t length = 5;
    int32_t ret = get_var("ecsi_cap", capability, &length);
    if (ret >= 0) {
        return ret;
    }
    VELA_PRINT("try to get the legacy capability...\n");
    uint8_t legacy[3] = {};
    length = sizeof legacy;
    ret = get_var("csi_cap", legacy, &length);
    if (ret < 0) {
        VELA_PRINT("***failed to get capability, ret=%d\n", ret);
        return -2;
    }
    // The leading 0 is what tells the two apart: given to vela_cmd_set_ecsi, it selects the legacy
    // commands. The first legacy byte is not passed on.
    const uint8_t converted[5] = {0, 3, 4, legacy[1], legacy[2]};
    std::memcpy(capability, converted, sizeof converted);
    return ret;
}

// The list begins with a 32-bit count, the capacity on entry and the number of entries on success.
// Entries follow at byte 4 in the 28-byte form whichever command supplied them, so the caller
// needs 4 + 28 * capacity bytes.
int32_t vela_cmd_csi_trigger_list(void* list) {
    if (list == nullptr) {
        VELA_PRINT("***Error, invalid parameter!\n");
        return -1;
    }
    auto* bytes = static_cast<uint8_t*>(list);
    uint32_t capacity = 0;
    std::memcpy(&capacity, bytes, 4);
    const bool extended = g_cmd.ecsi > 0;
    // Sized for 28-byte entries even in legacy mode, matching the room that widening needs.
    uint32_t length = static_cast<uint32_t>(kEntry * capacity + 4);
    const int32_t ret = get_var(extended ? "ecsi_list" : "csi_list", list, &length);
    if (ret < 0) {
        VELA_PRINT("***failed to get capability, ret=%d\n", ret);
        return -2;
    }
    uint32_t count = 0;
    std::memcpy(&count, bytes, 4);
    const std::size_t entry = extended ? kEntry : kEntryLegacy;
    const auto returned = static_cast<uint32_t>(length >= 4 ? (length - 4) / entry : 0);
    // Limited by the reported count, the caller's capacity and the bytes that came back. In legacy
    // mode 44 returned bytes hold two entries, whatever the count says.
    count = std::min({count, capacity, returned});
    std::memcpy(bytes, &count, 4);
    if (!extended) {
        widen_legacy_list(bytes + 4, count);
    }
    return ret;
}

int32_t vela_cmd_csi_sta_set(const char* itf_name, const uint8_t* addr, uint8_t trigger_mode,
                             uint8_t method, const uint16_t* mask, int32_t period, int32_t duration,
                             const vela_chanspec_list* channels, int32_t dwell) {
    if (itf_name == nullptr || addr == nullptr) {
        VELA_PRINT("***Error, invalid parameters!\n");
        return -1;
    }
    // The low four bits mark active triggering: mode 0x02 with period 0 or 1 is refused, while
    // 0x20 and the removal mode 0 pass.
    if ((trigger_mode & 0x0F) != 0 && (period == 0 || period == 1)) {
        VELA_PRINT("***Error, invalid period=%d for active CSI trigger!\n", period);
        return -2;
    }
    uint8_t* b = g_cmd.sta_buf.data();
    // Clears what an earlier call left behind.
    g_cmd.sta_buf.fill(0);
    std::memcpy(b, addr, 6);
    const char* name = nullptr;
    // A removal sends the address alone; a start replaces this with the length of its block.
    uint32_t length = 6;
    if (trigger_mode != 0) {
        VELA_PRINT(
            "try to set periodic csi for %02X:%02X:%02X:%02X:%02X:%02X with trigger_mode=%d, "
            "method=%d, mask=0x%p, period=%d, duration=%d\n",
            addr[0], addr[1], addr[2], addr[3], addr[4], addr[5], trigger_mode, method,
            static_cast<const void*>(mask), period, duration);
        length = build_start_block(b, trigger_mode, method, mask, period, duration, channels, dwell,
                                   &name);
        // The statistics entry is added, or removed in the other branch, before the command is
        // sent and whatever its result.
        vela_csi_statistics_node_add(addr, trigger_mode, period, duration);
    } else {
        name = g_cmd.ecsi > 0 ? "ecsi_del" : "csi_del";
        VELA_PRINT("try to remove csi for %02X:%02X:%02X:%02X:%02X:%02X\n", addr[0], addr[1],
                   addr[2], addr[3], addr[4], addr[5]);
        vela_csi_statistics_node_del(addr);
    }
    const int32_t ret = vela_dhd_cmd(itf_name, vela_fw_set(kVelaCmdFwSetVar), name, b, &length);
    if (ret < 0) {
        VELA_PRINT(
            "*failed to execute %s for %02X:%02X:%02X:%02X:%02X:%02X with with trigger_mode=%d, "
            "active_method=%d, trigger_mask=0x%p, period=%d, duration=%d, pCH_list=0x%p, ret=%d\n",
            name, addr[0], addr[1], addr[2], addr[3], addr[4], addr[5], trigger_mode, method,
            static_cast<const void*>(mask), period, duration, static_cast<const void*>(channels),
            ret);
    }
    return ret;
}

// Runs vela_cmd_csi_sta_set on the configured interface and turns each of its failures into -2;
// the specific code appears only in the message.
int32_t vela_cmd_csi_trigger(const uint8_t* addr, uint8_t trigger_mode, uint32_t method,
                             const uint16_t* mask, int32_t period, int32_t duration,
                             const vela_chanspec_list* channels, int32_t dwell) {
    if (addr == nullptr) {
        VELA_PRINT("***Error, invalid parameter!\n");
        return -1;
    }
    const int32_t ret =
        vela_cmd_csi_sta_set(g_cmd.itf_name.data(), addr, trigger_mode,
                             static_cast<uint8_t>(method), mask, period, duration, channels, dwell);
    if (ret < 0) {
        VELA_PRINT(
            "***Error, failed to tirgger CSI for %02X:%02X:%02X:%02X:%02X:%02X with "
            "trigger_mode=%d, active_method=%d, trigger_mask=0x%p, period=%d, duration=%d, "
            "pCH_list=0x%p, ret=%d\n",
            addr[0], addr[1], addr[2], addr[3], addr[4], addr[5], trigger_mode,
            static_cast<int>(method), static_cast<const void*>(mask), period, duration,
            static_cast<const void*>(channels), ret);
        return -2;
    }
    return ret;
}

int32_t vela_cmd_csi_start(const uint8_t* addr, uint8_t trigger_mode, uint32_t method,
                           const uint16_t* mask, int32_t period, int32_t duration,
                           const vela_chanspec_list* channels, int32_t dwell) {
    return vela_cmd_csi_trigger(addr, trigger_mode, method, mask, period, duration, channels,
                                dwell);
}

int32_t vela_cmd_csi_stop(const uint8_t* addr) {
    // Mode 0 selects the removal branch, which skips the period check and sends none of the
    // remaining arguments.
    return vela_cmd_csi_trigger(addr, 0, 0, nullptr, static_cast<int32_t>(0xFFFFFFFF), 0, nullptr,
                                0);
}

int32_t vela_cmd_csi_stop_all() {
    // 17 entries of 28 bytes and the count take 480 bytes, which fits the 512-byte buffer; a
    // larger capacity needs a larger buffer.
    constexpr uint32_t kCapacity = 17;
    alignas(4) std::array<uint8_t, 512> buffer{};
    put32(buffer.data(), kCapacity);
    int32_t result = vela_cmd_csi_trigger_list(buffer.data());
    if (result < 0) {
        VELA_PRINT("***Error, fail to get session list!\n");
        return -3;
    }
    uint32_t count = 0;
    std::memcpy(&count, buffer.data(), 4);
    // A station that could not be stopped stays measured: that failure is
    // the result even when a later station's stop succeeds.
    bool failed = false;
    for (uint32_t i = 0; i < count; ++i) {
        // The 28-byte step holds for legacy commands too, because the list has been widened by
        // then.
        const uint8_t* addr = buffer.data() + 4 + kEntry * i;
        if (vela_mac_is_zero(addr)) {
            continue;
        }
        result = vela_cmd_csi_stop(addr);
        if (result < 0) {
            VELA_PRINT("***Error, fail to del STA!\n");
            failed = true;
        }
    }
    // With no station to stop, the result is that of the list query.
    return failed ? -4 : result;
}
