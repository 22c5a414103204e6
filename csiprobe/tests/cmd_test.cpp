/*
 * Runs the driver commands against a fake driver and checks the bytes that would reach the real
 * one. A test installs a handler with set_driver, calls a vela_cmd function, and then reads the
 * recorded requests from driver_calls and the printed text from console_of. The interface name,
 * the choice between extended and legacy commands, and the station statistics are global, so the
 * Commands fixture sets them anew before each test. The tests at the end turn to the receiving
 * side: which senders are accepted, which port is used, and how datagrams are joined into a
 * stream.
 */
#include "cmd.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <unistd.h>

#include <cstring>

#include "data.h"
#include "fake_driver.h"
#include "fixture.h"
#include "statistics.h"

using vela_test::call_name;
using vela_test::call_payload;
using vela_test::console_of;
using vela_test::driver_calls;
using vela_test::set_driver;

namespace {

// Appears in the expected messages as 00:11:22:33:44:55.
const uint8_t kStation[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

// Builds expected payloads from pairs of value and width in bytes, lowest byte first: {0x100, 2}
// becomes 00 01. The width must not exceed 4, since a 32-bit value cannot be shifted by 32.
std::vector<uint8_t> bytes_le(std::initializer_list<std::pair<uint32_t, int>> fields) {
    std::vector<uint8_t> out;
    for (const auto& [value, width] : fields) {
        for (int i = 0; i < width; ++i) {
            out.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
    }
    return out;
}

// Starts each test on wlan0 with extended commands, no counted stations and a driver that answers
// 0 without touching the buffer. The reset of the statistics matters because starts add nodes to a
// table of 16.
class Commands : public testing::Test {
  protected:
    void SetUp() override {
        vela_cmd_set_itf_name("wlan0");
        vela_cmd_set_ecsi(1);
        vela_csi_statistics_reset();
        set_driver([](const vela_test::DriverCall&, uint8_t*) { return 0; });
    }
    void TearDown() override { set_driver(nullptr); }
};

}  // namespace

// Sends one read and one write and checks the request block field by field. The two helpers differ
// in direction and in the driver word, and the command name is sent in lower case.
TEST_F(Commands, RequestBlockAndInterfaceRequest) {
    uint8_t cap[5] = {};
    uint32_t length = sizeof cap;
    ASSERT_EQ(vela_dhd_cmd("wlan1", vela_fw_get(262), "ECSI_Cap", cap, &length), 0);
    uint32_t mode = 0;
    length = sizeof mode;
    ASSERT_EQ(vela_dhd_cmd("a-very-long-interface", vela_drv_set(3), "csi_config", &mode, &length),
              0);
    ASSERT_EQ(driver_calls().size(), 2u);

    const auto& get = driver_calls()[0];
    EXPECT_EQ(get.itf, "wlan1");
    EXPECT_EQ(get.req.cmd, 262u);
    EXPECT_EQ(get.req.pad0, 0u);
    // Eight letters and the terminating zero make 9 bytes, followed by room for the 5-byte answer.
    EXPECT_EQ(get.req.len, 9u + 5u);
    EXPECT_EQ(get.req.set, 0u);
    EXPECT_EQ(get.req.used, 0u);
    EXPECT_EQ(get.req.needed, 0u);
    EXPECT_EQ(get.req.driver, 0x14E46C77u);
    EXPECT_EQ(get.req.pad1, 0u);
    EXPECT_EQ(get.buffer,
              (std::vector<uint8_t>{'e', 'c', 's', 'i', '_', 'c', 'a', 'p', 0, 0, 0, 0, 0, 0}));
    // On a 64-bit system the interface request has 40 bytes: 16 for the name, 8 for the data
    // pointer, and these 16.
    EXPECT_EQ(get.ifr_tail, std::vector<uint8_t>(16, 0)) << "the rest of the request is zero";

    const auto& set = driver_calls()[1];
    // The name field has 16 bytes and the last one must stay zero.
    EXPECT_EQ(set.itf, "a-very-long-int") << "cut to 15 characters";
    EXPECT_EQ(set.req.set, 1u);
    EXPECT_EQ(set.req.cmd, 3u);
    // Checks the driver word as raw bytes at offset 32, which fixes both its position and its byte
    // order. Read as a number it is the 0x00444944 that DataModeBlock expects.
    const auto* magic = reinterpret_cast<const uint8_t*>(&set.req) + 32;
    EXPECT_EQ(std::vector<uint8_t>(magic, magic + 4),
              (std::vector<uint8_t>{0x44, 0x49, 0x44, 0x00}));
}

// The handler writes more than the caller asked for. Only the caller's 3 bytes may be copied back,
// taken from the start of the buffer where the name stood in the request.
TEST_F(Commands, GetResultsComeFromTheStartOfTheBuffer) {
    set_driver([](const vela_test::DriverCall&, uint8_t* buffer) {
        std::memcpy(buffer, "\x01\x02\x03\x04\x05\x06\x07", 7);
        return 5;
    });
    uint8_t answer[3] = {};
    uint32_t length = sizeof answer;
    EXPECT_EQ(vela_dhd_cmd(nullptr, vela_fw_get(262), "x", answer, &length), 5)
        << "the ioctl result";
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(answer[2], 3);
    EXPECT_EQ(driver_calls()[0].itf, "wlan0") << "default interface";
}

// Separates the failures by return value: -1 for bad arguments, -2 when there is no interface
// name, -3 when the ioctl fails.
TEST_F(Commands, FailuresOfEachLayer) {
    set_driver([](const vela_test::DriverCall&, uint8_t*) {
        // The handler has to set errno itself, because the warning prints its number and text.
        errno = EOPNOTSUPP;
        return -1;
    });
    uint8_t byte = 0;
    uint32_t length = 1;
    // A null command name is allowed and prints as nothing, hence "get cmd= fail".
    std::string out = console_of(
        [&] { EXPECT_EQ(vela_dhd_cmd("wlan0", vela_fw_get(85), nullptr, &byte, &length), -3); });
    EXPECT_EQ(
        out,
        "[T] _vela_dhd_ioctl(L): *Warning, IOCTL fail, ret=-1, errno=95(Operation not supported)\n"
        "[T] vela_dhd_cmd(L): *Warning, get cmd= fail, ret=-3\n");
    out = console_of([&] {
        // A zero length and a null buffer are each refused before the interface is looked up. The
        // empty default name comes last because it would affect the calls after it; SetUp restores
        // it for the next test.
        uint32_t zero = 0;
        EXPECT_EQ(vela_dhd_cmd("wlan0", 1, "x", &byte, &zero), -1);
        EXPECT_EQ(vela_dhd_cmd("wlan0", 1, "x", nullptr, &length), -1);
        EXPECT_EQ(_vela_dhd_ioctl(nullptr, nullptr), -1);
        vela_cmd_set_itf_name("");
        EXPECT_EQ(vela_dhd_cmd(nullptr, 1, "x", &byte, &length), -2);
    });
    EXPECT_EQ(out,
              "[T] vela_dhd_cmd(L): ***Error, invalid parameters!\n"
              "[T] vela_dhd_cmd(L): ***Error, invalid parameters!\n"
              "[T] _vela_dhd_ioctl(L): ***Error, invalid parameters!\n"
              "[T] vela_dhd_cmd(L): *Error, can't get valid pItf_name\n");
}

// The block has 26 fixed bytes: address 6, mode 1, method 1, mask 8, period 4, dwell 4 and channel
// count 2. Each channel adds 2, so the first call sends 30. The duration of 5000 is not part of
// it.
TEST_F(Commands, ExtendedStartBlockChannelsAndDwell) {
    vela_chanspec_list channels{};
    channels.count = 2;
    channels.chanspec[0] = 0xD024;
    channels.chanspec[1] = 0xE02A;
    const uint16_t mask[4] = {0x100, 0x200, 0x300, 0x400};
    console_of([&] {
        EXPECT_EQ(vela_cmd_csi_start(kStation, 0x02, 0x101, mask, 100, 5000, &channels, 10), 0);
        // Without a mask and a channel list the block shrinks to its fixed part, with the mask
        // bytes zero. A dwell of 100 is sent unchanged.
        EXPECT_EQ(vela_cmd_csi_start(kStation, 0x02, 1, nullptr, 100, 5000, nullptr, 100), 0);
    });
    ASSERT_EQ(driver_calls().size(), 2u);
    const auto& first = driver_calls()[0];
    EXPECT_EQ(first.req.cmd, 263u);
    EXPECT_EQ(first.req.set, 1u);
    EXPECT_EQ(call_name(first), "ecsi_add");
    std::vector<uint8_t> expected = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x02, 0x01};
    const auto rest = bytes_le({{0x100, 2},
                                {0x200, 2},
                                {0x300, 2},
                                {0x400, 2},
                                {100, 4},
                                {40, 4},
                                {2, 2},
                                {0xD024, 2},
                                {0xE02A, 2}});
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(call_payload(first), expected) << "method cut to 8 bits, dwell 10 sent as 40";

    const auto second = call_payload(driver_calls()[1]);
    ASSERT_EQ(second.size(), 26u);
    EXPECT_EQ(std::vector<uint8_t>(second.begin() + 8, second.begin() + 16),
              std::vector<uint8_t>(8, 0));
    // Byte 20 is the lowest byte of the dwell time, after the period in bytes 16 to 19.
    EXPECT_EQ(second[20], 100);
    EXPECT_EQ(vela_csi_statistics_get().node_count, 2u) << "each start adds a node";
}

TEST_F(Commands, CommandBufferLimit) {
    vela_chanspec_list channels{};
    // The largest list that fits: name 9, fixed part 26 and 238 * 2 = 476 bytes make 511 of the
    // 512 in the buffer.
    channels.count = 238;
    std::string out = console_of([&] {
        EXPECT_EQ(vela_cmd_csi_start(kStation, 0x02, 1, nullptr, 100, 0, &channels, 40), 0);
    });
    EXPECT_EQ(driver_calls().back().req.len, 512u - 1u) << "9 + 26 + 476 bytes";
    // Emptied so that the check below can show that the refused command never reached the driver.
    driver_calls().clear();
    // One more channel needs 513 bytes. The refusal is reported at each level on the way up, and
    // the caller of vela_cmd_csi_start receives -2.
    channels.count = 239;
    out = console_of([&] {
        EXPECT_EQ(vela_cmd_csi_start(kStation, 0x02, 1, nullptr, 100, 0, &channels, 40), -2);
    });
    EXPECT_TRUE(driver_calls().empty());
    EXPECT_NE(out.find("[T] vela_dhd_cmd(L): ***Error, write buffer not enough!\n"),
              std::string::npos);
    EXPECT_NE(
        out.find(
            "[T] vela_cmd_csi_sta_set(L): *failed to execute ecsi_add for 00:11:22:33:44:55 with "
            "with trigger_mode=2, active_method=1, trigger_mask=PTR, period=100, duration=0, "
            "pCH_list=PTR, ret=-3\n"),
        std::string::npos)
        << out;
    EXPECT_NE(
        out.find(
            "[T] vela_cmd_csi_trigger(L): ***Error, failed to tirgger CSI for 00:11:22:33:44:55"),
        std::string::npos);
}

// With extended commands off, the same calls use other names and a 24-byte block. It carries the
// duration, which the extended block does not, and has no mask or channels.
TEST_F(Commands, LegacyStartAndStopBlocks) {
    vela_cmd_set_ecsi(0);
    std::string out = console_of([&] {
        EXPECT_EQ(vela_cmd_csi_start(kStation, 0x02, 3, nullptr, 50, 7000, nullptr, 40), 0);
        // A period of 0 is accepted here because the mode is not active; it selects csi_trig
        // instead of csi.
        EXPECT_EQ(vela_cmd_csi_start(kStation, 0x20, 3, nullptr, 0, 7000, nullptr, 40), 0);
        EXPECT_EQ(vela_cmd_csi_stop(kStation), 0);
    });
    ASSERT_EQ(driver_calls().size(), 3u);
    // Two zero bytes after the address bring the following 32-bit fields to a multiple of four.
    std::vector<uint8_t> expected = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0, 0};
    const auto rest = bytes_le({{4, 4}, {50, 4}, {3, 4}, {7000, 4}});
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(call_name(driver_calls()[0]), "csi");
    EXPECT_EQ(call_payload(driver_calls()[0]), expected);
    EXPECT_EQ(call_name(driver_calls()[1]), "csi_trig") << "period 0";
    EXPECT_EQ(call_name(driver_calls()[2]), "csi_del");
    EXPECT_EQ(call_payload(driver_calls()[2]), std::vector<uint8_t>(kStation, kStation + 6));
    EXPECT_NE(out.find("[T] vela_cmd_csi_sta_set(L): try to remove csi for 00:11:22:33:44:55\n"),
              std::string::npos);
    EXPECT_NE(out.find("used=1, mode=2, period=50 ms, duration=7000 ms"), std::string::npos)
        << "the stop prints the station's summary";
}

TEST_F(Commands, ActiveStartNeedsAPeriodAndStopsSkipTheCheck) {
    std::string out = console_of([&] {
        EXPECT_EQ(vela_cmd_csi_start(kStation, 0x02, 1, nullptr, 1, 0, nullptr, 40), -2);
        // 0x12 contains the bit 0x02, so it counts as active and needs a period too. The smallest
        // period the command line takes with -o, 2, lies just above the refused 1.
        EXPECT_EQ(vela_cmd_csi_start(kStation, 0x12, 1, nullptr, 0, 0, nullptr, 40), -2);
    });
    EXPECT_TRUE(driver_calls().empty());
    EXPECT_NE(
        out.find(
            "[T] vela_cmd_csi_sta_set(L): ***Error, invalid period=1 for active CSI trigger!\n"),
        std::string::npos);

    set_driver([](const vela_test::DriverCall&, uint8_t*) {
        errno = EIO;
        return -1;
    });
    // A stop goes through the same function as a start, with mode 0 and period -1. As mode 0 lacks
    // the active bit, the period is not checked and the command does reach the driver, whose
    // failure makes the function print these values.
    out = console_of([&] { EXPECT_EQ(vela_cmd_csi_stop(kStation), -2); });
    EXPECT_EQ(call_name(driver_calls()[0]), "ecsi_del");
    EXPECT_NE(out.find("trigger_mode=0, active_method=0, trigger_mask=PTR, period=-1, duration=0"),
              std::string::npos)
        << out;
}

// The extended query is tried first and the legacy one only after it fails. The last two bytes of
// the 3-byte legacy answer end up at the end of the 5-byte result; the leading 9 does not appear
// in it.
TEST_F(Commands, CapabilityExtendedThenLegacy) {
    set_driver([](const vela_test::DriverCall& call, uint8_t* buffer) {
        if (call_name(call) == "ecsi_cap") {
            errno = EINVAL;
            return -1;
        }
        const uint8_t legacy[3] = {9, 0x55, 0x08};
        std::memcpy(buffer, legacy, 3);
        return 0;
    });
    uint8_t cap[5] = {};
    const std::string out = console_of([&] { EXPECT_EQ(vela_cmd_csi_fw_cap(cap), 0); });
    EXPECT_EQ(std::vector<uint8_t>(cap, cap + 5), (std::vector<uint8_t>{0, 3, 4, 0x55, 0x08}));
    EXPECT_NE(out.find("[T] vela_cmd_csi_fw_cap(L): try to get the legacy capability...\n"),
              std::string::npos);
    EXPECT_EQ(call_name(driver_calls()[1]), "csi_cap");
    EXPECT_EQ(driver_calls()[1].req.len, 8u + 3u);
}

// Legacy entries have 20 bytes and the extended ones 28, in the same buffer. The first widened
// entry fills bytes 4 to 31, while the second legacy entry starts at byte 24, so converting from
// the front would destroy entries not yet read.
TEST_F(Commands, LegacyMeasurementListIsWidenedInPlace) {
    vela_cmd_set_ecsi(0);
    set_driver([](const vela_test::DriverCall&, uint8_t* buffer) {
        std::vector<uint8_t> answer = bytes_le({{3, 4}});
        for (uint8_t i = 1; i <= 3; ++i) {
            // The six bytes of 9 have no place in the wide entry and must not show up in the
            // result.
            const std::vector<uint8_t> entry = {0x02, 0, 0, 0, 0, i, 9, 9, 9, 9, 9, 9};
            answer.insert(answer.end(), entry.begin(), entry.end());
            const auto tail = bytes_le({{100u * i, 4}, {0x700u + i, 4}});
            answer.insert(answer.end(), tail.begin(), tail.end());
        }
        std::memcpy(buffer, answer.data(), answer.size());
        return 0;
    });
    alignas(4) uint8_t list[4 + 28 * 4] = {};
    // On entry the count holds the capacity, here 4 wide entries; on return it holds the 3 that
    // the driver reported.
    list[0] = 4;
    console_of([&] { EXPECT_EQ(vela_cmd_csi_trigger_list(list), 0); });
    EXPECT_EQ(call_name(driver_calls()[0]), "csi_list");
    EXPECT_EQ(driver_calls()[0].req.len, 9u + 4u + 28u * 4u);
    EXPECT_EQ(list[0], 3);
    for (uint8_t i = 1; i <= 3; ++i) {
        // The wide entry keeps the address and the period of 100 * i. Of the last legacy word,
        // 0x700 + i, only the low byte i remains, as the method.
        std::vector<uint8_t> expected = {0x02, 0, 0, 0, 0, i, 2, i, 0, 0, 0, 0, 0, 0, 0, 0};
        const auto tail = bytes_le({{100u * i, 4}, {0, 4}, {1, 2}, {0, 2}});
        expected.insert(expected.end(), tail.begin(), tail.end());
        const uint8_t* entry = list + 4 + 28 * (i - 1);
        EXPECT_EQ(std::vector<uint8_t>(entry, entry + 28), expected) << int(i);
    }
}

TEST_F(Commands, ListsNeverReadPastTheirCapacity) {
    set_driver([](const vela_test::DriverCall& call, uint8_t* buffer) {
        // The driver has 20 stations and fills as much as it was given.
        const uint32_t count = 20;
        // Claims 20 entries whatever the capacity, so code that believed the count would read
        // beyond the space it had provided.
        std::memcpy(buffer, &count, 4);
        std::memset(buffer + 4, 0xAB, call.req.len - 4);
        return 0;
    });
    vela_sta_list list{};
    list.count = 16;
    const std::string out = console_of([&] { EXPECT_EQ(vela_cmd_assoc_list(&list), 0); });
    EXPECT_EQ(driver_calls()[0].req.cmd, 159u);
    EXPECT_EQ(driver_calls()[0].req.len, 4u + 6u * 16u) << "no name, capacity 16";
    EXPECT_EQ(list.count, 16u);
    EXPECT_NE(out.find("*Warning, driver reports 20 stations, only the first 16 are used\n"),
              std::string::npos);

    // Stop-all asks with capacity 17 and stops each listed station.
    driver_calls().clear();
    console_of([&] { vela_cmd_csi_stop_all(); });
    ASSERT_FALSE(driver_calls().empty());
    // The name with its zero takes 10 bytes, the count 4 and the 17 entries 476, together 490.
    EXPECT_EQ(driver_calls()[0].req.len, 10u + 4u + 28u * 17u);
    // One request for the list and one stop for each of the 17 entries that fit, not for the 20
    // reported.
    EXPECT_EQ(driver_calls().size(), 1u + 17u);
}

TEST_F(Commands, DataModeBlock) {
    console_of([] {
        EXPECT_EQ(vela_cmd_config_data_mode(2, "192.168.1.20", 5000), 0);
        EXPECT_EQ(vela_cmd_config_data_mode(0, nullptr, 0), 0);
    });
    EXPECT_EQ(call_name(driver_calls()[0]), "csi_config");
    EXPECT_EQ(driver_calls()[0].req.cmd, 3u);
    EXPECT_EQ(driver_calls()[0].req.driver, 0x00444944u);
    // Port 5000 is 0x1388 and goes out low byte first as 88 13, while the address keeps the order
    // in which it is written. Without an address those four bytes are zero.
    EXPECT_EQ(call_payload(driver_calls()[0]),
              (std::vector<uint8_t>{2, 0, 0, 0, 1, 2, 0x88, 0x13, 192, 168, 1, 20, 0, 0, 0, 0}));
    EXPECT_EQ(call_payload(driver_calls()[1]),
              (std::vector<uint8_t>{0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(DataSenders, OnlyThisHostMayDeliverRecords) {
    // Gives the address in network byte order, the form in which a socket reports its sender.
    auto address = [](const char* text) {
        in_addr a{};
        inet_pton(AF_INET, text, &a);
        return a.s_addr;
    };
    EXPECT_TRUE(vela_csi_data_is_local_sender(address("127.0.0.1")));
    EXPECT_TRUE(vela_csi_data_is_local_sender(address("127.3.2.1")));
    EXPECT_FALSE(vela_csi_data_is_local_sender(address("192.0.2.77")));  // documentation range
    EXPECT_FALSE(vela_csi_data_is_local_sender(address("0.0.0.0")));
    // Every address of this host's own interfaces is accepted.
    ifaddrs* list = nullptr;
    ASSERT_EQ(getifaddrs(&list), 0);
    for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        // getifaddrs also lists interfaces without an address and those of other families, so both
        // checks must come before the cast.
        if (a->ifa_addr != nullptr && a->ifa_addr->sa_family == AF_INET) {
            const auto own = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr;
            EXPECT_TRUE(vela_csi_data_is_local_sender(own)) << a->ifa_name;
        }
    }
    freeifaddrs(list);
}

TEST_F(Commands, PortZeroListensOnTheDefaultAndTellsTheDriverSo) {
    console_of([] {
        // A failing ASSERT leaves only this lambda, not the test, so the number of calls is
        // checked again below before the first one is used.
        ASSERT_EQ(vela_csi_data_init(2, nullptr, nullptr, 0, nullptr, nullptr), 0);
        vela_csi_data_deinit();
    });
    ASSERT_GE(driver_calls().size(), 1u);
    const auto payload = call_payload(driver_calls()[0]);
    ASSERT_EQ(payload.size(), 16u);
    // The port occupies bytes 6 and 7 of the block, low byte first: 9999 is 0x270F, sent as 0F 27.
    EXPECT_EQ(payload[6] | payload[7] << 8, 9999);
}

TEST(DataSocket, QueuedDatagramsArriveAsOneStreamInOrder) {
    // Gives each test process a port between 40000 and 59999 taken from its process id, so that
    // runs side by side seldom collide.
    const uint16_t port = static_cast<uint16_t>(40000 + ::getpid() % 20000);
    int32_t fd = -1;
    console_of([&] { fd = vela_csi_data_socket_open("127.0.0.1", port); });
    ASSERT_GE(fd, 0);
    const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string expected;
    for (int i = 0; i < 11; ++i) {
        // Lengths grow from 100 to 10070 bytes and each datagram has its own letter, so a lost,
        // cut or swapped one changes the joined text.
        const std::string datagram(100 + 997 * i, static_cast<char>('a' + i));
        ASSERT_EQ(::sendto(sender, datagram.data(), datagram.size(), 0,
                           reinterpret_cast<sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(datagram.size()));
        expected += datagram;
    }
    std::vector<uint8_t> buffer(kVelaRxBufferSize);
    std::string got;
    // A read may return one datagram or several joined together, so the loop collects until all
    // 55935 bytes are there. The limit of 20 reads ends the test if some never arrive.
    for (int reads = 0; reads < 20 && got.size() < expected.size(); ++reads) {
        const int32_t n =
            vela_csi_data_socket_read(fd, buffer.data(), static_cast<int32_t>(buffer.size()));
        ASSERT_GE(n, 0);
        got.append(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(n));
    }
    // Compared inside EXPECT_TRUE so that a failure prints the two sizes instead of both long
    // strings.
    EXPECT_TRUE(got == expected) << got.size() << " of " << expected.size() << " bytes";
    ::close(sender);
    console_of([&] { EXPECT_EQ(vela_csi_data_socket_close(fd), 0); });
}
