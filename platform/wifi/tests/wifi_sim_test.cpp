// The simulated Wi-Fi driver, driven by wifi_poke under the preload library
// with request blocks and command buffers built here byte by byte: request
// decoding, the commands in extended and legacy form, list capacities, power
// save and radio state, injected failures, and record delivery over UDP and
// through the drain-on-read sysfs entry.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"
#include "test_dir.h"

namespace fs = std::filesystem;
using RunResult = vela_test::ProcessResult;
using vela_test::slurp;

namespace {

using Bytes = std::string;  // raw bytes
using Step = std::vector<std::string>;

// Low byte first, so 0x1024 becomes the bytes 24 10. The shifts give the same order on any host,
// which keeps the expected answers independent of the machine that runs the tests.
Bytes le16(uint16_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8)};
}
// The low half goes first: 0x00010002 becomes 02 00 01 00.
Bytes le32(uint32_t v) {
    return le16(static_cast<uint16_t>(v)) + le16(static_cast<uint16_t>(v >> 16));
}
Bytes zeros(std::size_t n) {
    return Bytes(n, '\0');
}
Bytes fill(std::size_t n) {
    return Bytes(n, '\xee');
}  // what wifi_poke leaves in the buffer
// The zero is appended as a char because appending an empty string literal would add nothing. It
// ends the name inside the request, and the payload starts right after it.
Bytes named(const std::string& name, const Bytes& payload) {
    return name + '\0' + payload;
}

// The explicit length is needed because the addresses contain zero bytes; built from the bare
// literal, the string would end after the first byte.
const Bytes kA("\x02\x00\x00\x00\x00\x0a", 6);
const Bytes kB("\x02\x00\x00\x00\x00\x0b", 6);
const Bytes kC("\x02\x00\x00\x00\x00\x0c", 6);
// Same three addresses in the same order as kA, kB and kC, so the station-list answers can be
// written as kA + kB + kC.
const std::string kStations =
    "WIFI_SIM_STATIONS=02:00:00:00:00:0a,02:00:00:00:00:0b,02:00:00:00:00:0c";

std::string hex(const Bytes& b) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // Going through unsigned char keeps bytes such as 0xee positive; with a signed char the shift
    // would give a negative index into digits.
    for (unsigned char c : b) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

// Inverse of hex, for the bytes that wifi_poke prints. It takes two digits at a time, so a lone
// last digit is ignored, and std::stoul throws when a pair does not start with a hex digit.
Bytes unhex(const std::string& text) {
    Bytes b;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        b += static_cast<char>(std::stoul(text.substr(i, 2), nullptr, 16));
    }
    return b;
}

// Expected output line of a step that succeeds. With nothing to show, the blank after "ok"
// remains, and the comparison in check is exact, so that trailing blank counts.
std::string ok(const Bytes& answer = {}) {
    return "ok " + hex(answer);
}
// The number is printed, not the symbolic name, so the cases below give errno values such as 22 or
// 95.
std::string err(int e) {
    return "errno=" + std::to_string(e);
}

// One private ioctl: buffer content, request length (default: the content),
// and how many bytes of the buffer to show afterwards.
Step cmd(const std::string& target, const std::string& dir, unsigned number, const Bytes& buffer,
         std::size_t show = 0, long len = -1, const std::string& ifname = "wlan0") {
    // Eight words in a fixed order. radio_get, for example, becomes: cmd wlan0 fw get 162
    // 0000000000 5 4. An empty buffer is written as "-" so that the words after it keep their
    // places. An explicit len may be shorter than the content, to test truncation, or longer, to
    // leave room for an answer.
    return {"cmd",
            ifname,
            target,
            dir,
            std::to_string(number),
            buffer.empty() ? "-" : hex(buffer),
            std::to_string(len < 0 ? buffer.size() : static_cast<std::size_t>(len)),
            std::to_string(show)};
}

// Start block, extended form: address, trigger mode, method, four mask
// words, period, dwell, channel count, chanspecs.
Bytes ecsi_add(const Bytes& mac, uint8_t mode, uint8_t method, std::initializer_list<uint16_t> mask,
               uint32_t period, uint32_t dwell, std::initializer_list<uint16_t> channels = {}) {
    // Adding a char to a string appends one raw byte, so mode and method take one byte each. The
    // whole payload is 26 bytes without channels (6 + 1 + 1 + 8 + 4 + 4 + 2) and grows by two per
    // channel. The mask must be given as four words, since the fields behind it have fixed places.
    Bytes b = mac + static_cast<char>(mode) + static_cast<char>(method);
    for (uint16_t w : mask) {
        b += le16(w);
    }
    // The count is taken from the list itself, so it agrees with the number of chanspecs that
    // follow.
    b += le32(period) + le32(dwell) + le16(static_cast<uint16_t>(channels.size()));
    for (uint16_t c : channels) {
        b += le16(c);
    }
    return named("ecsi_add", b);
}
// Shorthand for tests that only need a measurement running: method 1, an empty mask, dwell 40 and
// no channels. Those values come back in the list entries and in the log lines that the tests
// compare.
Step start(const Bytes& mac, uint8_t mode, uint32_t period) {
    return cmd("fw", "set", 263, ecsi_add(mac, mode, 1, {0, 0, 0, 0}, period, 40));
}

// Start block, legacy form: address, 2 zero bytes, 4, period, method, duration.
Bytes csi_start(const std::string& name, const Bytes& mac, uint32_t period, uint32_t method,
                uint32_t duration) {
    // The payload is 24 bytes. The caller passes the name because "csi" and "csi_trig" share this
    // layout but differ in the periods they accept: "csi" is refused with period 0 and "csi_trig"
    // with period 50.
    return named(name, mac + zeros(2) + le32(4) + le32(period) + le32(method) + le32(duration));
}

// Data-mode block: mode, 1, header version 2, port (host order), IPv4, 0.
Bytes csi_config(uint32_t mode, uint16_t port, const char* ip) {
    uint32_t address = 0;
    ::inet_pton(AF_INET, ip, &address);
    // The port is copied in the host's own byte order, while inet_pton has already left the
    // address in network order, so both are appended as raw memory. The payload comes to 16 bytes:
    // 4 + 2 + 2 + 4 + 4.
    Bytes b = le32(mode) + "\x01\x02";
    b.append(reinterpret_cast<const char*>(&port), 2);
    b.append(reinterpret_cast<const char*>(&address), 4);
    return named("csi_config", b + zeros(4));
}

// Five bytes go in: the terminator of an empty name and four bytes of room. The answer is written
// from the start of the buffer, over that terminator, so the first four bytes are the ones to
// show.
Step radio_get() {
    return cmd("fw", "get", 162, zeros(5), 4);
}
// The leading zero is the empty name. Without it the same command is answered with errno 95, as
// the decoding test checks.
Step radio_set(uint32_t v) {
    return cmd("fw", "set", 2, zeros(1) + le32(v));
}
// The power-save commands carry no name, so the four bytes are the value itself. Reading and
// writing use different numbers, 85 and 86.
Step pm_get() {
    return cmd("fw", "get", 85, zeros(4), 4);
}
Step pm_set(uint32_t v) {
    return cmd("fw", "set", 86, le32(v));
}

// One entry of the ecsi_list answer, 28 bytes: 6 + 1 + 1 + 2 + 6 + 4 + 4 + 2 + 2. Mask words two
// to four are fixed at zero, and channels is the number of chanspecs, not the chanspecs
// themselves.
Bytes ext_entry(const Bytes& mac, uint8_t mode, uint8_t method, uint16_t mask0, uint32_t period,
                uint32_t dwell, uint16_t channels) {
    return mac + static_cast<char>(mode) + static_cast<char>(method) + le16(mask0) + zeros(6) +
           le32(period) + le32(dwell) + le16(channels) + zeros(2);
}
// One entry of the csi_list answer, 20 bytes: 6 + 6 + 4 + 4. It has no room for mode or dwell, so
// a peer started in extended form loses those here.
Bytes legacy_entry(const Bytes& mac, uint32_t period, uint32_t method) {
    return mac + zeros(6) + le32(period) + le32(method);
}

// A final newline does not produce an extra empty element, so the size equals the number of lines
// printed and can be compared with the number of steps.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

// The fields of a delivered record that the tests look at, read at the
// record format's offsets.
struct Record {
    uint32_t global_id = 0;
    uint16_t frame_control = 0;
    uint8_t format = 0, trigger_mode = 0, n_sts = 0, n_rx = 0;
    uint16_t n_sc = 0, error = 0, header_len = 0, data_bytes = 0;
    uint64_t rx_time = 0;
    Bytes peer, bss;
    // Not a field of the record: parse adds up the data bytes and compares the sum with the stored
    // one.
    bool checksum_ok = false;
};

// Reads a little-endian value by walking from its highest byte down: the bytes 88 00 give 0x0088.
// size may be at most 4, because the result is 32 bits wide, and the caller must make sure that
// the bytes exist.
uint32_t get(const Bytes& b, std::size_t at, int size) {
    uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i) {
        // The cast stops a byte of 0x80 or more from being sign-extended and setting all the
        // higher bits.
        v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    }
    return v;
}

// Tells records from injected garbage. The size is tested as well as the magic because parse reads
// the 80 header bytes without checking.
bool is_record(const Bytes& b) {
    return b.size() >= 80 && b.compare(0, 4, "VELA") == 0;
}

// Needs at least the 80 header bytes. Anything after the record's own data is ignored, so it can
// be given a stream that starts with a record and goes on with others.
Record parse(const Bytes& b) {
    Record r;
    r.format = static_cast<uint8_t>(b[5]);
    r.frame_control = static_cast<uint16_t>(get(b, 6, 2));
    r.global_id = get(b, 8, 4);
    r.header_len = static_cast<uint16_t>(get(b, 12, 2));
    r.trigger_mode = static_cast<uint8_t>(b[14]);
    // The upper half is widened before the shift; shifting a 32-bit value by 32 would be
    // undefined.
    r.rx_time = get(b, 16, 4) | uint64_t{get(b, 20, 4)} << 32;
    r.error = static_cast<uint16_t>(get(b, 24, 2));
    r.peer = b.substr(28, 6);
    r.bss = b.substr(34, 6);
    r.n_sts = static_cast<uint8_t>(b[40]);
    r.n_rx = static_cast<uint8_t>(b[41]);
    r.n_sc = static_cast<uint16_t>(get(b, 42, 2));
    r.data_bytes = static_cast<uint16_t>(get(b, 76, 2));
    uint32_t sum = 0;
    // The length comes from the header, so the end of the buffer is a second limit. A record cut
    // short is then summed over the bytes present instead of being read past its end.
    for (std::size_t i = 80; i < 80u + r.data_bytes && i < b.size(); ++i) {
        sum += static_cast<unsigned char>(b[i]);
    }
    // The header keeps the low 16 bits of the sum, so a total of 0x12345 is stored as 0x2345.
    r.checksum_ok = (sum & 0xFFFF) == get(b, 78, 2);
    return r;
}

// A step and the exact line it must print, without the newline.
struct Case {
    Step step;
    std::string out;
};

// Gives each test its own directory, holding the log and state files that the driver writes and
// any files the test itself creates there. It is removed afterwards.
class WifiSim : public testing::Test {
  protected:
    void SetUp() override { dir_ = vela_test::fresh_test_dir("wifi-sim"); }
    void TearDown() override { fs::remove_all(dir_); }

    RunResult run(const std::vector<Step>& steps, std::vector<std::string> env = {}) {
        // Both files go first, so what log() and state() return afterwards belongs to the latest
        // run alone. Other files in the directory, such as sent.bin, survive from one run to the
        // next.
        fs::remove(log_path());
        fs::remove(state_path());
        std::vector<std::string> argv{WIFI_POKE_PATH};
        for (const Step& s : steps) {
            // The steps are joined into a single argument list, so one process carries them all
            // out in order and the driver's state lasts from step to step. The next call to run
            // starts again from the defaults.
            argv.insert(argv.end(), s.begin(), s.end());
        }
        env.push_back("WIFI_SIM_LOG=" + log_path());
        env.push_back("WIFI_SIM_STATE=" + state_path());
        vela_test::ProcessOptions options;
        options.env = std::move(env);
        options.preload = WIFI_SIM_LIBRARY;
        return vela_test::run_program(argv, options);
    }
    // Runs the steps in one process and compares each step's line.
    void check(const std::vector<Case>& cases, const std::vector<std::string>& env) {
        std::vector<Step> steps;
        for (const Case& c : cases) {
            steps.push_back(c.step);
        }
        const RunResult r = run(steps, env);
        const std::vector<std::string> out = lines(r.out);
        // The count is checked before the lines are indexed. A step that prints nothing, such as
        // sleep, would make it fail, so tests with such steps call run and pick the lines
        // themselves. A failure here ends check but not the test that called it.
        ASSERT_EQ(out.size(), cases.size()) << r.out << r.err;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            // For a cmd step, word 5 is the buffer in hex, which identifies the request. Short
            // steps such as "close" have no such word.
            EXPECT_EQ(out[i], cases[i].out) << "step " << i << ": " << cases[i].step[0] << " "
                                            << (cases[i].step.size() > 5 ? cases[i].step[5] : "");
        }
    }
    std::string log_path() const { return (dir_ / "commands.log").string(); }
    std::string state_path() const { return (dir_ / "state").string(); }
    std::string log() const { return slurp(log_path()); }
    std::string state() const { return slurp(state_path()); }

    fs::path dir_;
};

// Answers overwrite the request from its first byte, so what follows a short answer is the rest of
// the name. The one-byte answer 03 to "csi_version" is seen as 03 followed by "si".
TEST_F(WifiSim, DecodesRequestBlocksAndAnswersAtTheBufferStart) {
    // The kernel refuses the private ioctl on a plain file with ENOTTY;
    // qemu-user refuses ioctls it does not know with ENOSYS.
    const std::string kNotOurs =
        std::string(VELA_TEST_EMULATOR).empty() ? "nonsocket errno=25" : "nonsocket errno=38";
    // In the second case the request is 6 bytes long. "fw 1.0" would fill it completely, so the
    // answer is cut to five characters and a zero, and the two bytes after it keep their 0xee.
    const std::vector<Case> cases = {
        {cmd("fw", "get", 262, named("ver", zeros(256)), 12), ok("fw 1.0" + zeros(6))},
        // The answer never runs past the request length.
        {cmd("fw", "get", 262, named("ver", ""), 8, 6), ok("fw 1." + zeros(1) + fill(2))},
        {cmd("drv", "get", 2, named("version", zeros(256)), 10, -1, "p2p0"),
         ok("drv 2.0" + zeros(3))},
        {cmd("drv", "get", 2, named("csi_version", zeros(1)), 3), ok("\x03si")},
        {cmd("fw", "get", 262, named("ecsi_cap", zeros(5)), 6),
         ok(Bytes("\x01\x03\x0c\x00\x04", 5) + "c")},
        {cmd("fw", "get", 262, named("csi_cap", zeros(3)), 4), ok(Bytes("\x01\x00\x04", 3) + "_")},
        {cmd("fw", "get", 262, named("ver", zeros(256)), 0, -1, "wlan1"), err(19)},  // ENODEV
        {cmd("0x12345678", "get", 262, named("ver", zeros(256))), err(22)},
        {cmd("fw", "set", 262, named("ver", zeros(256))), err(22)},  // a get sent as set
        {cmd("fw", "get", 262, named("VER", zeros(256))), err(95)},  // names are lower case
        {cmd("fw", "get", 999, zeros(4)), err(95)},
        {{"cmd", "wlan0", "drv", "get", "2", "null", "8", "0"}, err(14)},
        {cmd("fw", "get", 262, "ver", 0), err(22)},  // no terminating zero within len
        {cmd("fw", "set", 2, le32(1)), err(95)},     // radio up without its empty name
        {{"nonsocket"}, kNotOurs},                   // not a socket: passed on
        {{"fionread"}, "fionread 0"},                // other ioctls pass through
    };
    check(cases, {"WIFI_SIM_FW_VERSION=fw 1.0", "WIFI_SIM_DRV_VERSION=drv 2.0", "WIFI_SIM_BW=0x0c",
                  "WIFI_SIM_MAX_PEER=4", "WIFI_SIM_CSI_VERSION=3", "WIFI_SIM_IFNAMES=wlan0,p2p0"});
    // Refused requests are logged as well, but the two steps that are passed on leave no line. The
    // name column shows "-" where no name is decoded, "?" where none can be read, and "." for the
    // unprintable byte 01 that le32(1) begins with.
    EXPECT_EQ(log(),
              "wlan0 fw get 262 ver -> ok\n"
              "wlan0 fw get 262 ver -> ok\n"
              "p2p0 drv get 2 version -> ok\n"
              "wlan0 drv get 2 csi_version -> ok\n"
              "wlan0 fw get 262 ecsi_cap -> ok\n"
              "wlan0 fw get 262 csi_cap -> ok\n"
              "wlan1 fw get 262 ver -> errno=19\n"
              "wlan0 0x12345678 get 262 - -> errno=22\n"
              "wlan0 fw set 262 ver -> errno=22\n"
              "wlan0 fw get 262 VER -> errno=95\n"
              "wlan0 fw get 999 - -> errno=95\n"
              "wlan0 drv get 2 ? -> errno=14\n"
              "wlan0 fw get 262 ? -> errno=22\n"
              "wlan0 fw set 2 . -> errno=95\n");
}

TEST_F(WifiSim, KeepsTheMeasurementListInBothForms) {
    // What the three starts below should leave behind. A comes from the extended form; B and C
    // come from the legacy one, which supplies no dwell and gets its mode from the command name:
    // 0x02 for "csi", 0x20 for "csi_trig".
    const Bytes entry_a = ext_entry(kA, 0x02, 1, 0x0100, 100, 40, 2);
    const Bytes entry_b = ext_entry(kB, 0x02, 3, 0, 50, 0, 0);
    const Bytes entry_c = ext_entry(kC, 0x20, 0, 0, 0, 0, 0);
    // The order matters, since each step builds on the list left by the ones before. The request
    // length for ecsi_list is 10 bytes of name, 4 of capacity and 17 entries of 28, which is 490;
    // for csi_list it is 9 + 4 + 17 * 20 = 353. Showing four bytes beyond the third entry proves
    // that nothing is written after it.
    const std::vector<Case> cases = {
        {cmd("fw", "set", 263, ecsi_add(kA, 0x02, 1, {0x100, 0, 0, 0}, 100, 10)),
         err(22)},                                                                         // dwell
        {cmd("fw", "set", 263, ecsi_add(kA, 0x02, 1, {0x100, 0, 0, 0}, 1, 40)), err(22)},  // period
        {cmd("fw", "set", 263, ecsi_add(kA, 0x02, 1, {0x100, 0, 0, 0}, 100, 40, {0x1024, 0xe02a})),
         ok()},
        {cmd("fw", "set", 263, csi_start("csi", kB, 50, 3, 0)), ok()},
        {cmd("fw", "set", 263, csi_start("csi_trig", kC, 0, 0, 0)), ok()},
        {cmd("fw", "set", 263, csi_start("csi", kC, 0, 0, 0)), err(22)},
        {cmd("fw", "set", 263, csi_start("csi_trig", kC, 50, 0, 0)), err(22)},
        {cmd("fw", "get", 262, named("ecsi_list", le32(17)), 4 + 3 * 28 + 4, 10 + 4 + 28 * 17),
         ok(le32(3) + entry_a + entry_b + entry_c + fill(4))},
        {cmd("fw", "get", 262, named("csi_list", le32(17)), 4 + 3 * 20 + 4, 9 + 4 + 20 * 17),
         ok(le32(3) + legacy_entry(kA, 100, 1) + legacy_entry(kB, 50, 3) + legacy_entry(kC, 0, 0) +
            fill(4))},
        {cmd("fw", "set", 263, named("ecsi_del", kA)), ok()},
        {cmd("fw", "set", 263, named("csi_del", kB)), ok()},
        {cmd("fw", "set", 263, named("ecsi_del", kB)), ok()},  // not measured: nothing to do
        {cmd("fw", "get", 262, named("ecsi_list", le32(17)), 4 + 28, 10 + 4 + 28 * 17),
         ok(le32(1) + entry_c)},
    };
    check(cases, {});
    const std::vector<std::string> log_lines = lines(log());
    // One log line per step, so an index below is also the position of the step in cases.
    ASSERT_EQ(log_lines.size(), cases.size());
    EXPECT_EQ(log_lines[2],
              "wlan0 fw set 263 ecsi_add 02:00:00:00:00:0a mode=0x02 method=1 "
              "mask=0x0100,0x0000,0x0000,0x0000 period=100 dwell=40 channels=0x1024,0xe02a -> ok");
    EXPECT_EQ(log_lines[3],
              "wlan0 fw set 263 csi 02:00:00:00:00:0b period=50 method=3 duration=0 -> ok");
    EXPECT_EQ(log_lines[7], "wlan0 fw get 262 ecsi_list capacity=17 -> ok");
    EXPECT_EQ(log_lines[9], "wlan0 fw set 263 ecsi_del 02:00:00:00:00:0a -> ok");
    // A and B were deleted, so C alone is left. The refused starts for C did not disturb the entry
    // it already had.
    EXPECT_EQ(state(),
              "power_save 2\nradio_up 1\ndata_mode 0\n"
              "measuring 02:00:00:00:00:0c mode=0x20 method=0 period=0\n");

    // A firmware without the extended commands refuses them like unknown names.
    const std::vector<Case> legacy = {
        {cmd("fw", "get", 262, named("ecsi_cap", zeros(5))), err(95)},
        {cmd("fw", "get", 262, named("csi_cap", zeros(3)), 3), ok(Bytes("\x01\x00\x10", 3))},
        {cmd("fw", "set", 263, ecsi_add(kA, 0x02, 1, {0, 0, 0, 0}, 100, 40)), err(95)},
        {cmd("fw", "set", 263, csi_start("csi", kB, 50, 3, 0)), ok()},
        {cmd("fw", "get", 262, named("ecsi_list", le32(17)), 0, 490), err(95)},
        {cmd("fw", "get", 262, named("csi_list", le32(17)), 24, 353),
         ok(le32(1) + legacy_entry(kB, 50, 3))},
        {cmd("fw", "set", 263, named("ecsi_del", kB)), err(95)},
        {cmd("fw", "set", 263, named("csi_del", kB)), ok()},
    };
    // A new process, so the peers of the first half are gone: the list holds B alone, 4 + 20 = 24
    // bytes.
    check(legacy, {"WIFI_SIM_LEGACY=1"});
    EXPECT_EQ(state(), "power_save 2\nradio_up 1\ndata_mode 0\n");
}

// The count at the front of an answer is the full number of stations or peers, even when fewer
// entries follow. A caller can tell from it that its list was too short.
TEST_F(WifiSim, ListsNeverExceedTheCallersCapacity) {
    // Both the stated capacity and the request length limit the entries. With capacity 16 but a
    // length of 10, there is room for the count and one 6-byte address, so B and C are left out.
    // Restarting A while the list is full succeeds because it takes A's old place, still ahead of
    // B.
    const std::vector<Case> cases = {
        {cmd("fw", "get", 159, le32(16), 4 + 18 + 2, 100), ok(le32(3) + kA + kB + kC + fill(2))},
        {cmd("fw", "get", 159, le32(2), 4 + 18, 100), ok(le32(3) + kA + kB + fill(6))},
        {cmd("fw", "get", 159, le32(0), 6, 100), ok(le32(3) + fill(2))},
        {cmd("fw", "get", 159, le32(16), 16, 10), ok(le32(3) + kA + fill(6))},  // room for one
        {start(kA, 0x02, 100), ok()},
        {start(kB, 0x02, 100), ok()},
        {start(kC, 0x02, 100), err(28)},  // two peers at most
        {start(kA, 0x20, 0), ok()},       // a station already measured is replaced
        {cmd("fw", "get", 262, named("ecsi_list", le32(1)), 4 + 28 + 4, 490),
         ok(le32(2) + ext_entry(kA, 0x20, 1, 0, 0, 40, 0) + fill(4))},
        {cmd("fw", "get", 262, named("csi_list", le32(0)), 8, 353),
         ok(le32(2) + "list")},  // the rest of the name stays
    };
    check(cases, {kStations, "WIFI_SIM_MAX_PEER=2"});

    // With no stations configured the answer is a zero count and not an error.
    check({{cmd("fw", "get", 159, le32(16), 6, 100), ok(le32(0) + fill(2))}}, {});
}

// Each scenario gives the starting environment, the steps and the state expected at the end. The
// two stubborn radios differ in their reply: "down-refuse" reports an error, "down-ignore" reports
// success, and both stay down. Reading the state back is therefore the way to know whether the
// radio came up.
TEST_F(WifiSim, KeepsPowerSaveAndRadioState) {
    struct Scenario {
        std::vector<std::string> env;
        std::vector<Case> cases;
        std::string state;
    } const scenarios[] = {
        {{},
         {{pm_get(), ok(le32(2))},
          {pm_set(0), ok()},
          {pm_get(), ok(le32(0))},
          {radio_get(), ok(le32(1))},
          {radio_set(0), ok()},
          {radio_get(), ok(le32(0))},
          {radio_set(1), ok()},
          {radio_get(), ok(le32(1))}},
         "power_save 0\nradio_up 1\ndata_mode 0\n"},
        {{"WIFI_SIM_PM=1", "WIFI_SIM_RADIO=down"},
         {{pm_get(), ok(le32(1))},
          {radio_get(), ok(le32(0))},
          {radio_set(1), ok()},
          {radio_get(), ok(le32(1))},
          {pm_set(5), ok()}},
         "power_save 5\nradio_up 1\ndata_mode 0\n"},
        {{"WIFI_SIM_RADIO=down-refuse:EPERM"},
         {{radio_get(), ok(le32(0))},
          {radio_set(1), err(1)},
          {radio_get(), ok(le32(0))},
          {start(kA, 0x02, 100), err(100)}},  // ENETDOWN
         "power_save 2\nradio_up 0\ndata_mode 0\n"},
        {{"WIFI_SIM_RADIO=down-ignore"},
         {{radio_set(1), ok()}, {radio_get(), ok(le32(0))}},
         "power_save 2\nradio_up 0\ndata_mode 0\n"},
    };
    for (const Scenario& s : scenarios) {
        check(s.cases, s.env);
        // Read inside the loop because the next scenario's run deletes the file.
        EXPECT_EQ(state(), s.state);
    }
    // The log now covers the last scenario alone, which ends with a radio query. Its empty name is
    // logged as a pair of quotes, unlike the "-" of a request without a name.
    EXPECT_EQ(lines(log()).back(), "wlan0 fw get 162 \"\" -> ok");
}

// A rule names a command by its name or by target and number, then optionally which call fails and
// with what error. "fw.85:2:EBUSY" lets the first query pass, fails the second and lets the third
// pass; "*" fails every call; without an error the result is 5. Rules are separated by commas.
TEST_F(WifiSim, FailsInjectedCommands) {
    struct Scenario {
        std::string rule;
        std::vector<Case> cases;
    } const scenarios[] = {
        {"ecsi_add",
         {{start(kA, 0x02, 100), err(5)}, {cmd("fw", "set", 263, named("ecsi_del", kA)), ok()}}},
        {"fw.85:2:EBUSY", {{pm_get(), ok(le32(2))}, {pm_get(), err(16)}, {pm_get(), ok(le32(2))}}},
        {"fw.86:*:22", {{pm_set(0), err(22)}, {pm_get(), ok(le32(2))}}},  // nothing changed
        {"fw.263:*:ENOSPC",
         {{start(kA, 0x02, 100), err(28)}, {cmd("fw", "set", 263, named("csi_del", kA)), err(28)}}},
        {"drv.2:1",
         {{cmd("drv", "get", 2, named("version", zeros(8))), err(5)},
          {cmd("drv", "get", 2, named("csi_version", zeros(1)), 1), ok("\x01")},
          {cmd("fw", "get", 262, named("ver", zeros(8)), 1), ok("w")}}},
        {"csi_config:1:110",
         {{cmd("drv", "set", 3, csi_config(1, 0, "0.0.0.0")), err(110)},
          {cmd("drv", "set", 3, csi_config(1, 0, "0.0.0.0")), ok()}}},
        {"fw.159", {{cmd("fw", "get", 159, le32(16), 0, 100), err(5)}}},
        {"fw.162,fw.2:*:1", {{radio_get(), err(5)}, {radio_set(1), err(1)}}},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.rule);
        check(s.cases, {"WIFI_SIM_FAIL=" + s.rule});
    }
    // Repeated outside the loop because log and state now hold the last scenario's results.
    check({{start(kA, 0x02, 100), err(5)}}, {"WIFI_SIM_FAIL=ecsi_add"});
    // The request is still decoded in full when the failure is injected, and the error stands at
    // the end of the line. An empty channel list is logged as "-".
    EXPECT_EQ(log(),
              "wlan0 fw set 263 ecsi_add 02:00:00:00:00:0a mode=0x02 method=1 "
              "mask=0x0000,0x0000,0x0000,0x0000 period=100 dwell=40 channels=- -> errno=5\n");
    // No "measuring" line: the failed start did not add the peer.
    EXPECT_EQ(state(), "power_save 2\nradio_up 1\ndata_mode 0\n");
}

// Binding with port 0 makes the kernel choose a port, and getsockname reads it back. The socket is
// closed again so that the "listen" step in the child process can bind the same port.
uint16_t free_udp_port() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size);
    ::close(fd);
    // Returned in host order, the form that both the "listen" argument and csi_config take.
    return ntohs(at.sin_port);
}

TEST_F(WifiSim, SendsRecordsAsDatagramsWithTheRequestedFaults) {
    // Six records are produced at most, and datagrams is how many the test waits for.
    // "garbage:3,drop:5" puts garbage in front of records 3 and 6 and loses record 5, which gives
    // 1 2 G 3 4 G 6, seven datagrams.
    struct Scenario {
        std::string faults;
        bool power_save_off;
        int datagrams;
        std::string sequence;  // ids, "!" for a checksum mismatch, "G" for garbage
    } const scenarios[] = {
        {"", true, 6, "1 2 3 4 5 6"},
        {"", false, 2, "1 2"},  // measured in power save: every record reports it
        {"drop:3", true, 4, "1 2 4 5"},
        {"dup:2", true, 9, "1 2 2 3 4 4 5 6 6"},
        {"corrupt:2", true, 6, "1 2! 3 4! 5 6!"},
        {"garbage:3,drop:5", true, 7, "1 2 G 3 4 G 6"},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.faults);
        const uint16_t port = free_udp_port();
        // The listener comes first and the measurement start last but one, so the port is open and
        // the data mode set before any record is sent.
        std::vector<Step> steps{{"listen", std::to_string(port)}};
        if (s.power_save_off) {
            steps.push_back(pm_set(0));
        }
        steps.push_back(cmd("drv", "set", 3, csi_config(2, port, "127.0.0.1")));
        steps.push_back(cmd("fw", "set", 263, ecsi_add(kB, 0x20, 0, {0x100, 0, 0, 0}, 10, 40)));
        steps.push_back({"recv", std::to_string(s.datagrams)});
        const RunResult r =
            run(steps, {"WIFI_SIM_SHAPE=1x2x8", "WIFI_SIM_FORMAT=3", "WIFI_SIM_MAX_RECORDS=6",
                        "WIFI_SIM_RECORD_FAULTS=" + s.faults});
        std::string sequence;
        uint64_t last_time = 0;
        for (const std::string& line : lines(r.out)) {
            if (line.rfind("recv ", 0) != 0) {
                continue;
            }
            // The prefix is 15 characters long, and the payload in hex begins right after it.
            ASSERT_EQ(line.substr(0, 15), "recv 127.0.0.1 ") << line;
            const Bytes datagram = unhex(line.substr(15));
            sequence += sequence.empty() ? "" : " ";
            // Garbage has no fields to check, so it takes its place in the sequence and is
            // skipped.
            if (!is_record(datagram)) {
                sequence += "G";
                continue;
            }
            const Record rec = parse(datagram);
            sequence += std::to_string(rec.global_id) + (rec.checksum_ok ? "" : "!");
            // The shape 1x2x8 gives 16 elements of 4 bytes, 64 data bytes behind the 80-byte
            // header.
            EXPECT_EQ(datagram.size(), 80u + 64u);
            EXPECT_EQ(rec.data_bytes, 64);
            EXPECT_EQ(rec.header_len, 80);
            EXPECT_EQ(rec.format, 3);
            EXPECT_EQ(rec.n_sts, 1);
            EXPECT_EQ(rec.n_rx, 2);
            EXPECT_EQ(rec.n_sc, 8);
            EXPECT_EQ(rec.trigger_mode, 0x20);
            EXPECT_EQ(rec.frame_control, 0x0080);  // beacons, as the mask asked
            EXPECT_EQ(hex(rec.peer), hex(kB));
            EXPECT_EQ(hex(rec.bss), "020000000001");
            // With power save left on, the records still arrive with intact checksums and carry
            // the condition in their error field.
            EXPECT_EQ(rec.error, s.power_save_off ? 0 : 36);
            // Equal times are allowed because a duplicated record repeats its time.
            EXPECT_GE(rec.rx_time, last_time);
            last_time = rec.rx_time;
        }
        EXPECT_EQ(sequence, s.sequence) << r.out << r.err;
    }
}

TEST_F(WifiSim, SendsARecordLargerThanADatagramInConsecutiveDatagrams) {
    // 4 x 4 x 1023 elements: 65472 data bytes, a record of 65552 bytes, more
    // than the 65507 bytes one IPv4 datagram can carry.
    const uint16_t port = free_udp_port();
    const std::string sent_path = (dir_ / "sent.bin").string();
    const RunResult r =
        run({{"listen", std::to_string(port)},
             pm_set(0),
             cmd("drv", "set", 3, csi_config(2, port, "127.0.0.1")),
             start(kA, 0x02, 10),
             {"recv", "2"}},
            {"WIFI_SIM_SHAPE=4x4x1023", "WIFI_SIM_MAX_RECORDS=1", "WIFI_SIM_SENT=" + sent_path});
    // The receiver is told to expect two datagrams. They are kept in order of arrival, since the
    // second has no header that would tell where it belongs.
    std::vector<Bytes> datagrams;
    for (const std::string& line : lines(r.out)) {
        if (line.rfind("recv 127.0.0.1 ", 0) == 0) {
            datagrams.push_back(unhex(line.substr(15)));
        }
    }
    ASSERT_EQ(datagrams.size(), 2u) << r.err;
    EXPECT_EQ(datagrams[0].size(), 65507u);
    // The remaining 45 bytes.
    EXPECT_EQ(datagrams[1].size(), 65552u - 65507u);
    const Bytes record = datagrams[0] + datagrams[1];
    ASSERT_TRUE(is_record(record));
    // The data length of 65472 still fits the 16-bit field, although the whole record is longer
    // than 65535 bytes.
    const Record rec = parse(record);
    EXPECT_EQ(rec.global_id, 1u);
    EXPECT_EQ(rec.data_bytes, 65472);
    EXPECT_EQ(rec.n_sc, 1023);
    EXPECT_TRUE(rec.checksum_ok);
    // Compared as a bool so that a mismatch does not print 65552 raw bytes twice.
    EXPECT_TRUE(slurp(sent_path) == record) << "logged as sent once, whole";
}

TEST_F(WifiSim, LogsAsSentOnlyWhatWasDelivered) {
    const std::string sent_path = (dir_ / "sent.bin").string();
    // The sysfs backlog holds two 96-byte records; the ones that arrive
    // while it is full are dropped and are not logged.
    RunResult r = run({{"open", "/sys/wifi_sdio/csi_sdio"},
                       pm_set(0),
                       cmd("drv", "set", 3, csi_config(1, 0, "0.0.0.0")),
                       start(kA, 0x02, 10),
                       {"sleep", "300"},
                       {"drain", "192", "1000"},
                       {"sleep", "100"},
                       {"seek", "0"},
                       {"read", "1000"}},
                      {"WIFI_SIM_SHAPE=1x1x4", "WIFI_SIM_MAX_RECORDS=5",
                       "WIFI_SIM_SYSFS_BACKLOG=200", "WIFI_SIM_SENT=" + sent_path});
    std::vector<std::string> out = lines(r.out);
    // Nine steps, two of them sleeps, leave seven lines: the drain is number 4 and the last read
    // number 6.
    ASSERT_EQ(out.size(), 7u) << r.out << r.err;  // sleeps print nothing
    ASSERT_EQ(out[4].substr(0, 10), "drain 192 ");
    // A backlog of 200 bytes takes 2 * 96 = 192; a third record would need 288. The first sleep
    // gives all five time to arrive before anything is read, so the later ones find it full.
    EXPECT_EQ(out[6], "read 0 ") << "records 3 to 5 were dropped";
    const Bytes drained = unhex(out[4].substr(10));
    // drained holds two records, but parse stops after the 16 data bytes of the first. The second
    // starts at byte 96.
    EXPECT_EQ(parse(drained).global_id, 1u);
    EXPECT_EQ(parse(drained.substr(96)).global_id, 2u);
    EXPECT_TRUE(slurp(sent_path) == drained) << slurp(sent_path).size() << " bytes logged";

    // A datagram the network refuses (broadcast without permission) is not
    // delivered either.
    fs::remove(sent_path);
    // sent.bin had to be removed by hand before this run, because run clears just the log and
    // state files; otherwise the bytes of the first half would still be there.
    r = run({pm_set(0),
             cmd("drv", "set", 3, csi_config(2, 9999, "255.255.255.255")),
             start(kA, 0x02, 10),
             {"sleep", "200"}},
            {"WIFI_SIM_SHAPE=1x1x4", "WIFI_SIM_MAX_RECORDS=3", "WIFI_SIM_SENT=" + sent_path});
    // The commands themselves succeed and print their lines; the refusal concerns the sending
    // alone.
    EXPECT_EQ(lines(r.out).size(), 3u) << r.out << r.err;
    EXPECT_TRUE(slurp(sent_path).empty()) << slurp(sent_path).size() << " bytes logged";
}

TEST_F(WifiSim, ExposesTheChosenSysfsEntries) {
    // No file is created at this path. Opening it fails with errno 2 in the first pass and
    // succeeds in the second, once it is listed as an entry, so the driver itself must be
    // providing it.
    const std::string extra = (dir_ / "csi_extra").string();
    const std::string plain = (dir_ / "plain").string();
    // The temporary stream is closed at the end of the statement, so the four bytes are on disk
    // before the child process opens the file.
    std::ofstream(plain) << "abcd";
    // The entries present by default. An entry without records reads as end of file, and an
    // ordinary file outside the list still gives its own content.
    std::vector<Case> all = {
        {{"open", "/sys/wifi_pcie/csi"}, "open ok"},
        {{"close"}, "close ok"},
        {{"open", "/sys/wifi_sdio/csi"}, "open ok"},
        {{"close"}, "close ok"},
        {{"open", "/sys/wifi_pcie/csi_pcie"}, "open ok"},
        {{"close"}, "close ok"},
        {{"open", "/sys/wifi_sdio/csi_sdio"}, "open ok"},
        {{"close"}, "close ok"},
        {{"open", "/sys/wifi/csi_sdio"}, "open ok"},
        {{"close"}, "close ok"},
        {{"open", "/sys/wifi/csi_pcie"}, "open ok"},
        {{"close"}, "close ok"},
        {{"open", "/sys/wifi/csi"}, "open ok"},
        {{"close"}, "close ok"},
        {{"open", "/sys/csi"}, "open ok"},
        {{"nonblock"}, "nonblock 1"},
        {{"seek", "0"}, "seek 0"},
        {{"read", "100"}, "read 0 "},
        {{"close"}, "close ok"},
        {{"open", extra}, "open errno=2"},
        {{"open", plain}, "open ok"},
        {{"read", "8"}, "read 4 61626364"},
        {{"close"}, "close ok"},
    };
    check(all, {});

    // Setting the list replaces the defaults instead of adding to them, so /sys/csi is gone. The
    // entries are read-only: opening one for writing gives errno 13.
    const std::vector<Case> chosen = {
        {{"open", "/sys/wifi/csi"}, "open ok"},
        {{"close"}, "close ok"},
        {{"open", "/sys/csi"}, "open errno=2"},
        {{"open", extra}, "open ok"},
        {{"close"}, "close ok"},
        {{"openw", "/sys/wifi/csi"}, "openw errno=13"},
    };
    check(chosen, {"WIFI_SIM_SYSFS=/sys/wifi/csi," + extra});
    EXPECT_FALSE(fs::exists(state_path()));  // no command, no state
}

// Both entries exist, but the records go to the one named as the feed. The first is read after the
// records have had time to arrive, which makes its emptiness meaningful.
TEST_F(WifiSim, RecordsGoToTheFedEntryOnly) {
    const RunResult r =
        run({{"open", "/sys/wifi/csi"},
             pm_set(0),
             cmd("drv", "set", 3, csi_config(1, 0, "0.0.0.0")),
             start(kA, 0x02, 10),
             {"sleep", "100"},
             {"seek", "0"},
             {"read", "1000"},
             {"close"},
             {"open", "/sys/csi"},
             {"drain", "192", "1000"}},
            {"WIFI_SIM_SYSFS=/sys/wifi/csi,/sys/csi", "WIFI_SIM_SYSFS_FEED=/sys/csi",
             "WIFI_SIM_SHAPE=1x1x4", "WIFI_SIM_MAX_RECORDS=2"});
    const std::vector<std::string> out = lines(r.out);
    // Ten steps, of which the sleep prints nothing.
    ASSERT_EQ(out.size(), 9u) << r.out << r.err;
    EXPECT_EQ(out[5], "read 0 ") << "the other entry stays empty";
    ASSERT_EQ(out[8].substr(0, 10), "drain 192 ");
    // The second entry delivers from record 1 on, so records that arrived before it was opened
    // were kept for it.
    EXPECT_EQ(parse(unhex(out[8].substr(10))).global_id, 1u);
}

// A read takes bytes off the front of the stream without regard to record borders. The first drain
// takes 40 bytes of record 1; the second takes its other 56, the 16 of garbage and two whole
// records: 56 + 16 + 96 + 96 = 264.
TEST_F(WifiSim, SysfsReadsDrainWhatArrivedAndKeepTheRest) {
    const RunResult r =
        run({{"open", "/sys/wifi_sdio/csi_sdio"},
             pm_set(0),
             cmd("drv", "set", 3, csi_config(1, 0, "0.0.0.0")),
             start(kA, 0x02, 10),
             {"drain", "40", "40"},  // the first 40 bytes of the first record
             {"read", "100"},        // without a seek back to 0: end of file
             {"drain", "264", "1000"},
             {"seek", "0"},
             {"read", "1000"}},  // everything was taken
            {"WIFI_SIM_SHAPE=1x1x4", "WIFI_SIM_MAX_RECORDS=3", "WIFI_SIM_RECORD_FAULTS=garbage:2"});
    const std::vector<std::string> out = lines(r.out);
    ASSERT_EQ(out.size(), 9u) << r.out << r.err;
    EXPECT_EQ(out[4].substr(0, 9), "drain 40 ");
    // Data is waiting or about to arrive, yet the read gives nothing because the file position is
    // no longer 0.
    EXPECT_EQ(out[5], "read 0 ");
    EXPECT_EQ(out[6].substr(0, 10), "drain 264 ");
    EXPECT_EQ(out[7], "seek 0");
    EXPECT_EQ(out[8], "read 0 ");

    // One stream: record 1, the garbage in front of record 2, records 2 and 3.
    const Bytes stream = unhex(out[4].substr(9)) + unhex(out[6].substr(10));
    ASSERT_EQ(stream.size(), 3 * 96u + 16u);
    // Record 1 ends at 96, the garbage fills 96 to 111, and the last two records follow at 112 and
    // 112 + 96 = 208.
    const std::size_t starts[] = {0, 112, 208};
    for (uint32_t i = 0; i < 3; ++i) {
        const Bytes record = stream.substr(starts[i], 96);
        ASSERT_TRUE(is_record(record)) << i;
        const Record rec = parse(record);
        EXPECT_EQ(rec.global_id, i + 1);
        // The checksum of record 1 also proves the split: its data lies wholly in the part taken
        // by the second drain.
        EXPECT_TRUE(rec.checksum_ok);
        EXPECT_EQ(rec.data_bytes, 16);
        EXPECT_EQ(hex(rec.peer), hex(kA));
        EXPECT_EQ(rec.trigger_mode, 0x02);
        EXPECT_EQ(rec.frame_control, 0x0088);
    }
    // The garbage must not contain the magic, or a reader looking for the next record could start
    // inside it.
    EXPECT_EQ(stream.substr(96, 16).find("VELA"), Bytes::npos);
    // The peer is still listed as measured after the record limit is reached; running out of
    // records does not end the measurement.
    EXPECT_EQ(state(),
              "power_save 0\nradio_up 1\ndata_mode 1\n"
              "measuring 02:00:00:00:00:0a mode=0x02 method=1 period=10\n");
}

}  // namespace
