/*
 * Checks the helpers for console messages, the run log, hex dumps and files by comparing what they
 * print, return and leave on disk. Messages always go to the console, and also to a log file
 * between vela_csi_util_init and vela_csi_util_deinit. That open log is state shared by the whole
 * process, so the RunLog tests close it before they read the file and once more when they end.
 * console_of returns the printed text with times and line numbers masked; where the raw form
 * matters, a test captures the output itself or reads the log.
 */
#include "util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "fixture.h"
#include "test_dir.h"

namespace fs = std::filesystem;
using vela_test::console_of;

namespace {

// Reads in binary mode, so bytes are compared as they lie on disk. A file that can't be opened
// gives an empty string, not an error.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class RunLog : public testing::Test {
  protected:
    void SetUp() override { dir_ = vela_test::fresh_test_dir("vela-log"); }
    // Also runs when a test stops early at an ASSERT. The log is closed first, so that no later
    // message goes to a file whose directory is gone.
    void TearDown() override {
        vela_csi_util_deinit();
        fs::remove_all(dir_);
    }
    fs::path dir_;
};

}  // namespace

// The function name decides whether name and line are shown. Without a name, any line number but 0
// still asks for the time stamp, and 0 leaves the message bare.
TEST(UtilPrint, PrefixForms) {
    EXPECT_EQ(console_of([] { vela_util_print("some_function", 42, "value=%d\n", 7); }),
              "[T] some_function(L): value=7\n");
    EXPECT_EQ(console_of([] { vela_util_print(nullptr, 3, "stamp only\n"); }), "[T] stamp only\n");
    EXPECT_EQ(console_of([] { vela_util_print(nullptr, 0, "bare\n"); }), "bare\n");
    // The raw prefix: seconds, dot, six digits of microseconds, blank.
    testing::internal::CaptureStdout();
    // console_of would mask the very digits under test, so the output is captured directly here.
    vela_util_print("f", 9, "x\n");
    std::fflush(stdout);
    EXPECT_TRUE(std::regex_match(testing::internal::GetCapturedStdout(),
                                 std::regex(R"(\[\d+\.\d{6}\] f\(9\): x\n)")));
}

TEST(UtilPrint, MessageLongerThanTheBufferIsCut) {
    const std::string big(3 * kVelaPrintBufferSize, 'z');
    const std::string out = console_of([&] { VELA_REPORT("%s", big.c_str()); });
    // One byte of the buffer goes to the terminating zero, so a text three times its size comes
    // out as size - 1 characters. VELA_REPORT adds no prefix that would take up room.
    EXPECT_EQ(out, std::string(kVelaPrintBufferSize - 1, 'z'));
    // The buffer is still usable afterwards.
    EXPECT_EQ(console_of([] { VELA_REPORT("after\n"); }), "after\n");
}

TEST(UtilPrint, VersionBanner) {
    // The last line depends on the platform: it holds where long has 8 bytes.
    EXPECT_EQ(console_of([] { vela_util_show_version(); }),
              "[T] vela_util_show_version(L): \n"
              "***********************************************\n"
              "***        VELA CIS MODULE V0.87 \t    ***\n"
              "***********************************************\n"
              "sizeof(int)=4, sizeof(long)=8 -> 64-bit system\n\n");
}

TEST(UtilHexdump, ColumnsOfAFullAndAPartialLine) {
    const unsigned char data[20] = {'A', 'B', 'C', 'D', 'E', 'F', 'G',  'H',  'I',  'J',
                                    'K', 'L', 'M', 'N', 'O', 'P', 0x00, 0x7F, 0x20, 0x7E};
    // The text column starts at position 78 on every line: 8 for the offset, 3 for each byte, then
    // blanks. With 16 bytes that is 8 + 48 + 22, with 4 bytes 8 + 12 + 58. After the text come two
    // blanks for each byte shown, 32 or 8. Bytes outside 0x20 to 0x7E appear as dots.
    const std::string line1 = "  0000: 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 " +
                              std::string(22, ' ') + "ABCDEFGHIJKLMNOP" + std::string(32, ' ');
    const std::string line2 =
        "  0010: 00 7f 20 7e " + std::string(58, ' ') + ".. ~" + std::string(8, ' ');
    ASSERT_EQ(line1.size(), 126u);
    ASSERT_EQ(line2.size(), 90u);
    EXPECT_EQ(console_of([&] { vela_util_hexdump("Broken", data, 20); }),
              "Broken(20):\n" + line1 + "\n" + line2 + "\n");
    EXPECT_EQ(console_of([&] { vela_util_hexdump("", data, 1); }),
              "  0000: 41 " + std::string(67, ' ') + "A" + std::string(2, ' ') + "\n")
        << "no title line for an empty title";
}

TEST_F(RunLog, MessagesReachConsoleAndLogUntilDeinit) {
    const fs::path nested = dir_ / "a" / "b";
    ASSERT_EQ(vela_csi_util_init(nested.c_str(), "run.log"), 0);
    EXPECT_TRUE(fs::is_directory(nested)) << "the log directory is created";
    const std::string out = console_of([] { VELA_PRINT("logged %d\n", 1); });
    EXPECT_EQ(vela_csi_util_deinit(), 0);
    console_of([] { VELA_PRINT("console only\n"); });
    // The log holds raw times and line numbers, so it is masked before it is compared with the
    // console text. Equality also proves that the message printed after the deinit did not reach
    // the file.
    EXPECT_EQ(vela_test::mask(read_file(nested / "run.log")), out);
    EXPECT_EQ(vela_csi_util_deinit(), 0) << "a second deinit is harmless";
}

TEST_F(RunLog, DirectoryNameIsNotGivenToAShell) {
    // A shell would split this name at the semicolon and create "pwned" in the current directory.
    // Taken literally, it is just one oddly named directory. The null file name in the call below
    // selects the default, csi_dump.log.
    const fs::path odd = dir_ / "x; touch pwned";
    ASSERT_EQ(vela_csi_util_init(odd.c_str(), nullptr), 0);
    vela_csi_util_deinit();
    EXPECT_TRUE(fs::exists(odd / "csi_dump.log"));
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(RunLog, SizeRuleEmptiesOnlyALogAboveTheLimit) {
    struct Case {
        uint64_t size;
        bool kept;
    };
    // The limit itself is still allowed; one byte more empties the log when it is opened.
    for (const Case c : {Case{kVelaLogSizeLimit, true}, Case{kVelaLogSizeLimit + 1, false}}) {
        const fs::path log = dir_ / "csi_dump.log";
        // The log left by the case before would otherwise carry over into this one.
        fs::remove(log);
        { std::ofstream(log) << "old\n"; }
        fs::resize_file(log, c.size);
        ASSERT_EQ(vela_csi_util_init(dir_.c_str(), "csi_dump.log"), 0);
        console_of([] { VELA_REPORT("new\n"); });
        vela_csi_util_deinit();
        // "new\n" is 4 bytes and VELA_REPORT writes no prefix, so a kept log grows by exactly 4
        // and an emptied one holds just those 4.
        EXPECT_EQ(fs::file_size(log), c.kept ? c.size + 4 : 4) << c.size;
    }
}

TEST_F(RunLog, OpenFailureIsReported) {
    // A regular file used as a directory can't be opened by any user, root included, which a test
    // based on permissions could not promise. With a null directory the file name is taken as the
    // whole path.
    const fs::path blocked = dir_ / "file";
    { std::ofstream(blocked) << "x"; }
    std::string out;
    out =
        console_of([&] { EXPECT_EQ(vela_csi_util_init(nullptr, (blocked / "log").c_str()), -1); });
    EXPECT_NE(out.find("***Error, can't open log file '" + (blocked / "log").string() + "'\n"),
              std::string::npos)
        << out;
}

TEST_F(RunLog, TwoThreadsKeepEveryMessageWhole) {
    ASSERT_EQ(vela_csi_util_init(dir_.c_str(), "csi_dump.log"), 0);
    constexpr int kEach = 3000;
    auto writer = [](int id) {
        for (int i = 0; i < kEach; ++i) {
            VELA_PRINT("thread %d message %d %s\n", id, i, "payload-payload-payload");
        }
    };
    console_of([&] {
        std::thread a(writer, 1);
        std::thread b(writer, 2);
        a.join();
        b.join();
    });
    // Closing the log first makes sure that all of it is in the file before it is read.
    vela_csi_util_deinit();
    std::istringstream log(read_file(dir_ / "csi_dump.log"));
    const std::regex whole(
        R"(\[\d+\.\d{6}\] operator\(\)\(\d+\): thread ([12]) message (\d+) payload-payload-payload)");
    // Torn or mixed lines fail the pattern, and lost ones leave the set too small. A set is used
    // so that a line written twice can't make up for a lost one: 2 * 3000 different keys are
    // needed.
    std::set<std::string> seen;
    std::string line;
    while (std::getline(log, line)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, whole)) << line;
        seen.insert(m[1].str() + ":" + m[2].str());
    }
    EXPECT_EQ(seen.size(), 2u * kEach);
}

TEST(UtilInout, FailuresAndTheirCodes) {
    std::string out = console_of([] {
        EXPECT_EQ(vela_inout_open(nullptr, "r"), nullptr);
        EXPECT_EQ(vela_inout_open("/nonexistent-dir/x", "r"), nullptr);
        const char byte = 1;
        // The arguments are checked in order, handle, data, length, each with its own code. The
        // two calls on stdout are refused before anything is written, so no stray byte shows up in
        // the expected text.
        EXPECT_EQ(vela_inout_write(nullptr, &byte, 1), -1);
        EXPECT_EQ(vela_inout_write(stdout, nullptr, 1), -2);
        EXPECT_EQ(vela_inout_write(stdout, &byte, 0), -3);
        EXPECT_EQ(vela_inout_close(nullptr), -1);
    });
    EXPECT_EQ(out,
              "[T] vela_inout_open(L): ***Error, invalid file name!\n"
              "[T] vela_inout_open(L): ***Error, fail to open '/nonexistent-dir/x'!\n"
              "[T] vela_inout_write(L): ***Error, invalid file handle!\n"
              "[T] vela_inout_write(L): ***Error, invalid data pointer!\n"
              "[T] vela_inout_write(L): ***Error, invalid len=0!\n"
              "[T] vela_inout_close(L): ***Error, invalid file handle!\n");
    // A size of 0 stands for a missing name or file as well as for an empty file, so callers can't
    // tell these apart by the size.
    EXPECT_EQ(vela_inout_file_size(nullptr), 0u);
    EXPECT_EQ(vela_inout_file_size("/nonexistent-dir/x"), 0u);
}

TEST(UtilInout, CaptureFileRoundTrip) {
    // The process number keeps test runs that share the temporary directory from using the same
    // file.
    const fs::path path = fs::temp_directory_path() / ("vela-inout-" + std::to_string(::getpid()));
    FILE* f = vela_inout_open_binary(path.c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(vela_inout_write(f, "abc", 3), 3);
    EXPECT_EQ(vela_inout_close(f), 0);
    // The size is asked for by name, so the file is closed first: bytes still held in the stream's
    // buffer would not be counted.
    EXPECT_EQ(vela_inout_file_size(path.c_str()), 3u);
    EXPECT_EQ(read_file(path), "abc");
    fs::remove(path);
}
