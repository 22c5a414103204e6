// csiprobe end to end: the real binary against the simulated Wi-Fi driver.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <regex>
#include <thread>

#include "fixture.h"
#include "process.h"
#include "stalled_fifo.h"
#include "test_dir.h"

namespace fs = std::filesystem;
using vela_test::ProcessOptions;
using vela_test::ProcessResult;
using vela_test::slurp;

namespace {

const char* const kStationA = "00:11:22:33:44:55";
const char* const kStationB = "00:11:22:33:44:66";
const char* const kStationC = "00:11:22:33:44:77";

// Gives each test an empty directory and runs csiprobe in it with the simulated driver preloaded.
// The simulator writes the commands it got and the state it is in to files there, and the tests
// read those back after the run, next to the exit status, the console output and the capture file.
class Capture : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = vela_test::fresh_test_dir("csiprobe-e2e");
        // A port of this test's own: tests run side by side.
        port_ = std::to_string(20000 + ::getpid() % 30000);
    }
    void TearDown() override {
        // A failed test keeps its directory, so that the driver log, the run log and the capture
        // can be looked at afterwards.
        if (!HasFailure()) {
            fs::remove_all(dir_);
        }
    }

    // Runs csiprobe in the test's directory; the radio starts down, so that
    // its restoring is seen.
    ProcessResult run(std::vector<std::string> args, std::vector<std::string> env = {},
                      int interrupt_after_ms = -1, int interrupts = 1) {
        // The lambda holds references to this call's parameters; that works because run_with()
        // calls it before returning and does not keep it.
        return run_with(std::move(args), std::move(env), [&](ProcessOptions& options) {
            options.interrupt_after_ms = interrupt_after_ms;
            options.interrupts = interrupts;
        });
    }
    // As run(), with the runner's options adjusted; standard output sent to
    // a file is read back into out.
    ProcessResult run_with(std::vector<std::string> args, std::vector<std::string> env,
                           const std::function<void(ProcessOptions&)>& adjust) {
        ProcessOptions options;
        options.preload = WIFI_SIM_LIBRARY;
        options.cwd = dir_.string();
        // The test's own settings win over these defaults.
        options.env = env;
        // Each default is added only if the test did not set the same variable, so a test can pass
        // WIFI_SIM_RADIO=down-refuse and the "down" default then stays out.
        for (std::string fallback : {"WIFI_SIM_LOG=" + (dir_ / "driver.log").string(),
                                     "WIFI_SIM_STATE=" + (dir_ / "driver.state").string(),
                                     std::string("WIFI_SIM_RADIO=down")}) {
            // The '=' stays part of the name, so that a variable whose name merely begins the same
            // way does not count as set.
            const std::string name = fallback.substr(0, fallback.find('=') + 1);
            if (std::none_of(env.begin(), env.end(),
                             [&](const std::string& e) { return e.rfind(name, 0) == 0; })) {
                options.env.push_back(fallback);
            }
        }
        // Comes after the defaults, so the caller may replace any of them, the preload list
        // included, and before the run and the look at options.output, which both depend on what
        // it sets.
        adjust(options);
        args.insert(args.begin(), CSIPROBE);
        ProcessResult r = vela_test::run_program(args, options);
        if (!options.output.empty()) {
            r.out = slurp(options.output);
        }
        // The program's messages carry a source line number, which moves with every edit.
        // "csi_main_retriever-412:" becomes "csi_main_retriever-L:", so the expected texts can be
        // written with a fixed L.
        static const std::regex prefix(R"(csi_main_retriever-\d+:)");
        r.out = std::regex_replace(vela_test::mask(r.out), prefix, "csi_main_retriever-L:");
        return r;
    }
    // As run(), with standard output into a pipe closed after `lines` lines.
    ProcessResult run_into_closing_pipe(std::vector<std::string> args, std::vector<std::string> env,
                                        int lines) {
        ProcessOptions options;
        options.preload = WIFI_SIM_LIBRARY;
        options.cwd = dir_.string();
        // Unlike run_with(), the settings below are added without looking for the same names in
        // env, so callers pass only other variables. The output is also returned as it came, with
        // its line numbers still in it.
        options.env = std::move(env);
        options.env.push_back("WIFI_SIM_LOG=" + (dir_ / "driver.log").string());
        options.env.push_back("WIFI_SIM_STATE=" + (dir_ / "driver.state").string());
        options.env.push_back("WIFI_SIM_RADIO=down");
        options.head_lines = lines;
        args.insert(args.begin(), CSIPROBE);
        return vela_test::run_program(args, options);
    }
    // Receive mode 2 has the driver send its records to a UDP socket on this test's port. The
    // tests of the sysfs channel pass mode 1 themselves instead of using this.
    std::vector<std::string> udp() const { return {"-r", "2", "-p", port_}; }
    std::string driver_log() const { return slurp((dir_ / "driver.log").string()); }
    std::string driver_state() const { return slurp((dir_ / "driver.state").string()); }
    // The name csiprobe uses when no -b is given; a test that passes -b has to read its own file.
    std::string capture_file() const { return slurp((dir_ / "csi_dump.bin").string()); }

    fs::path dir_;
    // Decimal text between 20000 and 49999, taken from the process number: process 65000 gets
    // 25000.
    std::string port_;
};

// The first list is taken by value and extended, so the caller's own list stays as it was and can
// be used again for the next run.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    // The search goes on one character after each hit, so overlapping hits count too: "aa" is
    // found twice in "aaa".
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) {
        ++n;
    }
    return n;
}

// The driver commands in the order they were received, names only.
std::vector<std::string> command_names(const std::string& log) {
    std::vector<std::string> names;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string itf, target, direction, number, name;
        // Only the first five words of a line are read: a line that begins "wlan0 fw get 262 ver"
        // gives "fw get 262 ver". The interface is left out of the name and any arguments after it
        // are ignored.
        words >> itf >> target >> direction >> number >> name;
        names.push_back(target + " " + direction + " " + number + " " + name);
    }
    return names;
}

// The simulator's state after a proper shutdown: power save and radio as they were before the run,
// and delivery off. Tests compare the whole file with it, so a station still being measured, which
// adds a "measuring" line, fails them too.
const std::string kRestored = "power_save 2\nradio_up 0\ndata_mode 0\n";
// The last line of the statistics. Tests put the drop counts right behind it in one search text,
// which also proves that nothing is printed in between.
const std::string kSummaryEnd = "<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<\n";
// 80 header bytes and 2 x 2 x 64 x 4 = 1024 bytes of data.
constexpr std::size_t kRecordSize = 1104;  // the simulator's default 2x2x64 records

// The records the final statistics counted, over all stations.
std::size_t records_counted(const std::string& out) {
    // The last such mark opens the final statistics; starting there keeps counts printed earlier
    // in the run out of the sum. Output without any statistics counts as 0 records.
    const std::size_t summary = out.rfind(">>>>>>>>");
    if (summary == std::string::npos) {
        return 0;
    }
    // Static because the regex iterators keep a pointer to the expression, and because it then has
    // to be compiled only once.
    static const std::regex counted("packet_qty=(\\d+)\\(good:");
    std::size_t n = 0;
    for (std::sregex_iterator
             it(out.begin() + static_cast<std::ptrdiff_t>(summary), out.end(), counted),
         end;
         it != end; ++it) {
        // One match for each station: packet_qty=120 and packet_qty=80 add up to 200.
        n += std::stoul((*it)[1].str());
    }
    return n;
}

}  // namespace

TEST_F(Capture, ListOnlyPrintsTheAssociatedStations) {
    // Station C is asked for with -a but is not associated. The list must show the two the driver
    // reports and leave C out.
    const auto r = run(concat({"-l", "-a", kStationC}, udp()),
                       {std::string("WIFI_SIM_STATIONS=") + kStationA + "," + kStationB});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("csi_main_retriever-L:  Associated STA list:(qty=2)\n"
                         "csi_main_retriever-L:\t[0]: 00:11:22:33:44:55!\n"
                         "csi_main_retriever-L:\t[1]: 00:11:22:33:44:66!\n"),
              std::string::npos)
        << r.out;
    // Listing ends the run before any capture, so there is no result section.
    EXPECT_EQ(r.out.find("Result"), std::string::npos);
    EXPECT_EQ(driver_state(), kRestored) << "power save and radio as they were";
    // The full sequence is compared, so an added, missing or moved command fails the test.
    // Commands 86 and 2 and csi_config come twice, once to set up and once to put back, with
    // delivery switched off before power save and radio are restored. No ecsi_add may appear,
    // since nothing is measured.
    EXPECT_EQ(command_names(driver_log()),
              (std::vector<std::string>{
                  "fw get 262 ver", "drv get 2 version", "fw get 262 ecsi_cap",
                  "drv get 2 csi_version", "fw get 85 -", "fw set 86 -", "fw get 162 \"\"",
                  "fw set 2 \"\"", "fw get 262 ecsi_list", "drv set 3 csi_config", "fw get 159 -",
                  "drv set 3 csi_config", "fw get 262 ecsi_list", "fw set 86 -", "fw set 2 \"\""}));
    EXPECT_TRUE(fs::exists(dir_ / "csi_dump.log"));
}

TEST_F(Capture, StationsGivenWithDashAAreCapturedAndStopped) {
    // Station C is the only associated one, yet the run must start A and B: stations given with -a
    // take the place of the driver's list.
    const auto r = run(concat({"-a", kStationA, "-a", kStationB, "-d", "1500", "-o", "50"}, udp()),
                       {std::string("WIFI_SIM_STATIONS=") + kStationC});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("*  There are 2 STA, and try to start 2 STA\t*\n"), std::string::npos);
    EXPECT_NE(
        r.out.find(
            "csi_main_retriever-L:try to start [0]:00:11:22:33:44:55 with mode=0x2(2), method=1!\n"
            "csi_main_retriever-L:try to force capture beacon\n"),
        std::string::npos)
        << r.out;
    EXPECT_EQ(count(r.out, "try to force capture beacon"), 1u) << "the mask stays set";
    // The wait goes in steps of at most a second, so 1500 ms are announced as 1500 and then 500
    // left, and the first stop follows directly.
    EXPECT_NE(r.out.find("csi_main_retriever-L:trigger the STA successfully\n"
                         "csi_main_retriever-L:Waiting finish: 1500 ms left...\n"
                         "csi_main_retriever-L:Waiting finish: 500 ms left...\n"
                         "csi_main_retriever-L:try to Stop [0]:00:11:22:33:44:55!\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(
        r.out.find("csi_main_retriever-L:\n******************* Result *********************\n"),
        std::string::npos);
    // Every record stored, whole: 80-byte header plus its data.
    const std::string file = capture_file();
    ASSERT_FALSE(file.empty());
    // Walks the file record by record. Bytes 76 and 77 hold the data length, low byte first: 0 and
    // 4 give 256 x 4 = 1024, so the next record starts 1104 bytes on.
    std::size_t at = 0;
    std::size_t records = 0;
    // Needs a whole header ahead, since the bytes up to offset 77 are read inside the loop.
    while (at + 80 <= file.size()) {
        ASSERT_EQ(file.compare(at, 4, "VELA"), 0) << at;
        ASSERT_NE(file[at + 5], 0) << "format normalised";
        // The casts matter where char is signed: a length byte of 0x80 or more would otherwise be
        // taken as negative and send the walk backwards.
        at += 80 + static_cast<uint8_t>(file[at + 76]) + 256 * static_cast<uint8_t>(file[at + 77]);
        ++records;
    }
    // Landing exactly on the end shows that the last record is whole; a cut record would leave the
    // position before or after it.
    EXPECT_EQ(at, file.size());
    // A low floor and not an exact number, because how many records fit into the wait depends on
    // the speed of the machine.
    EXPECT_GE(records, 20u);
    const std::regex counted("packet_qty=(\\d+)\\(good:");
    std::size_t summed = 0;
    const std::string summary = r.out.substr(r.out.rfind(">>>>>>>>"));
    for (std::sregex_iterator it(summary.begin(), summary.end(), counted), end; it != end; ++it) {
        summed += std::stoul((*it)[1].str());
    }
    // Two independent counts: one from walking the file, one from the totals printed for the
    // stations.
    EXPECT_EQ(summed, records) << "the statistics count what was stored";
    EXPECT_NE(r.out.find(kSummaryEnd + "datagrams dropped by the kernel: 0\n"
                                       "records dropped by the capture queue: 0\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("socket receive buffer"), std::string::npos) << "only with --verbose";
    EXPECT_EQ(driver_state(), kRestored);
}

TEST_F(Capture, AssociatedStationsWithAQuantityLimitAndAFailedStart) {
    // The first start fails; the next two succeed and count against -n 2.
    const auto r =
        run(concat({"-n", "2", "-d", "1000", "-o", "100"}, udp()),
            {std::string("WIFI_SIM_STATIONS=") + kStationA + "," + kStationB + "," + kStationC,
             "WIFI_SIM_FAIL=ecsi_add:1"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("*  There are 3 STA, and try to start 2 STA\t*\n"), std::string::npos);
    // A station that cannot be started is reported and the run goes on to the next one.
    EXPECT_NE(r.out.find("csi_main_retriever-L:***fail to start STA, ret=-2\n"), std::string::npos);
    // The failed start does not use up the limit of 2, so all three stations are tried to get two
    // running.
    EXPECT_EQ(count(r.out, "try to start ["), 3u);
    // Stopping covers each listed station, the one that never started included.
    EXPECT_EQ(count(r.out, "try to Stop ["), 3u);
    const auto names = command_names(driver_log());
    // The driver's log confirms what the console says: three starts reached it, although it
    // refused one, and three stops.
    EXPECT_EQ(std::count(names.begin(), names.end(), "fw set 263 ecsi_add"), 3);
    EXPECT_EQ(std::count(names.begin(), names.end(), "fw set 263 ecsi_del"), 3);
}

TEST_F(Capture, QuantityLimitLeavesTheRestUnstarted) {
    const auto r =
        run(concat({"-n", "2", "-d", "1000"}, udp()),
            {std::string("WIFI_SIM_STATIONS=") + kStationA + "," + kStationB + "," + kStationC});
    EXPECT_EQ(r.status, 0);
    // With no failure the limit is reached after two starts and the third station is not tried.
    EXPECT_EQ(count(r.out, "try to start ["), 2u);
    EXPECT_EQ(count(r.out, "try to Stop ["), 3u) << "every listed station is stopped";
}

TEST_F(Capture, NoStationSkipsTheCapture) {
    // No station is given with -a and the simulator is told of none.
    const auto r = run(udp());
    EXPECT_EQ(r.status, 0);
    // The warning takes the place of the capture, but the result section still follows and the run
    // counts as a success.
    EXPECT_NE(
        r.out.find("csi_main_retriever-L:\n****************************************\n"
                   "* Warning, skip since no external STA! *\n"
                   "****************************************\n"
                   "csi_main_retriever-L:\n******************* Result *********************\n"),
        std::string::npos)
        << r.out;
    // The result section has no entry for any station.
    EXPECT_EQ(count(r.out, "* STA("), 0u);
}

TEST_F(Capture, DaemonRunsUntilInterrupted) {
    // No station is there either, but with -e the run waits instead of skipping the capture. Both
    // expected lines, at 0 and 1000 ms, are out by the interrupt at 2300 ms as long as the start
    // takes less than about 1.3 s.
    const auto r = run(concat({"-e"}, udp()), {}, 2300);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("csi_main_retriever-L:Waiting, now = 0 ms...\n"
                         "csi_main_retriever-L:Waiting, now = 1000 ms...\n"),
              std::string::npos)
        << r.out;
    // An interrupt is the normal way to end this mode: the result section follows directly and the
    // status is 0.
    EXPECT_NE(
        r.out.find("csi_main_retriever-L:Force exit!\n"
                   "csi_main_retriever-L:\n******************* Result *********************\n"),
        std::string::npos)
        << r.out;
    EXPECT_EQ(driver_state(), kRestored);
}

TEST_F(Capture, InterruptEndsTheCaptureWaitAndStopsTheStations) {
    // Two interrupts 2.5 s after the start. How many one-second waits went
    // before depends on how long the start took (longer on a loaded machine
    // or under the sanitizers); the wait ends at the first look after the
    // interrupt, long before the 30 waits of the duration.
    const auto r = run(concat({"-a", kStationA, "-d", "30000"}, udp()), {}, 2500, 2);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("csi_main_retriever-L:Force exit!\n"
                         "csi_main_retriever-L:try to Stop [0]:00:11:22:33:44:55!\n"),
              std::string::npos)
        << r.out;
    EXPECT_GE(count(r.out, "Waiting finish"), 1u);
    // One-second waits that begin within the first 2500 ms can be announced at most three times,
    // as at 0, 1000 and 2000 ms after a start that takes no time.
    EXPECT_LE(count(r.out, "Waiting finish"), 3u);
    EXPECT_EQ(driver_state(), kRestored);
}

TEST_F(Capture, LegacyFirmwareGetsTheLegacyCommands) {
    const auto r =
        run(concat({"-a", kStationA, "-d", "1000", "-o", "100"}, udp()), {"WIFI_SIM_LEGACY=1"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("[T] vela_cmd_csi_fw_cap(L): try to get the legacy capability...\n"),
              std::string::npos);
    // The console message alone would not show which commands were used, so the driver's log is
    // searched for the older names, from the capability query to the delete.
    const auto names = command_names(driver_log());
    for (const char* name :
         {"fw get 262 csi_cap", "fw get 262 csi_list", "fw set 263 csi", "fw set 263 csi_del"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
    // The newer start command must not be sent to firmware that does not know it.
    EXPECT_EQ(std::find(names.begin(), names.end(), "fw set 263 ecsi_add"), names.end());
    EXPECT_FALSE(capture_file().empty());
}

TEST_F(Capture, SysfsCandidatesAreTriedInOrder) {
    // Three entries exist; the records go to one of them only, so opening
    // any other first captures nothing. The list's own order is not the
    // order of the tries.
    const std::string entries = "WIFI_SIM_SYSFS=/sys/csi,/sys/wifi/csi,/sys/wifi_pcie/csi_pcie";
    struct Case {
        const char* given;
        const char* fed;
    } const cases[] = {
        {"", "/sys/wifi_pcie/csi_pcie"},  // the earliest existing candidate
        {"/sys/csi", "/sys/csi"},         // the caller's name before every candidate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fed);
        // Starts the driver's log afresh, so that the csi_config line looked for below comes from
        // this case's run.
        fs::remove(dir_ / "driver.log");
        const auto r = run({"-a", kStationA, "-d", "1000", "-o", "50", "-r", "1", "-y", c.given},
                           {entries, std::string("WIFI_SIM_SYSFS_FEED=") + c.fed});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(driver_log().find("csi_config mode=1"), std::string::npos);
        // Only the fed entry delivers records, so ten whole records prove that this entry was the
        // one opened.
        EXPECT_GE(capture_file().size(), 10u * 1104u) << "records read through " << c.fed;
        EXPECT_EQ(r.out.find("fail to open"), std::string::npos);
        // There is no socket on this channel whose drops the kernel could count, so the report
        // says so instead of printing a 0.
        EXPECT_NE(r.out.find(kSummaryEnd +
                             "datagrams dropped by the kernel: not applicable (sysfs channel)\n"
                             "records dropped by the capture queue: 0\n"),
                  std::string::npos)
            << r.out;
    }
}

TEST_F(Capture, ListenerAddressIsBoundAndSentToTheDriver) {
    const auto r =
        run(concat({"-a", kStationA, "-d", "1000", "-o", "50", "-s", "127.0.0.2"}, udp()));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(driver_log().find("csi_config mode=2 version=2 port=" + port_ + " ip=127.0.0.2"),
              std::string::npos)
        << driver_log();
    EXPECT_FALSE(capture_file().empty());
}

// Each case breaks the start at a different point: setting delivery in the driver, raising the
// radio, opening the sysfs file, choosing the receive mode. Whatever was changed before that point
// must be put back.
TEST_F(Capture, FailureAtEachStartStageUndoesTheStagesBefore) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"driver refuses the delivery mode",
         udp(),
         {"WIFI_SIM_FAIL=csi_config"},
         {"[T] vela_csi_data_init(L): *Warning, fail to set RX mode, but just let it go!\n",
          "[T] vela_csi_init(L): ***Error, failed to set RX MODE!\n",
          "csi_main_retriever-L:***Error, failed to init the CSI!\n"}},
        {"radio cannot be raised",
         udp(),
         {"WIFI_SIM_RADIO=down-refuse"},
         {"[T] vela_csi_device_init(L): ***failed to set radio up state, ret=-3\n",
          "[T] vela_csi_init(L): ***Error, failed to init the CSI with pItf_name='wlan0' and "
          "peer_qty=16!\n"}},
        {"no sysfs file",
         {"-r", "1", "-y", "/nonexistent/csi"},
         {"WIFI_SIM_SYSFS="},
         {"[T] vela_csi_data_sysfs_open(L): ***Error, fail to open sysfile!\n",
          "[T] vela_csi_data_init(L): ***Error, fail to open sysfs file with "
          "filename='/nonexistent/csi'\n"}},
        {"unknown receive mode",
         {"-r", "3"},
         {},
         {"[T] vela_csi_data_init(L): *Warning, unknow RX mode 3\n"}},
    };
    for (const Case& c : cases) {
        fs::remove(dir_ / "driver.log");
        // A run log left by the case before could hold the message searched for below and hide
        // that this run did not write it.
        fs::remove(dir_ / "csi_dump.log");
        const auto r = run(c.args, c.env);
        // 254 is the status of a failed start, the same for every stage.
        EXPECT_EQ(r.status, 254) << c.what;
        for (const auto& m : c.messages) {
            EXPECT_NE(r.out.find(m), std::string::npos) << c.what << ": " << m << r.out;
        }
        EXPECT_EQ(driver_state(), kRestored) << c.what;
        // The failed start has already undone its own work, so the shutdown call that still
        // follows finds nothing set up and says so. This line is expected and not a second
        // failure.
        EXPECT_NE(r.out.find("[T] vela_csi_deinit(L): ***Error, not initialized!\n"),
                  std::string::npos);
        // The run log was written and closed: it holds the same failure lines.
        const std::string log = vela_test::mask(slurp((dir_ / "csi_dump.log").string()));
        EXPECT_NE(log.find(c.messages.front()), std::string::npos) << c.what;
        EXPECT_EQ(r.out.find("Result"), std::string::npos);
    }
}

// The capture file is opened before the driver is set up, so this failure has its own status, 255,
// and leaves nothing to restore. The empty driver log checks that order.
TEST_F(Capture, CaptureFileThatCannotBeCreated) {
    const auto r = run({"-b", "/nonexistent/dir/out.bin"});
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(
        r.out.find("[T] vela_inout_open(L): ***Error, fail to open '/nonexistent/dir/out.bin'!\n"
                   "csi_main_retriever-L:***Error, create file failed for saving result!\n"
                   "[T] vela_csi_deinit(L): ***Error, not initialized!\n"),
        std::string::npos)
        << r.out;
    EXPECT_TRUE(driver_log().empty()) << "the driver is not touched";
}

TEST_F(Capture, CaptureFileHoldsTheRecordsTheDriverSent) {
    // Format 0 on the air is stored as 1; a corrupt record is stored too.
    const auto r =
        run(concat({"-a", kStationA, "-a", kStationB, "-d", "2000", "-o", "40", "-v", "1"}, udp()),
            {"WIFI_SIM_FORMAT=0", "WIFI_SIM_RECORD_FAULTS=corrupt:7",
             "WIFI_SIM_SENT=" + (dir_ / "sent.bin").string()});
    EXPECT_EQ(r.status, 0) << r.out;
    // Not const, because the sent bytes are changed below into what the file should hold.
    std::string sent = slurp((dir_ / "sent.bin").string());
    ASSERT_GE(sent.size(), 40u * 1104u);
    // Byte 5 of a record is its format. It is the only byte allowed to differ between what was
    // sent and what is stored, so after setting it to 1 the two must match in full, the corrupt
    // record included.
    for (std::size_t at = 0; at < sent.size(); at += 1104) {
        ASSERT_EQ(sent[at + 5], 0) << "sent as format 0";
        sent[at + 5] = 1;
    }
    EXPECT_TRUE(capture_file() == sent)
        << "capture " << capture_file().size() << " bytes, sent " << sent.size();
    // With -v 1 the records are also shown on the console. A bad checksum is reported there, while
    // the stored bytes stay as received.
    EXPECT_NE(r.out.find("***Error, checksum mismatch!\n"), std::string::npos)
        << "the corrupt record is shown";
    EXPECT_NE(r.out.find("format_type:1, frame_control:0x80, BEACON(type=0, subtype=8)\n"),
              std::string::npos);
}

TEST_F(Capture, ListOnlyReportsAFailedQuery) {
    const auto r = run(concat({"-l"}, udp()),
                       {std::string("WIFI_SIM_STATIONS=") + kStationA, "WIFI_SIM_FAIL=fw.159"});
    // Command 159 asks for the associated stations. Its failure gives an empty list, which alone
    // would look like a quiet network, so the status has to tell the difference.
    EXPECT_EQ(r.status, 254) << "the failed query is the run's status";
    EXPECT_NE(r.out.find("[T] vela_cmd_assoc_list(L): ***failed to get assoc list, ret=-3\n"
                         "csi_main_retriever-L:  Associated STA list:(qty=0)\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(driver_state(), kRestored);
}

TEST_F(Capture, OutputIntoAClosedPipeEndsTheRunNormally) {
    // As `csiprobe ... | head -5`: the console goes away early, while the
    // receive thread is dumping records; the run goes on to its end.
    const auto r = run_into_closing_pipe(
        concat({"-a", kStationA, "-a", kStationB, "-d", "2000", "-o", "20", "-v", "1"}, udp()),
        {"WIFI_SIM_SENT=" + (dir_ / "sent.bin").string()}, 5);
    EXPECT_EQ(r.status, 0) << "console errors are not the run's failure";
    // Five lines are taken and the pipe is closed; the run must survive its later writes to it,
    // which fail.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 5);
    EXPECT_EQ(driver_state(), kRestored) << "power save, radio and delivery restored";
    const std::string sent = slurp((dir_ / "sent.bin").string());
    ASSERT_GE(sent.size(), 20u * 1104u);
    // Losing the console must not cost the capture anything: every record sent is in the file.
    EXPECT_TRUE(capture_file() == sent)
        << "capture " << capture_file().size() << " bytes, sent " << sent.size();
    // The run log still gets every message, up to the final statistics.
    EXPECT_NE(slurp((dir_ / "csi_dump.log").string()).find(">>>>>>>>"), std::string::npos);
}

TEST_F(Capture, ListenSocketThatCannotBeBoundFailsTheStart) {
    // Another listener holds the port for the third case.
    const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(std::stoi(port_)));
    at.sin_addr.s_addr = htonl(INADDR_ANY);
    struct Case {
        const char* address;
        // A held port stays held until the end of the test, so a case that needs it free has to
        // come before this one.
        bool hold_port;
        // Includes the port, which differs between test processes; hence a string and not a
        // literal.
        std::string message;
    };
    const Case cases[] = {
        {"127.1", false,
         "[T] vela_csi_data_socket_open(L): ***Error, invalid listen IP '127.1'!\n"},
        {"bogus", false,
         "[T] vela_csi_data_socket_open(L): ***Error, invalid listen IP 'bogus'!\n"},
        {"", true,
         "[T] vela_csi_data_socket_open(L): ***Error, fail to bind socket to 0.0.0.0:" + port_ +
             ", errno=98(Address already in use)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        fs::remove(dir_ / "driver.log");
        if (c.hold_port) {
            ASSERT_EQ(::bind(holder, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
        }
        std::vector<std::string> args = concat({"-a", kStationA, "-d", "1000"}, udp());
        // With no address in the case, -s is left out altogether.
        if (c.address[0] != '\0') {
            args.insert(args.end(), {"-s", c.address});
        }
        const auto r = run(args);
        EXPECT_EQ(r.status, 254) << r.out;
        EXPECT_NE(r.out.find(c.message +
                             "[T] vela_csi_data_init(L): ***Error, fail to open socket with IP='" +
                             c.address + "', port=" + port_),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("[T] vela_csi_init(L): ***Error, failed to set RX MODE!\n"),
                  std::string::npos);
        EXPECT_NE(r.out.find("csi_main_retriever-L:***Error, failed to init the CSI!\n"),
                  std::string::npos);
        // The socket is opened first and the driver is told where to deliver only afterwards, so a
        // failed bind leaves no csi_config in the log.
        EXPECT_EQ(driver_log().find("csi_config"), std::string::npos) << "delivery never set up";
        // The radio and power save were already changed when the bind failed, so they have to be
        // put back here too.
        EXPECT_EQ(driver_state(), kRestored);
        EXPECT_EQ(r.out.find("try to start"), std::string::npos);
    }
    ::close(holder);
}

TEST_F(Capture, DriverLeftChangedAtShutdownFailsTheRun) {
    struct Case {
        // What the simulator refuses: a command by name, or by number as in fw.86. With ":2" only
        // the second such command fails, which for the settings is the one that puts them back;
        // without a number every one fails.
        const char* fail;
        std::vector<std::string> messages;
        // The state left behind. A step that fails must not keep the others from being done, so
        // only the failed one differs from kRestored: with fw.86:2 power save stays 0 while radio
        // and delivery are back.
        std::string state;
    };
    const Case cases[] = {
        {"ecsi_del",
         {"[T] vela_cmd_csi_stop_all(L): ***Error, fail to del STA!\n",
          "[T] vela_csi_deinit(L): ***Error, failed to deinit the device!\n"},
         "power_save 2\nradio_up 0\ndata_mode 0\n"
         "measuring 00:11:22:33:44:55 mode=0x02 method=1 period=33\n"
         "measuring 00:11:22:33:44:66 mode=0x02 method=1 period=33\n"},
        // Both stops of the run fail; at shutdown the first station's stop
        // fails again and the second's succeeds.
        {"ecsi_del:1,ecsi_del:2,ecsi_del:3",
         {"[T] vela_cmd_csi_stop_all(L): ***Error, fail to del STA!\n",
          "[T] vela_csi_deinit(L): ***Error, failed to deinit the device!\n"},
         "power_save 2\nradio_up 0\ndata_mode 0\n"
         "measuring 00:11:22:33:44:55 mode=0x02 method=1 period=33\n"},
        {"fw.86:2",
         {"[T] vela_csi_device_deinit(L): ***failed to recover FW PM state, ret=-3\n",
          "[T] vela_csi_deinit(L): ***Error, failed to deinit the device!\n"},
         "power_save 0\nradio_up 0\ndata_mode 0\n"},
        {"fw.2:2",
         {"[T] vela_csi_device_deinit(L): ***failed to recover radio up state, ret=-3\n",
          "[T] vela_csi_deinit(L): ***Error, failed to deinit the device!\n"},
         "power_save 2\nradio_up 1\ndata_mode 0\n"},
        {"csi_config:2",
         {"[T] vela_csi_data_deinit(L): *Warning, fail to reset RX mode, but just let it go!\n",
          "[T] vela_csi_deinit(L): ***Error, failed to deinit the data module!\n"},
         "power_save 2\nradio_up 0\ndata_mode 2 0.0.0.0:" + port_ + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fail);
        const auto r = run(concat({"-a", kStationA, "-a", kStationB, "-d", "1000"}, udp()),
                           {std::string("WIFI_SIM_FAIL=") + c.fail});
        // 253 tells a driver left changed apart from a failed start, 254, and from a capture file
        // error, 255. The capture itself went well in these cases.
        EXPECT_EQ(r.status, 253) << r.out;
        for (const auto& m : c.messages) {
            EXPECT_NE(r.out.find(m), std::string::npos) << m << r.out;
        }
        EXPECT_EQ(driver_state(), c.state);
    }
}

// 80 + 4 x 4 x 1023 x 4 = 65552 bytes, 45 more than the 65507 that one UDP datagram over IPv4 can
// carry. The receiver has to join the parts before it looks for the next record.
TEST_F(Capture, RecordsLargerThanADatagramAreStoredWhole) {
    // 65552-byte records reach the listener in two datagrams each.
    const auto r =
        run(concat({"-a", kStationA, "-d", "1000", "-o", "100"}, udp()),
            {"WIFI_SIM_SHAPE=4x4x1023", "WIFI_SIM_SENT=" + (dir_ / "sent.bin").string()});
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string sent = slurp((dir_ / "sent.bin").string());
    ASSERT_GE(sent.size(), 5u * 65552u);
    EXPECT_TRUE(capture_file() == sent)
        << "capture " << capture_file().size() << " bytes, sent " << sent.size();
    // Neither part of a split record may be reported as a damaged record.
    EXPECT_EQ(r.out.find("Broken"), std::string::npos);
}

// Reads a stalled pipe in a thread of its own once `ready` holds, or once
// the run is over.
class LateReader {
  public:
    // The thread starts right here and uses the pipe by reference, so the pipe must outlive this
    // object. The ready function runs on that thread, while the test itself waits for csiprobe to
    // end.
    LateReader(vela_test::StalledFifo& fifo, std::function<bool()> ready)
        : thread_([this, &fifo, ready = std::move(ready)] {
              // Looks every 5 ms. Without ended_ a run that failed before reaching the awaited
              // point would leave this loop, and the join in finish(), waiting for ever.
              while (!ended_ && !ready()) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
              drained_ = fifo.drain();
          }) {}
    // What came through the pipe, the filler taken off.
    std::string finish() {
        // Set before the join, so that the loop can end. The join in turn makes the thread's write
        // to drained_ visible here. A test must call this once, since destroying a thread that was
        // not joined ends the whole program.
        ended_ = true;
        thread_.join();
        return drained_;
    }

  private:
    // Atomic because the test's thread sets it while the reading thread polls it.
    std::atomic<bool> ended_{false};
    std::string drained_;
    // Declared last, so that ended_ and drained_ already exist when the thread starts and uses
    // them.
    std::thread thread_;
};

TEST_F(Capture, StalledCaptureFileKeepsWhatTheQueueHoldsAndDropsTheRestWhole) {
    // The output is a pipe that is full before csiprobe opens it and is read
    // only once the end-of-run report is in the closed run log, when nothing
    // is received any more: the file stalls for the whole run. 200 records
    // of 1104 bytes arrive; a 128 KiB queue holds the first 118 of them, the
    // default queue every one.
    struct Case {
        std::vector<std::string> option;
        // 128 KiB are 131072 bytes and 131072 / 1104 is 118.7, so 118 whole records fit. The 800
        // bytes left over stay unused, because a record is kept whole or not at all.
        std::size_t kept;
    } const cases[] = {{{"-B", "128"}, 118}, {{}, 200}};
    const fs::path sent_path = dir_ / "sent.bin";
    const fs::path log_path = dir_ / "csi_dump.log";
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.option));
        fs::remove(sent_path);
        // Has to go before the reader starts: the log of the case before contains the line it
        // waits for, and the pipe would be read from the beginning instead of stalling.
        fs::remove(log_path);
        vela_test::StalledFifo fifo(dir_ / "capture.fifo");
        LateReader reader(fifo, [&] {
            return slurp(log_path.string()).find("records dropped by the capture queue") !=
                   std::string::npos;
        });
        const auto args =
            concat({"-a", kStationA, "-a", kStationB, "-a", kStationC, "-a", "00:11:22:33:44:88",
                    "-o", "10", "-d", "1000", "-b", fifo.path().string()},
                   udp());
        const auto r = run(concat(args, c.option),
                           {"WIFI_SIM_MAX_RECORDS=200", "WIFI_SIM_SENT=" + sent_path.string()});
        // Called before any check that can leave the test early, so that the thread is joined in
        // every case.
        const std::string drained = reader.finish();
        EXPECT_EQ(r.status, 0) << r.out;
        const std::string sent = slurp(sent_path.string());
        ASSERT_EQ(sent.size(), 200 * kRecordSize);
        // The statistics count each record received, including those the full queue then had to
        // drop.
        EXPECT_EQ(records_counted(r.out), 200u);
        // The queue refuses new records and keeps the old ones, so the file holds the first
        // records sent and not the latest: 118 x 1104 = 130272 bytes in the small case.
        EXPECT_TRUE(drained == sent.substr(0, c.kept * kRecordSize))
            << drained.size() << " bytes written, " << c.kept * kRecordSize << " expected";
        // What was kept and what was dropped add up to the 200 sent: 82 dropped with the small
        // queue, 0 with the default one.
        EXPECT_NE(r.out.find(kSummaryEnd + "datagrams dropped by the kernel: 0\n" +
                             "records dropped by the capture queue: " +
                             std::to_string(200 - c.kept) + "\n"),
                  std::string::npos)
            << r.out;
    }
}

TEST_F(Capture, ExitSignalsEndTheRunWithEveryQueuedRecordWritten) {
    // Ctrl-C, a termination request and a closing console each end the
    // capture wait while the file stalls; the run ends as usual and every
    // record received is written, whole, before the file is closed. The
    // pipe is read once delivery is switched off at shutdown.
    const fs::path sent_path = dir_ / "sent.bin";
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        fs::remove(sent_path);
        // The state left by the signal before says "data_mode 0", which would release the reader
        // at once and take the stall out of the test.
        fs::remove(dir_ / "driver.state");
        vela_test::StalledFifo fifo(dir_ / "capture.fifo");
        LateReader reader(fifo,
                          [&] { return driver_state().find("data_mode 0") != std::string::npos; });
        const auto r =
            run_with(concat({"-a", kStationA, "-a", kStationB, "-o", "10", "-d", "30000", "-b",
                             fifo.path().string()},
                            udp()),
                     {"WIFI_SIM_SENT=" + sent_path.string()}, [&](ProcessOptions& options) {
                         // The signal is timed from this message and not from the start of the
                         // program, so a slow start cannot make it arrive before the capture runs.
                         // The 300 ms after it let records pile up in the queue.
                         options.interrupt_after_text = "trigger the STA successfully";
                         options.interrupt_after_ms = 300;
                         options.interrupt_signal = signal;
                         options.timeout_s = 60;
                     });
        const std::string drained = reader.finish();
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("csi_main_retriever-L:Force exit!\n"), std::string::npos) << r.out;
        const std::string sent = slurp(sent_path.string());
        // Makes sure that there was something in the queue; two empty files would be equal as
        // well.
        EXPECT_GE(sent.size(), 10 * kRecordSize);
        EXPECT_TRUE(drained == sent)
            << drained.size() << " bytes written, " << sent.size() << " sent";
        // Read only after the run has ended, so the state is final: the signal led through the
        // full shutdown.
        EXPECT_EQ(driver_state(), kRestored);
    }
}

TEST_F(Capture, KernelDropsAreCountedWhenTheSocketOverflows) {
    // The smallest receive buffer, and a reader held until the driver has
    // sent all 60 records: the kernel drops most of them. What it dropped
    // and what reached the statistics add up to what was sent, and the
    // file holds the records that came, whole and in order. The count comes
    // from the socket options, or from /proc/net/udp where they are refused.
    const fs::path sent_path = dir_ / "sent.bin";
    // The second pass has the socket options refused, so both ways of getting the kernel's count
    // are held to the same sums.
    for (const std::vector<std::string>& refusal :
         {std::vector<std::string>{}, std::vector<std::string>{"VELA_NET_NO_DROP_OPTIONS=1"}}) {
        SCOPED_TRACE(refusal.empty() ? "socket options" : "table of sockets");
        fs::remove(sent_path);
        const auto r = run_with(
            concat({"--verbose", "-a", kStationA, "-a", kStationB, "-a", kStationC, "-o", "10",
                    "-d", "1000"},
                   udp()),
            concat({"WIFI_SIM_MAX_RECORDS=60", "WIFI_SIM_SENT=" + sent_path.string(),
                    "VELA_NET_RCVBUF=1",
                    "VELA_NET_HOLD=" + sent_path.string() + ":" + std::to_string(60 * kRecordSize)},
                   refusal),
            [](ProcessOptions& o) {
                // Replaces the simulator-only preload set by run_with() with a list of two
                // libraries, separated by a colon.
                o.preload = std::string(WIFI_SIM_LIBRARY) + ":" + NET_FAULT_LIBRARY;
            });
        EXPECT_EQ(r.status, 0) << r.out;
        // Keeps positions inside r.out and no copy of the text, so r has to live as long as the
        // match is used.
        std::smatch buffer;
        ASSERT_TRUE(std::regex_search(
            r.out, buffer,
            std::regex(
                R"(\[T\] vela_csi_data_socket_open\(L\): socket receive buffer: (\d+) bytes\n)")))
            << r.out;
        // Fewer than 16384 bytes cannot hold more than 14 records of 1104 bytes, so with the
        // reader held, 60 records are sure to overflow it.
        EXPECT_LT(std::stoul(buffer[1].str()), 16384u)
            << "the size in effect, not the size asked for";
        std::smatch dropped;
        ASSERT_TRUE(std::regex_search(
            r.out, dropped,
            std::regex(kSummaryEnd + R"(datagrams dropped by the kernel: (\d+)\n)"
                                     R"(records dropped by the capture queue: 0\n)")))
            << r.out;
        const std::size_t kernel = std::stoul(dropped[1].str());
        const std::size_t counted = records_counted(r.out);
        EXPECT_GT(kernel, 0u);
        // Each of these records fits into one datagram, so datagrams dropped and records counted
        // may be added up.
        EXPECT_EQ(kernel + counted, 60u);
        const std::string sent = slurp(sent_path.string());
        ASSERT_EQ(sent.size(), 60 * kRecordSize);
        const std::string file = capture_file();
        ASSERT_EQ(file.size(), counted * kRecordSize);
        // Each search starts where the last match ended. Gaps left by dropped records are skipped,
        // but a record that was repeated, cut or moved forward is not found and fails the test.
        std::size_t from = 0;
        for (std::size_t at = 0; at < file.size(); at += kRecordSize) {
            const std::size_t found = sent.find(file.substr(at, kRecordSize), from);
            ASSERT_NE(found, std::string::npos) << "record at " << at << " as sent, in order";
            from = found + kRecordSize;
        }
    }
}

// /dev/full can be opened but refuses every write for lack of space, so the failure comes during
// the capture and not at the start. The status is still 255, and the driver is restored as after a
// good run.
TEST_F(Capture, CaptureFileWriteFailureFailsTheRun) {
    const auto r =
        run(concat({"-a", kStationA, "-o", "10", "-d", "1000", "-b", "/dev/full"}, udp()));
    EXPECT_EQ(r.status, 255) << r.out;
    EXPECT_NE(r.out.find("***Error, capture file write failed, records are being lost!\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(driver_state(), kRestored);
}
