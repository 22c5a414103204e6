/*
 * Runs csireplay as a child process on captures made here and compares exit status, standard
 * output and standard error with the expected text. The fixture owns the path of one temporary
 * file; station_record makes the input bytes, write_capture joins them into that file, and
 * header_lines and the string constants hold the text those records must give. The numbers in that
 * text follow from two records with times 1000 and 2000 us, so the inputs and the constants have
 * to change together.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fixture.h"
#include "process.h"

namespace fs = std::filesystem;
using vela_test::RecordBytes;
using vela_test::run_program;

namespace {

class Replay : public testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes running side by side from sharing a file.
        capture_ =
            fs::temp_directory_path() / ("vela-replay-" + std::to_string(::getpid()) + ".bin");
    }
    // Tests that write no capture pass through here too; removing a path that does not exist is no
    // error.
    void TearDown() override { fs::remove(capture_); }

    // The parts go out back to back with nothing between them, so a test can put stray bytes
    // before, between or after records. The stream closes on return, so the data is in the file
    // before the program starts.
    void write_capture(const std::vector<std::vector<uint8_t>>& parts) {
        std::ofstream out(capture_, std::ios::binary);
        for (const auto& p : parts) {
            out.write(reinterpret_cast<const char*>(p.data()),
                      static_cast<std::streamsize>(p.size()));
        }
    }
    fs::path capture_;
};

// One record with two format 1 elements. The low five bits are the exponent: 0x0041401F has
// exponent -1, real part -5 (magnitude 5, sign bit 22 set) and imaginary part 0, so it decodes to
// -2.5. 0x0000C081 has exponent 1 and parts 3 and 4, so it decodes to 6 + 8i.
RecordBytes station_record(uint32_t id, uint64_t tsf) {
    RecordBytes r({0x0041401F, 0x0000C081});
    r.peer({0x00, 0x11, 0x22, 0x33, 0x44, 0x55}).global_id(id).rx_time(tsf).shape(1, 1, 2);
    return r;
}

std::string header_lines(int id, uint64_t tsf) {
    return "\n\n=====> New CSI record\n"
           "header_version:0, global_id:" +
           std::to_string(id) + ", data_checksum:0x0000, RX_time:" + std::to_string(tsf) +
           "\n"
           "format_type:1, frame_control:0x0, ASSOC_REQ(type=0, subtype=0)\n"
           "trigger_mode:PASSIVE(0), dot11_mode:UNKNOWN(0), error:NONE(0), features:0x0\n"
           "peer mac: 00:11:22:33:44:55  bsscfg mac: 00:00:00:00:00:00\n"
           "chip_flag:0x0, band:UNKNOWN(0x0), bandwidth:UNKNOWN(0x0), channel:0\n"
           "STS streams: 1, RX streams: 1, subcarriers: 2, rx_idx_mask:0x0\n"
           "RSSI: 0, NOISE: 0, RSSI_ANT: 0 0 0 0,  data_length:2 data_bytes:8\n";
}

const std::string kBanner =
    "[T] vela_util_show_version(L): \n"
    "***********************************************\n"
    "***        VELA CIS MODULE V0.87 \t    ***\n"
    "***********************************************\n"
    "sizeof(int)=4, sizeof(long)=8 -> 64-bit system\n\n";

// Two packets 1000 us apart: there is one interval of 1000 us, but the averages divide the
// duration by the packet count, 1000 / 2 = 500 us, which gives the 2000 Hz.
const std::string kSummary =
    "\n>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>\n"
    "* STA(PTR): 00:11:22:33:44:55  used=2, mode=0, period=0 ms, duration=0 ms\n"
    "\tcount_qty=0, expect_qty=0, packet_qty=2(good:2,bad:0), packet_bytes=176\n"
    "\ttsf_min=1000 us, tsf_max=2000 us, tsf_duration=1000 us, freq_all_tsf=2000.00000 Hz\n"
    "\tinterval_min=1000 us, interval_max=1000 us, delta=0, freq_good_tsf=2000.00000 Hz\n"
    "\tinterval_average_all=500 us (2000.00000 Hz), interval_average_good=500 us (2000.00000 Hz)\n"
    "<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<\n";

// Expected once although two records arrive, since both carry the same peer address.
const std::string kNewStation =
    "[T] vela_csi_statistics_node_update(L): ***Warning, can't find the STA=00:11:22:33:44:55!\n"
    "[T] vela_csi_statistics_node_update(L): * record it!\n";

}  // namespace

// The summary comes last because it covers all records, and the station warning comes before the
// first header.
TEST_F(Replay, PrintsWhatALiveCaptureWouldAtEachLevel) {
    write_capture({station_record(1, 1000).bytes(), station_record(2, 2000).bytes()});

    auto r = run_program({CSIREPLAY, capture_.string(), "-v", "1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(vela_test::mask(r.out),
              kBanner + kNewStation + header_lines(1, 1000) + header_lines(2, 2000) + kSummary);

    r = run_program({CSIREPLAY, capture_.string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(vela_test::mask(r.out), kBanner + kNewStation + kSummary) << "level 0 by default";

    r = run_program({CSIREPLAY, capture_.string(), "-v", "2"});
    // Element 1 is the second word of station_record: (3 + 4i) * 2^1 = 6 + 8i, with magnitude 10
    // and phase 0.927295.
    EXPECT_NE(
        r.out.find("DATA[ 1 ] = 0xC081  ( 1 1 -1 ) = ( 3 + i * 4 ) * (2^ 1 ) = 6.000000 + i * "
                   "8.000000     10.000000 0.927295 26.565051\n"),
        std::string::npos);
}

TEST_F(Replay, StandardInputGarbageAndATruncatedTail) {
    auto a = station_record(1, 1000).bytes();
    auto b = station_record(2, 2000).bytes();
    // Two stray bytes stand before the first record and six bytes of an unfinished one after the
    // last. Both whole records must still be counted, so the summary is the same as for a clean
    // capture.
    write_capture({{0xDE, 0xAD}, a, b, {'V', 'E', 'L', 'A', 0, 0}});
    const auto r = run_program({CSIREPLAY, "-"}, capture_.string());
    // An incomplete tail is reported on standard error but is not a read error, so the status
    // stays 0.
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(vela_test::mask(r.out).find(kSummary), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Broken(16):\n"), std::string::npos);
    EXPECT_EQ(r.err, "csireplay: 6 bytes at the end of the stream are not a whole record\n");
}

TEST_F(Replay, HelpIsTheUsageOnStandardOutput) {
    for (const char* ask : {"-h", "--help"}) {
        const auto r = run_program({CSIREPLAY, ask});
        EXPECT_EQ(r.status, 0) << ask;
        EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "Usage: csireplay FILE [-v LEVEL]") << ask;
        EXPECT_EQ(r.err, "") << ask;
    }
}

TEST_F(Replay, UsageAndOpenErrors) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string first_err_line;
    };
    // Status 2 is a command line that cannot be used, status 1 a failure after it was accepted.
    // The file "x" need not exist, because the arguments are checked before anything is opened.
    const Case cases[] = {
        {{}, 2, "csireplay: no input given"},
        {{"-v"}, 2, "csireplay: -v needs a number"},
        {{"x", "-v", "two"}, 2, "csireplay: -v needs a number"},
        {{"x", "y"}, 2, "csireplay: unexpected argument 'y'"},
        {{"/nonexistent/capture.bin"},
         1,
         "csireplay: cannot open '/nonexistent/capture.bin': No such file or directory"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {CSIREPLAY};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto r = run_program(argv);
        EXPECT_EQ(r.status, c.status) << testing::PrintToString(c.args);
        // Only the first line is compared, as the usage text follows it when the status is 2.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.first_err_line);
        // Even the failed open prints nothing here, because the input is opened before the parser
        // is initialised.
        EXPECT_EQ(r.out, "");
    }
}
