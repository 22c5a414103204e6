/*
 * Keeps per-station counts of received records in one fixed table, g_stats, together with the gaps
 * and repeats in the numbering across all stations. Adding a station claims a slot, each record
 * updates the slot its peer address finds, and deleting a station stamps the end time and prints
 * the report. The public functions that change or print the table take g_lock and call the
 * unlocked ones in the namespace, which may therefore call each other; calling a public one from
 * inside would lock the same mutex twice.
 */
#include "statistics.h"

#include <sys/time.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "record.h"
#include "util.h"

namespace {

// A slot with an all-zero MAC is empty. A slot with used 0 but a MAC set belongs to a stopped
// station whose figures can still be shown.
vela_csi_statistics g_stats{};
// The receive thread counts while the main thread adds, stops and reports
// stations; one short lock keeps each of those whole.
std::mutex g_lock;

// Messages carry the name of the public operation they belong to.
constexpr const char* kAdd = "vela_csi_statistics_node_add";
constexpr const char* kDel = "vela_csi_statistics_node_del";
constexpr const char* kUpdate = "vela_csi_statistics_node_update";

// A slot holding this address collects passive records from whichever peer sent them.
constexpr uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

uint64_t now_us() {
    struct timeval tv {};
    ::gettimeofday(&tv, nullptr);
    // The casts come first so that the multiplication is done in 64 bits. This is the host's
    // clock; the tsf_ fields come from the record's RX_time, so the two are never subtracted from
    // each other.
    return static_cast<uint64_t>(tv.tv_sec) * 1000000u + static_cast<uint64_t>(tv.tv_usec);
}

bool is_passive_record(uint8_t trigger_mode) {
    // A non-zero high nibble marks the mode as passive: 0x10 does, 0x03 does not.
    return (trigger_mode & 0xF0) != 0;
}

// Returns the first matching slot, whatever its used value, so a stopped station is still found.
// For a passive record a broadcast slot at a lower index wins over the peer's own slot further on.
int find_node(const uint8_t* mac, bool passive) {
    for (uint32_t i = 0; i < kVelaMaxStations; ++i) {
        const auto& node = g_stats.nodes[i];
        if (std::memcmp(node.mac, mac, 6) == 0 ||
            (passive && std::memcmp(node.mac, kBroadcast, 6) == 0)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void count_error(vela_csi_statistics_node& node, uint16_t error) {
    const vela_csi_error_class error_class = vela_csi_error_class_of(error);
    if (error_class == vela_csi_error_class::good) {
        ++node.good;
        return;
    }
    // bad is the total, and exactly one of the class counters below rises with it, so their sum
    // explains it in the report.
    ++node.bad;
    switch (error_class) {
        case vela_csi_error_class::checksum:
            ++node.bad_checksum;
            break;
        case vela_csi_error_class::no_ack:
            ++node.bad_noack;
            break;
        case vela_csi_error_class::read:
            ++node.bad_read;
            break;
        case vela_csi_error_class::power_save:
            ++node.bad_ps;
            break;
        default:
            ++node.bad_generic;
            break;
    }
}

void count_time_stamp(vela_csi_statistics_node& node, uint64_t t) {
    // The first record only sets the starting points, since an interval needs two time stamps.
    // This relies on node_update raising packet_qty after this call, and calling count_error after
    // it too, or the reset below would wipe the first record's own error.
    if (node.packet_qty == 0) {
        node.tsf_min = node.tsf_max = node.tsf_last = t;
        node.interval_min = static_cast<int64_t>(t);  // large start value
        node.interval_max = 0;
        node.interval_sum = 0;
        node.packet_bytes = 0;
        node.bad_checksum = node.bad_noack = node.bad_read = node.bad_ps = node.bad_generic = 0;
        return;
    }
    uint32_t d = 0;
    if (t > node.tsf_last) {
        d = static_cast<uint32_t>(t - node.tsf_last);
    } else {
        VELA_PRINT_AS(kUpdate, "*warning, reverse, tsf_last=%llu, report_tsf=%llu\n",
                      static_cast<unsigned long long>(node.tsf_last),
                      static_cast<unsigned long long>(t));
        // A time stamp that runs backwards counts by its distance: after 5000, a stamp of 3000
        // adds an interval of 2000 and becomes the new tsf_last. The minimum, not the last value,
        // keeps the true start of the span.
        d = static_cast<uint32_t>(node.tsf_last - t);
    }
    node.tsf_last = t;
    node.tsf_min = std::min(node.tsf_min, t);
    node.tsf_max = std::max(node.tsf_max, t);
    node.interval_min = std::min<int64_t>(node.interval_min, d);
    node.interval_max = std::max<int64_t>(node.interval_max, d);
    node.interval_sum += d;
}

void check_numbering(const uint8_t* r) {
    const uint32_t id = VELA_FIELD(r, global_id);
    // Zero stands for no record seen yet, so there is nothing to compare with.
    if (g_stats.last_id != 0) {
        // The difference is taken modulo 65536, so a 16-bit wrap is no gap in itself: from 0xFFFF
        // to 1 gives delta 2, one record missing. From 10 to 13 gives delta 3, two missing.
        const auto delta = static_cast<uint16_t>(id - g_stats.last_id);
        if (delta == 0) {
            VELA_PRINT_AS(kUpdate, "***Warning, duplicate packet, id=0x%X(%d)\n", g_stats.last_id,
                          static_cast<int>(g_stats.last_id));
            ++g_stats.duplicate;
        } else if (delta >= 2) {
            VELA_PRINT_AS(
                kUpdate, "pkt=0x%p, magic=0x%X, fc=0x%X, global_id=0x%X(%d), header_len=%d\n",
                static_cast<const void*>(r), vela_load<uint32_t>(r), VELA_FIELD(r, frame_control),
                id, static_cast<int>(id), VELA_FIELD(r, header_len));
            VELA_PRINT_AS(
                kUpdate,
                "***Warning, packet missing, last_id=0x%X(%d), now_id=0x%X(%d), delta=%d\n",
                g_stats.last_id, static_cast<int>(g_stats.last_id), id, static_cast<int>(id),
                delta);
            g_stats.missing += delta - 1u;
        }
    }
    g_stats.last_id = id;
}

void show_node(const vela_csi_statistics_node& n) {
    const uint8_t* m = n.mac;
    VELA_REPORT(
        "* STA(0x%p): %02X:%02X:%02X:%02X:%02X:%02X  used=%d, mode=%d, period=%d ms, duration=%d "
        "ms\n",
        static_cast<const void*>(&n), m[0], m[1], m[2], m[3], m[4], m[5], n.used, n.mode, n.period,
        n.duration);
    if (n.app_monitor_end != 0) {
        VELA_REPORT("\tapp_monitor_start=%llu, app_monitor_end=%llu, monitor_duration=%llu us\n",
                    static_cast<unsigned long long>(n.app_monitor_start),
                    static_cast<unsigned long long>(n.app_monitor_end),
                    static_cast<unsigned long long>(n.app_monitor_end - n.app_monitor_start));
    }
    int32_t count_qty = 0;
    int32_t expect_qty = 0;
    // Only a station that is not passive and has a period has a planned number of records; the
    // test on period also guards both divisions.
    if ((n.mode & 0xF0) == 0 && n.period != 0) {
        count_qty = static_cast<int32_t>(int64_t{n.duration} / n.period);
        // A station still running has no end time yet: nothing to expect.
        if (n.app_monitor_end >= n.app_monitor_start && n.app_monitor_end != 0) {
            // The period is in ms and the monitor times in us, hence the factor 1000. With
            // duration 1000 and period 100, count_qty is 10; if the station was stopped after 2.5
            // s, expect_qty is 25.
            expect_qty = static_cast<int32_t>((n.app_monitor_end - n.app_monitor_start) /
                                              (static_cast<int64_t>(n.period) * 1000));
        }
    }
    VELA_REPORT("\tcount_qty=%d, expect_qty=%d, packet_qty=%u(good:%u,bad:%u), packet_bytes=%llu\n",
                count_qty, expect_qty, n.packet_qty, n.good, n.bad,
                static_cast<unsigned long long>(n.packet_bytes));
    if (n.bad != 0) {
        VELA_REPORT("\t(packet_bad: checksum=%d, noack=%d, read=%d, ps=%d, generic=%d)\n",
                    n.bad_checksum, n.bad_noack, n.bad_read, n.bad_ps, n.bad_generic);
    }
    // The span is zero with one record or none, and the rates are then reported as 0 instead of
    // dividing by it. Ten records over 2000000 us give 5 Hz.
    const uint64_t span = n.tsf_max - n.tsf_min;
    const double freq_all_tsf =
        span == 0 ? 0 : n.packet_qty * 1000000.0 / static_cast<double>(span);
    const double freq_good_tsf = span == 0 ? 0 : n.good * 1000000.0 / static_cast<double>(span);
    VELA_REPORT("\ttsf_min=%llu us, tsf_max=%llu us, tsf_duration=%llu us, freq_all_tsf=%.5f Hz\n",
                static_cast<unsigned long long>(n.tsf_min),
                static_cast<unsigned long long>(n.tsf_max), static_cast<unsigned long long>(span),
                freq_all_tsf);
    VELA_REPORT(
        "\tinterval_min=%lu us, interval_max=%lu us, delta=%lu, freq_good_tsf=%.5f Hz\n",
        static_cast<unsigned long>(n.interval_min), static_cast<unsigned long>(n.interval_max),
        static_cast<unsigned long>(n.interval_max) - static_cast<unsigned long>(n.interval_min),
        freq_good_tsf);
    // Both averages share the sum over all intervals. With a sum of 1000000 us and 10 records, 8
    // of them good, they are 100000 us (10 Hz) and 125000 us (8 Hz).
    const auto sum = static_cast<uint64_t>(n.interval_sum);
    const uint64_t average_all = n.packet_qty == 0 ? 0 : sum / n.packet_qty;
    const double freq_all = sum == 0 ? 0 : n.packet_qty * 1000000.0 / static_cast<double>(sum);
    const uint64_t average_good = n.good == 0 ? 0 : sum / n.good;
    const double freq_good = sum == 0 ? 0 : n.good * 1000000.0 / static_cast<double>(sum);
    VELA_REPORT(
        "\tinterval_average_all=%llu us (%.5f Hz), interval_average_good=%llu us (%.5f Hz)\n",
        static_cast<unsigned long long>(average_all), freq_all,
        static_cast<unsigned long long>(average_good), freq_good);
}

// Claims the lowest slot with used 0 and returns its index, -1 for a null address or -2 when no
// slot is free. A stopped station's slot counts as free, so its old figures vanish here.
int32_t node_add(const uint8_t* mac, int32_t mode, int32_t period, int32_t duration) {
    if (mac == nullptr) {
        VELA_PRINT_AS(kAdd, "***Error, invalid parameters!\n");
        return -1;
    }
    for (uint32_t i = 0; i < kVelaMaxStations; ++i) {
        auto& node = g_stats.nodes[i];
        if (node.used != 0) {
            continue;
        }
        node = vela_csi_statistics_node{};
        std::memcpy(node.mac, mac, 6);
        node.mode = mode;
        node.period = period;
        node.duration = duration;
        node.used = 1;
        node.app_monitor_start = now_us();
        ++g_stats.node_count;
        return static_cast<int32_t>(i);
    }
    VELA_PRINT_AS(kAdd, "***Error, statistics list is full!\n");
    return -2;
}

int32_t show(uint32_t start, uint32_t end);

// Works in two steps. The first call for a station reports it and sets used to 0 but keeps the
// slot, so records still arriving find it; a second call, if the slot has not been reused, reports
// it again with those records included and then clears it.
int32_t node_del(const uint8_t* mac) {
    if (mac == nullptr) {
        VELA_PRINT_AS(kDel, "***Error, invalid parameters!\n");
        return -1;
    }
    const int i = find_node(mac, false);
    if (i < 0) {
        VELA_PRINT_AS(kDel, "***Error, can't find the STA for %02X:%02X:%02X:%02X:%02X:%02X!\n",
                      mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
        return -2;
    }
    auto& node = g_stats.nodes[static_cast<uint32_t>(i)];
    // Set before show, because the report leaves out the monitor times and the expected quantity
    // while the end time is 0.
    node.app_monitor_end = now_us();
    show(static_cast<uint32_t>(i), static_cast<uint32_t>(i) + 1);
    if (node.used != 0) {
        node.used = 0;
        --g_stats.node_count;
    } else {
        node = vela_csi_statistics_node{};
    }
    return 0;
}

int32_t node_update(const uint8_t* r, int32_t length) {
    if (r == nullptr) {
        VELA_PRINT_AS(kUpdate, "***Error, invalid pkt!\n");
        return -1;
    }
    if (length == 0) {
        VELA_PRINT_AS(kUpdate, "***Error, invalid pkt_len!\n");
        return -2;
    }
    const uint8_t* peer = r + offsetof(vela_csi_record, peer_mac);
    if (vela_mac_is_zero(peer)) {
        VELA_PRINT_AS(kUpdate, "*Warning, skip invalid MAC!\n");
        return -3;
    }
    // Done before the station is looked up, because the numbering runs across all stations; a
    // record that finds no free slot below still counts as received.
    check_numbering(r);

    int i = find_node(peer, is_passive_record(VELA_FIELD(r, trigger_mode)));
    if (i < 0) {
        VELA_PRINT_AS(kUpdate, "***Warning, can't find the STA=%02X:%02X:%02X:%02X:%02X:%02X!\n",
                      peer[0], peer[1], peer[2], peer[3], peer[4], peer[5]);
        // Mode, period and duration are unknown for a station nobody added; the zero period makes
        // the report give 0 for the planned and expected quantities.
        i = node_add(peer, 0, 0, 0);
        if (i < 0) {
            VELA_PRINT_AS(kUpdate, "*Error, no free node!\n");
            return -4;
        }
        auto& created = g_stats.nodes[static_cast<uint32_t>(i)];
        // Replaces the 1 set by node_add to mark a slot created by a record. Being non-zero, it
        // still keeps the slot from being claimed again.
        created.used = 2;
        created.index = static_cast<uint8_t>(i);
        VELA_PRINT_AS(kUpdate, "* record it!\n");
    } else if (g_stats.nodes[static_cast<uint32_t>(i)].used == 0) {
        // Only a warning: the record is counted in the stopped station's slot all the same.
        VELA_PRINT_AS(kUpdate, "*Warning, pending delete STA=%02X:%02X:%02X:%02X:%02X:%02X!\n",
                      peer[0], peer[1], peer[2], peer[3], peer[4], peer[5]);
    }

    auto& node = g_stats.nodes[static_cast<uint32_t>(i)];
    count_time_stamp(node, VELA_FIELD(r, RX_time));
    count_error(node, VELA_FIELD(r, error));
    ++node.packet_qty;
    node.packet_bytes += static_cast<uint32_t>(length);
    return 0;
}

int32_t show(uint32_t start, uint32_t end) {
    // An end below start asks for the whole table, as show(1, 0) does. Equal values list no
    // station but still print the numbering warning.
    if (end < start) {
        start = 0;
        end = kVelaMaxStations;
    }
    // Judged on the range asked for, before it is cut to the table, so the single slot reported by
    // node_del comes without a banner.
    const bool banner = end - start > 15;
    end = std::min(end, kVelaMaxStations);  // never past the table
    if (banner) {
        VELA_REPORT("\n>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>\n");
    }
    if (g_stats.missing != 0 || g_stats.duplicate != 0) {
        VELA_REPORT("***Warning, all_STAs_packets: missing=%d, duplicate=%d\n", g_stats.missing,
                    g_stats.duplicate);
    }
    for (uint32_t i = start; i < end; ++i) {
        if (!vela_mac_is_zero(g_stats.nodes[i].mac)) {
            show_node(g_stats.nodes[i]);
        }
    }
    if (banner) {
        VELA_REPORT("<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<\n");
    }
    return 0;
}

}  // namespace

const vela_csi_statistics& vela_csi_statistics_get() {
    return g_stats;
}

void vela_csi_statistics_reset() {
    std::lock_guard guard(g_lock);
    // Clears last_id along with the slots, so the first record afterwards is not checked for a
    // gap.
    g_stats = vela_csi_statistics{};
}

int32_t vela_csi_statistics_node_add(const uint8_t* mac, int32_t mode, int32_t period,
                                     int32_t duration) {
    std::lock_guard guard(g_lock);
    return node_add(mac, mode, period, duration);
}

int32_t vela_csi_statistics_node_del(const uint8_t* mac) {
    std::lock_guard guard(g_lock);
    return node_del(mac);
}

int32_t vela_csi_statistics_node_update(const uint8_t* record, int32_t length) {
    std::lock_guard guard(g_lock);
    return node_update(record, length);
}

int32_t vela_csi_statistics_show(uint32_t start, uint32_t end) {
    std::lock_guard guard(g_lock);
    return show(start, end);
}
