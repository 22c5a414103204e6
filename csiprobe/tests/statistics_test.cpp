/*
 * Feeds made-up records to the per-station statistics and checks the outcome in three places:
 * return codes, console text and the table behind vela_csi_statistics_get. Records enter through
 * update, stations through vela_csi_statistics_node_add and vela_csi_statistics_node_del, and
 * vela_csi_statistics_show prints the summary. The table outlives a single test, so it is emptied
 * before each one and again between cases that count from zero. console_of returns the printed
 * text with marks such as [T], (L) and PTR where times, line numbers and pointers stood, so whole
 * messages can be compared.
 */
#include "statistics.h"

#include <gtest/gtest.h>

#include "fixture.h"

using vela_test::console_of;
using vela_test::RecordBytes;

namespace {

const std::vector<uint8_t> kStationA = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
const std::vector<uint8_t> kBroadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

class Statistics : public testing::Test {
  protected:
    // Stations, counters and the last number seen would otherwise carry over, and the first record
    // of the next test would be judged as a gap or a duplicate.
    void SetUp() override { vela_csi_statistics_reset(); }

    // Passes the return code on, so that a test can check for a refused record as well as for its
    // effect on the table.
    static int32_t update(const RecordBytes& r) {
        return vela_csi_statistics_node_update(r.data(), r.size());
    }
    // A record of 88 bytes from `peer`.
    static RecordBytes record(const std::vector<uint8_t>& peer, uint32_t id, uint64_t tsf = 0) {
        // The setters can be chained, so a test adds .error() or .trigger_mode() to the result.
        // The 88 bytes show up again in the summaries as packet_bytes, for example 264 for three
        // records.
        RecordBytes r({0, 0});
        r.peer(peer).global_id(id).rx_time(tsf);
        return r;
    }
};

// These two lines frame the summary when the whole table is asked for. The first begins with a
// line break that belongs to the expected text.
const std::string kOpen = "\n>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>\n";
const std::string kClose = "<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<\n";

}  // namespace

TEST_F(Statistics, NumberingGapsDuplicatesAndWrap) {
    struct Case {
        std::vector<uint32_t> ids;
        uint32_t missing;
        uint32_t duplicate;
    };
    // The missing count is the step between neighbouring numbers modulo 65536, less one: 5 to 9 is
    // a step of 4 and leaves 3 missing, 65534 to 1 is a step of 3 and leaves 2, 10 to 9 is a step
    // of 65535 and leaves 65534. A step of 0 is a duplicate. Without the exception for a previous
    // number of 0, the 7 after it would add 6.
    const Case cases[] = {
        {{1, 2, 3}, 0, 0},     {{5, 9}, 3, 0},
        {{7, 7}, 0, 1},        {{65535, 0, 1}, 0, 0},  // wraps modulo 65536
        {{65535, 0, 7}, 0, 0},  // a record numbered 0 turns the next check off
        {{65534, 1}, 2, 0},    {{65536 + 3, 5}, 1, 0},  // compared modulo 65536
        {{10, 9}, 65534, 0},                            // a step backwards is a long gap
    };
    for (const Case& c : cases) {
        // Every case uses the same station, so its last number has to be forgotten before the next
        // sequence starts.
        vela_csi_statistics_reset();
        console_of([&] {
            for (uint32_t id : c.ids) {
                update(record(kStationA, id));
            }
        });
        EXPECT_EQ(vela_csi_statistics_get().missing, c.missing) << testing::PrintToString(c.ids);
        EXPECT_EQ(vela_csi_statistics_get().duplicate, c.duplicate)
            << testing::PrintToString(c.ids);
    }
}

TEST_F(Statistics, GapAndDuplicateMessages) {
    // The first record comes from an unknown station, which is reported and then entered in the
    // table. The second prints the record's header before the gap warning; its delta is the raw
    // step of 4, while the missing count for such a step is 3. The duplicate gets one line and no
    // header.
    const std::string out = console_of([&] {
        update(record(kStationA, 5, 100));
        update(record(kStationA, 9, 200));
        update(record(kStationA, 9, 300));
    });
    EXPECT_EQ(out,
              "[T] vela_csi_statistics_node_update(L): ***Warning, can't find the "
              "STA=00:11:22:33:44:55!\n"
              "[T] vela_csi_statistics_node_update(L): * record it!\n"
              "[T] vela_csi_statistics_node_update(L): pkt=PTR, magic=0x414C4556, fc=0x0, "
              "global_id=0x9(9), header_len=80\n"
              "[T] vela_csi_statistics_node_update(L): ***Warning, packet missing, last_id=0x5(5), "
              "now_id=0x9(9), delta=4\n"
              "[T] vela_csi_statistics_node_update(L): ***Warning, duplicate packet, id=0x9(9)\n");
}

TEST_F(Statistics, SummaryOfOneStation) {
    const std::string updates = console_of([&] {
        // The time stamps go 1000, 3000, 2500, so the last step runs backwards. It is reported,
        // yet its distance of 500 us still counts as an interval, next to the 2000 us of the step
        // before.
        update(record(kStationA, 1, 1000));
        update(record(kStationA, 2, 3000).error(21));
        update(record(kStationA, 3, 2500).error(2));
    });
    EXPECT_NE(updates.find("*warning, reverse, tsf_last=3000, report_tsf=2500\n"),
              std::string::npos);
    const auto& node = vela_csi_statistics_get().nodes[0];
    // A station entered by its own record has used=2, one entered by vela_csi_statistics_node_add
    // has used=1, and a stopped one has 0.
    EXPECT_EQ(node.used, 2);
    EXPECT_EQ(vela_csi_statistics_get().node_count, 1u);

    // The two frequencies divide by the span of the time stamps: 3 records in 2000 us give 1500
    // Hz, the 1 good one 500 Hz. The averages divide the summed intervals, 2000 + 500 = 2500 us,
    // by the number of records: 2500 / 3 = 833 us for all and 2500 / 1 for the good one. Their
    // rates are taken before rounding, hence 1200 Hz and not 1 / 833 us.
    EXPECT_EQ(
        console_of([] { vela_csi_statistics_show(0, 16); }),
        kOpen +
            "* STA(PTR): 00:11:22:33:44:55  used=2, mode=0, period=0 ms, duration=0 ms\n"
            "\tcount_qty=0, expect_qty=0, packet_qty=3(good:1,bad:2), packet_bytes=264\n"
            "\t(packet_bad: checksum=1, noack=1, read=0, ps=0, generic=0)\n"
            "\ttsf_min=1000 us, tsf_max=3000 us, tsf_duration=2000 us, freq_all_tsf=1500.00000 Hz\n"
            "\tinterval_min=500 us, interval_max=2000 us, delta=1500, freq_good_tsf=500.00000 Hz\n"
            "\tinterval_average_all=833 us (1200.00000 Hz), interval_average_good=2500 us "
            "(400.00000 Hz)\n" +
            kClose);
    // A narrower range has no banner lines; end < start means all nodes.
    EXPECT_EQ(console_of([] { vela_csi_statistics_show(1, 16); }), "");
    // Only the opening line is compared, which is enough to tell the full listing from the empty
    // output of the call before.
    EXPECT_EQ(console_of([] { vela_csi_statistics_show(5, 2); }).substr(0, kOpen.size()), kOpen);
}

TEST_F(Statistics, SingleRecordAndErrorClasses) {
    struct Case {
        uint16_t error;
        const char* classes;
    };
    // The codes sit at the edges of the classes: 20 and 112 are both noack, 30 and 35 both read,
    // and 36 already falls under ps. Codes with no class of their own, such as 1 and 113, end up
    // in generic, so the five counts add up to the bad records.
    const Case cases[] = {
        {2, "checksum=1, noack=0, read=0, ps=0, generic=0"},
        {20, "checksum=0, noack=1, read=0, ps=0, generic=0"},
        {112, "checksum=0, noack=1, read=0, ps=0, generic=0"},
        {30, "checksum=0, noack=0, read=1, ps=0, generic=0"},
        {35, "checksum=0, noack=0, read=1, ps=0, generic=0"},
        {36, "checksum=0, noack=0, read=0, ps=1, generic=0"},
        {1, "checksum=0, noack=0, read=0, ps=0, generic=1"},
        {113, "checksum=0, noack=0, read=0, ps=0, generic=1"},
    };
    for (const Case& c : cases) {
        // Each case expects exactly one record in one class, so the counts of the case before must
        // go.
        vela_csi_statistics_reset();
        console_of([&] { update(record(kStationA, 1, 5000).error(c.error)); });
        const std::string out = console_of([] { vela_csi_statistics_show(0, 1); });
        EXPECT_NE(out.find(std::string("\t(packet_bad: ") + c.classes + ")\n"), std::string::npos)
            << c.error << out;
        EXPECT_NE(out.find("packet_qty=1(good:0,bad:1), packet_bytes=88\n"), std::string::npos);
        // One record spans no time, and the frequency is printed as 0 instead of being divided by
        // a duration of zero.
        EXPECT_NE(out.find("tsf_duration=0 us, freq_all_tsf=0.00000 Hz\n"), std::string::npos);
        // With no second record there is no real interval: the minimum still holds the first time
        // stamp, 5000, and the maximum is still 0.
        EXPECT_NE(out.find("\tinterval_min=5000 us, interval_max=0 us"), std::string::npos);
    }
}

TEST_F(Statistics, TriggeredStationLifecycle) {
    const std::vector<uint8_t> b = {0x02, 0, 0, 0, 0, 0x0B};
    int32_t index = -1;
    // The arguments after the address are mode, period and duration, the last two in milliseconds.
    // They give the planned count in the summary: 1000 / 100 = 10.
    console_of([&] { index = vela_csi_statistics_node_add(kStationA.data(), 2, 100, 1000); });
    EXPECT_EQ(index, 0);
    EXPECT_EQ(vela_csi_statistics_get().node_count, 1u);

    std::string out =
        console_of([&] { EXPECT_EQ(vela_csi_statistics_node_del(kStationA.data()), 0); });
    // Deleting a station prints its summary. The monitor times differ from run to run, so they are
    // captured here and checked against each other below.
    const std::regex summary(
        "\\* STA\\(PTR\\): 00:11:22:33:44:55  used=1, mode=2, period=100 ms, duration=1000 ms\n"
        "\tapp_monitor_start=(\\d+), app_monitor_end=(\\d+), monitor_duration=(\\d+) us\n"
        "\tcount_qty=10, expect_qty=(\\d+), packet_qty=0\\(good:0,bad:0\\), packet_bytes=0\n"
        "\ttsf_min=0 us, .*\n\tinterval_min=0 us, .*\n\tinterval_average_all=0 us .*\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(out, m, summary)) << out;
    const uint64_t start = std::stoull(m[1].str());
    const uint64_t end = std::stoull(m[2].str());
    EXPECT_EQ(std::stoull(m[3].str()), end - start);
    // The period is in milliseconds and the monitor times are in microseconds, hence the factor of
    // 1000. The division rounds down: a run of 250000 us would expect 2 records.
    EXPECT_EQ(std::stoull(m[4].str()), (end - start) / (100 * 1000)) << "one record per period";
    EXPECT_EQ(vela_csi_statistics_get().node_count, 0u);
    EXPECT_EQ(vela_csi_statistics_get().nodes[0].used, 0);

    // A stopped station still sending is counted, with a warning.
    out = console_of([&] { update(record(kStationA, 1, 10)); });
    EXPECT_EQ(out,
              "[T] vela_csi_statistics_node_update(L): *Warning, pending delete "
              "STA=00:11:22:33:44:55!\n");
    // Stopping frees the node but leaves the address in it, which is how the late record still
    // finds its place.
    EXPECT_EQ(vela_csi_statistics_get().nodes[0].packet_qty, 1u);

    // The stopped node is the first free one: a new station takes it over.
    console_of([&] { EXPECT_EQ(vela_csi_statistics_node_add(b.data(), 0, 0, 0), 0); });
    EXPECT_EQ(vela_csi_statistics_get().nodes[0].packet_qty, 0u);
    // The new station has overwritten the address, so the old one can no longer be found, not even
    // as a stopped node.
    out = console_of([&] { EXPECT_EQ(vela_csi_statistics_node_del(kStationA.data()), -2); });
    EXPECT_EQ(out,
              "[T] vela_csi_statistics_node_del(L): ***Error, can't find the STA for "
              "00:11:22:33:44:55!\n");

    // Deleting twice: the second delete clears the node.
    console_of([&] {
        EXPECT_EQ(vela_csi_statistics_node_del(b.data()), 0);
        EXPECT_EQ(vela_csi_statistics_node_del(b.data()), 0);
        // The first call stops the station and leaves its address behind, the second wipes that,
        // and the third has nothing left to find.
        EXPECT_EQ(vela_csi_statistics_node_del(b.data()), -2);
    });
    out = console_of([] {
        EXPECT_EQ(vela_csi_statistics_node_add(nullptr, 0, 0, 0), -1);
        EXPECT_EQ(vela_csi_statistics_node_del(nullptr), -1);
        EXPECT_EQ(vela_csi_statistics_node_update(nullptr, 80), -1);
    });
    EXPECT_EQ(out,
              "[T] vela_csi_statistics_node_add(L): ***Error, invalid parameters!\n"
              "[T] vela_csi_statistics_node_del(L): ***Error, invalid parameters!\n"
              "[T] vela_csi_statistics_node_update(L): ***Error, invalid pkt!\n");
}

// Trigger modes 0x20 and 0x21 are booked on the broadcast node whatever the sender. The two
// senders share one numbering there, so 1 followed by 2 raises no warning. Mode 0x02 is looked up
// by the sender's own address instead and opens a second node.
TEST_F(Statistics, PassiveRecordsGoToTheBroadcastNode) {
    console_of([&] { vela_csi_statistics_node_add(kBroadcast.data(), 0x20, 0, 0); });
    std::string out = console_of([&] {
        update(record(kStationA, 1, 100).trigger_mode(0x20));
        update(record({0x00, 0x99, 0, 0, 0, 0x01}, 2, 200).trigger_mode(0x21));
    });
    EXPECT_EQ(out, "");
    EXPECT_EQ(vela_csi_statistics_get().nodes[0].packet_qty, 2u);

    out = console_of([&] { update(record(kStationA, 3).trigger_mode(0x02)); });
    EXPECT_NE(out.find("can't find the STA=00:11:22:33:44:55"), std::string::npos);
    EXPECT_EQ(vela_csi_statistics_get().nodes[1].packet_qty, 1u);
    EXPECT_EQ(vela_csi_statistics_get().nodes[1].used, 2);
}

TEST_F(Statistics, TableOfSixteenAndTheSeventeenthStation) {
    console_of([&] {
        for (uint8_t i = 1; i <= 16; ++i) {
            // The address ends in the loop counter, so each record opens a node of its own until
            // the table is full.
            EXPECT_EQ(update(record({0x00, 0, 0, 0, 0, i}, i)), 0);
        }
    });
    int32_t result = 0;
    const std::string out = console_of([&] {
        result = update(record({0x00, 0, 0, 0, 0, 17}, 17));
    });
    // The update first tries to add the unknown station and passes the failure on as its own code,
    // so both functions leave a message. The nodes already in the table stay as they are.
    EXPECT_EQ(result, -4);
    EXPECT_EQ(out,
              "[T] vela_csi_statistics_node_update(L): ***Warning, can't find the "
              "STA=00:00:00:00:00:11!\n"
              "[T] vela_csi_statistics_node_add(L): ***Error, statistics list is full!\n"
              "[T] vela_csi_statistics_node_update(L): *Error, no free node!\n");
    EXPECT_EQ(vela_csi_statistics_get().node_count, 16u);
    EXPECT_EQ(vela_csi_statistics_get().nodes[15].index, 15);

    // The table is still full here, yet the answer is -3 and not -4: the address is checked before
    // any search or attempt to add.
    const std::string zero = console_of([&] {
        EXPECT_EQ(update(record({0, 0, 0, 0, 0, 0}, 18)), -3);
    });
    EXPECT_EQ(zero, "[T] vela_csi_statistics_node_update(L): *Warning, skip invalid MAC!\n");
}

TEST_F(Statistics, SummaryWarnsAboutTheWholeStream) {
    console_of([&] {
        // The step from 1 to 4 leaves 2 missing and the repeated 4 is one duplicate. The totals
        // are printed ahead of the stations, so the first line alone is compared.
        update(record(kStationA, 1));
        update(record(kStationA, 4));
        update(record(kStationA, 4));
    });
    const std::string out = console_of([] { vela_csi_statistics_show(0, 1); });
    EXPECT_EQ(out.substr(0, out.find('\n') + 1),
              "***Warning, all_STAs_packets: missing=2, duplicate=1\n");
}

TEST_F(Statistics, ExtremeValuesPrintWithoutOverflow) {
    // A time stamp above 2^63 and a trigger of INT32_MIN / -1 (fuzzer finds).
    console_of([&] {
        update(record(kStationA, 1, 0x80000000000000A7ull));
        vela_csi_statistics_node_add(kBroadcast.data(), 0, -1, INT32_MIN);
    });
    const std::string out = console_of([] { vela_csi_statistics_show(0, 16); });
    // The time stamp is 2^63 + 167 and must be printed unsigned. The delta is maximum minus
    // minimum, 0 - (2^63 + 167), which wraps modulo 2^64 to 2^63 - 167.
    EXPECT_NE(
        out.find(
            "interval_min=9223372036854775975 us, interval_max=0 us, delta=9223372036854775641,"),
        std::string::npos)
        << out;
    // The true quotient, 2147483648, is one more than an int32_t can hold, so it shows as
    // -2147483648. The division itself would be undefined in 32 bits and traps on some processors.
    EXPECT_NE(out.find("count_qty=-2147483648, expect_qty=0,"), std::string::npos) << out;
}
