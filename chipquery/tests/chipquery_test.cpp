// chipquery end to end: the built program against the simulated factory
// trusted application, with the chip in a state file of the test's own and
// the client library's call log to see what reached the TEE.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expected_text.h"
#include "run_program.h"

namespace chipquery_test {
namespace {

using Args = std::vector<std::string>;

const std::string kProgram = CHIPQUERY_PATH;

// The search resumes behind the inserted text, so a program path that itself contains "PROG" is
// not expanded again. The string searched for must not be empty, or the loop would not end.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The help names the program as it was started, which here is the full path given to run_program.
std::string usage() {
    return replace_all(kUsage, "PROG", kProgram);
}

// Session set-up and tear-down lines of the call log around one action.
const std::string kInit = "InitializeContext name=NULL -> 0x00000000\n";
// The number after the slash is the return origin: 4 is the trusted application, 3 the TEE itself.
const std::string kOpen =
    "OpenSession uuid=1316a183-894d-43fe-9893-bb946ae10420 login=1 data=NULL op=NULL "
    "origin=NULL -> 0x00000000/4\n";
const std::string kClose = "CloseSession\nFinalizeContext\n";

// Runs the real program as a child process and joins the runs of one test through two files: the
// chip state, which carries burnt bits from one run to the next, and the call log. GoogleTest
// builds a new fixture for each test, so each starts with its own directory and no chip or log
// from another test.
class Chipquery : public ::testing::Test {
  protected:
    // The state and log paths go to every run; the settings of a single case, such as a forced
    // failure, are added behind them.
    RunResult run(const Args& args, const std::vector<std::string>& env = {}) {
        std::vector<std::string> all = {"VELA_TEE_STATE=" + state(), "VELA_TEE_LOG=" + log_path()};
        all.insert(all.end(), env.begin(), env.end());
        return run_program(kProgram, args, all);
    }
    std::string state() const { return dir_.file("chip.txt"); }
    std::string log_path() const { return dir_.file("calls.log"); }
    // The call log since the last look.
    std::string calls() {
        // Emptying the log after reading lets a loop compare each run alone; otherwise the second
        // case would also see the calls of the first.
        const std::string text = read_file(log_path());
        write_file(log_path(), "");
        return text;
    }

    TempDir dir_;
};

// ---------------------------------------------------------------------------
// Argument errors never reach the TEE and exit with status 255.

enum class Help { None, Usage, UsageAndTable };

// One bad command line, the help expected on standard output and the exact error line expected on
// standard error.
struct ArgumentError {
    Args args;
    Help help;
    std::string err;
};

// The program returns -1, and the system keeps only the low eight bits of an exit value, hence
// 255.
TEST_F(Chipquery, ArgumentErrorsPrintTheirLinesAndExit255WithoutTouchingTheTee) {
    // The cases pin the order of the checks. For category 6 the argument count is judged before
    // the subcommand name: "6 foo" gets usage and table, while "6 foo 1" has a plausible count and
    // gets the unknown subcommand line. Numbers are parsed left to right and the first bad one
    // stops the run, so "otpwrite x y z" complains about the index alone. 4294967296 is one more
    // than 32 bits hold, and "08" fails because the leading 0 makes it octal.
    const std::vector<ArgumentError> cases = {
        {{}, Help::Usage, ""},
        {{"x"}, Help::Usage, "Invalid <category>: 'x'\n"},
        {{""}, Help::Usage, "Invalid <category>: ''\n"},
        {{"10x"}, Help::Usage, "Invalid <category>: '10x'\n"},
        {{"4294967296"}, Help::Usage, "Invalid <category>: '4294967296'\n"},
        {{"0", "0"}, Help::Usage, ""},
        {{"2", "1"}, Help::Usage, ""},
        {{"3", "x"}, Help::Usage, ""},
        {{"4", "0", "0"}, Help::Usage, ""},
        {{"1"}, Help::Usage, ""},
        {{"1", "0", "0"}, Help::Usage, ""},
        {{"1", "x"}, Help::None, "Invalid <case>: 'x'\n"},
        {{"5"}, Help::Usage, ""},
        {{"7"}, Help::Usage, ""},
        {{"4294967295"}, Help::Usage, ""},
        {{"6"}, Help::UsageAndTable, ""},
        {{"0x6"}, Help::UsageAndTable, ""},
        {{"6", "otpread"}, Help::UsageAndTable, ""},
        {{"6", "foo"}, Help::UsageAndTable, ""},
        {{"6", "otpread", "1", "2"}, Help::UsageAndTable, ""},
        {{"6", "otpwrite", "1", "2"}, Help::UsageAndTable, ""},
        {{"6", "otpwrite", "1", "2", "3", "4"}, Help::UsageAndTable, ""},
        {{"6", "foo", "1"}, Help::Usage, "Unknown subcommand for category 6: 'foo'\n"},
        {{"6", "OTPREAD", "1"}, Help::Usage, "Unknown subcommand for category 6: 'OTPREAD'\n"},
        {{"6", "otpread", "10x"}, Help::None, "Invalid <otp_index>: '10x'\n"},
        {{"6", "otpread", ""}, Help::None, "Invalid <otp_index>: ''\n"},
        {{"6", "otpread", "08"}, Help::None, "Invalid <otp_index>: '08'\n"},
        {{"6", "otpread", "-1"}, Help::None, "Invalid <otp_index>: '-1'\n"},
        {{"6", "otpread", "0x1FFFFFFFF"}, Help::None, "Invalid <otp_index>: '0x1FFFFFFFF'\n"},
        {{"6", "otpwrite", "x", "y", "z"}, Help::None, "Invalid <otp_index>: 'x'\n"},
        {{"6", "otpwrite", "1", "y", "z"}, Help::None, "Invalid <data>: 'y'\n"},
        {{"6", "otpwrite", "1", "4294967296", "1"}, Help::None, "Invalid <data>: '4294967296'\n"},
        {{"6", "otpwrite", "1", "2", "0xFFFFFFFFF"}, Help::None, "Invalid <mask>: '0xFFFFFFFFF'\n"},
    };
    for (const ArgumentError& c : cases) {
        // The quotes keep an empty argument visible in the trace, where "" and no argument at all
        // would otherwise look alike.
        std::string joined;
        for (const std::string& a : c.args) {
            joined += "'" + a + "' ";
        }
        SCOPED_TRACE("chipquery " + joined);
        const RunResult r = run(c.args);
        // The table is never expected alone; it follows the usage text directly.
        const std::string expected_out = c.help == Help::None    ? ""
                                         : c.help == Help::Usage ? usage()
                                                                 : usage() + kFieldTable;
        EXPECT_EQ(r.out, expected_out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 255);
        // An empty log shows that not even a context was opened before the arguments were refused.
        EXPECT_EQ(calls(), "");
    }
}

// ---------------------------------------------------------------------------
// The five reads against a chip written by hand.

// Item block: distinct bytes everywhere a field is read, 0xEE or 0xFF in the
// bytes between and after them, so a field read from the wrong offset or in
// the wrong byte order shows.
const std::string kChip =
    "jtag_status 0x81\n"
    "chip_rev 0xB3\n"
    "nds_id 0a1b2c3d4e5f6071\n"
    "soc_uid f0e1d2c3b4a59687\n"
    "items 0  78563412efbeadde01000000020000000300000004000080112233445566a5ff\n"
    "items 32 08090a0b0102030405eeeeee0df0feca060708ee21436587eeffc000090a3c1a\n"
    "items 64 efbe0b0c0d0e0f1011ffffffffffffff\n";

// What kChip must decode to. The first four item bytes 78 56 34 12 come out as 0x12345678, and 3c
// 1a at offset 62 as 0x1A3C. The bytes at 36 to 40 count from 1 to 5, so a shift by one offset
// changes a line. The first two lines end in a space because a space is printed after each
// element.
const std::string kItems =
    "TA_Vendor_SegID: 0x12345678 0xDEADBEEF 0x00000001 0x00000002 0x00000003 0x80000004 \n"
    "TA_Vendor_GID: 0x11 0x22 0x33 0x44 0x55 0x66 \n"
    "Security_Indicators: 0xA5\n"
    "BOOT_SegID: 0x0B0A0908\n"
    "Lock_Boot_SegID: 0x01\n"
    "MP_Provision_Done: 0x02\n"
    "REE_Security_Enable: 0x03\n"
    "TEE_Segmentation_Version_Enable: 0x04\n"
    "Boot_Security_Enable: 0x05\n"
    "TEE_SegID: 0xCAFEF00D\n"
    "SCS_Total_Area_Size_Sel: 0x06\n"
    "Background_Check_Enable: 0x07\n"
    "JtagProg_Disable: 0x08\n"
    "REE_SegID: 0x87654321\n"
    "ConcurrencyControl: 0x00C0FFEE\n"
    "v_PubOtpMinConfVer: 0x09\n"
    "v_PubOtpRsaIndex: 0x0A\n"
    "v_PubOtpVID: 0x1A3C\n"
    "v_PubOtpOID: 0xBEEF\n"
    "OtpWrtPwdProt: 0x0B\n"
    "JTAG_Protection: 0x0C\n"
    "JTAG_Protection_dup: 0x0D\n"
    "BSCAN_Protection: 0x0E\n"
    "BSCAN_Protection_dup: 0x0F\n"
    "STEST_Protection: 0x10\n"
    "STEST_Protection_dup: 0x11\n";

// One read command: its arguments, the function name and number that its failure line prints, the
// command code and buffer size seen in the log, and the output for kChip.
struct BufferRead {
    Args args;
    const char* name;
    const char* command;
    int size;
    int failure_line;
    std::string out;
};

// The one-byte values are printed in decimal, so 0x81 becomes 129 and 0xB3 becomes 179. The two
// 8-byte ids appear in stored byte order, unlike the little-endian item fields. Category 1 is run
// with case 0 and case 7 and expects the same command and output from both.
const std::vector<BufferRead> kReads = {
    {{"0"}, "_read_jtag_status", "0xE007", 1, 444, "Read AUTO JTAG status: 129\n"},
    {{"1", "0"}, "_read_cas4_pubOtp", "0xE006", 8, 504, "CAS4 NDS_ID: 0a1b2c3d4e5f6071\n"},
    {{"1", "7"}, "_read_cas4_pubOtp", "0xE006", 8, 504, "CAS4 NDS_ID: 0a1b2c3d4e5f6071\n"},
    {{"2"}, "_read_public_otp_items", "0xE008", 256, 572, kItems},
    {{"3"}, "_read_SOC_UID", "0xE009", 8, 630, "SOC_UID: f0e1d2c3b4a59687\n"},
    {{"4"}, "_read_chip_rev", "0xE00A", 1, 685, "Chip revision: 179\n"},
};

// Flag 0x2 is TEEC_MEM_OUTPUT: the block is only filled by the application.
std::string alloc_line(int size, const char* result = "0x00000000") {
    return "AllocateSharedMemory size=" + std::to_string(size) + " flags=0x2 -> " + result + "\n";
}

// Type 0x000E is a partial output memory reference in the first parameter with the other three
// unused. For 8 bytes the parameter reads m(0,8/8). These reads pass no origin pointer, unlike the
// word commands, whose log lines say origin=set.
std::string invoke_line(const BufferRead& read, const std::string& result) {
    const std::string size = std::to_string(read.size);
    return std::string("InvokeCommand cmd=") + read.command + " types=0x000E p0=m(0," + size + "/" +
           size + ") origin=NULL -> " + result + "\n";
}

std::string release_line(int size) {
    return "ReleaseSharedMemory size=" + std::to_string(size) + "\n";
}

// The whole log is compared as one string, so an extra call, a missing one or a changed order
// fails. In particular the buffer must be released before the session and context are closed.
TEST_F(Chipquery, EachReadIsOneCommandOnItsOwnSessionAndPrintsTheChip) {
    write_file(state(), kChip);
    for (const BufferRead& read : kReads) {
        SCOPED_TRACE(read.name);
        const RunResult r = run(read.args);
        EXPECT_EQ(r.out, read.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(calls(), kInit + kOpen + alloc_line(read.size) +
                               invoke_line(read, "0x00000000/4") + release_line(read.size) +
                               kClose);
    }
}

// The tear-down expected is the same as after a success; only the result in the invoke line
// differs. No chip state is written, since the command is made to fail by the environment setting.
// The message goes to standard output and standard error stays empty.
TEST_F(Chipquery, AFailedCommandPrintsItsLineAndReleasesEverything) {
    for (const BufferRead& read : kReads) {
        SCOPED_TRACE(read.name);
        const RunResult r =
            run(read.args, {std::string("VELA_TEE_FAIL_INVOKE=") + read.command + ":0xFF000001"});
        EXPECT_EQ(r.out, std::string(read.name) + ":" + std::to_string(read.failure_line) +
                             ": ret=0xff000001\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(calls(), kInit + kOpen + alloc_line(read.size) +
                               invoke_line(read, "0xFF000001/4") + release_line(read.size) +
                               kClose);
    }
}

// ---------------------------------------------------------------------------
// Session set-up and shared memory failures.

struct SetupFailure {
    // A NAME=value setting that makes one client library call return the given result.
    const char* env;
    std::string out;
    std::string calls;
};

// Every failure must undo exactly what was set up before it, and nothing more.
TEST_F(Chipquery, ContextSessionAndAllocationFailuresStopTheRead) {
    const std::string open_failed =
        "OpenSession uuid=1316a183-894d-43fe-9893-bb946ae10420 login=1 data=NULL op=NULL "
        "origin=NULL -> 0xFFFF0008/3\n";
    // The cases fail one step later each time. Without a context there is nothing to close;
    // without a session only the context is finalized; a failed allocation closes both but logs no
    // release, since no block was obtained. The last case expects size 8 because all three run
    // category 3.
    const std::vector<SetupFailure> cases = {
        {"VELA_TEE_FAIL_INIT=0xFFFF000E",
         "Factory_TZInitialize:333: ret=0xffff000e\nTZ initialize failed\n",
         "InitializeContext name=NULL -> 0xFFFF000E\n"},
        {"VELA_TEE_FAIL_OPEN=0xFFFF0008",
         "Factory_TZInitialize:367: ret=0xffff0008\nTZ initialize failed\n",
         kInit + open_failed + "FinalizeContext\n"},
        {"VELA_TEE_FAIL_ALLOC=0xFFFF000C", "TEEC allocate SHM fail[ret=0xffff000c]\n",
         kInit + kOpen + alloc_line(8, "0xFFFF000C") + kClose},
    };
    for (const SetupFailure& c : cases) {
        SCOPED_TRACE(c.env);
        const RunResult r = run({"3"}, {c.env});
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(calls(), c.calls);
    }
}

// A failed set-up is reported twice: the set-up lines on standard output, then the command's own
// line with index and status on standard error. The write also shows its request first, because
// that is printed before the session is opened.
TEST_F(Chipquery, WordCommandsReportAFailedSessionAsTheirOwnFailure) {
    const std::string tz_failed =
        "Factory_TZInitialize:367: ret=0xffff0008\nTZ initialize failed\n";
    RunResult r = run({"6", "otpread", "5"}, {"VELA_TEE_FAIL_OPEN=0xFFFF0008"});
    EXPECT_EQ(r.out, tz_failed);
    EXPECT_EQ(r.err, "otpread failed for index 5 (status=1)\n");
    EXPECT_EQ(r.status, 1);

    r = run({"6", "otpwrite", "5", "0x500", "0xFFF"}, {"VELA_TEE_FAIL_OPEN=0xFFFF0008"});
    EXPECT_EQ(r.out, "_otp_write: idx=5, val=0x00000500, mask=0x00000FFF\n" + tz_failed);
    EXPECT_EQ(r.err, "otpwrite failed for index 5 (status=1)\n");
    EXPECT_EQ(r.status, 1);
}

// The setting may carry an origin as its third part, here 2; without one the log and the message
// show 4. The values differ so that a printed constant could not pass for the returned origin.
TEST_F(Chipquery, WordCommandsPrintTheResultAndOriginOfAFailedInvoke) {
    RunResult r = run({"6", "otpread", "5"}, {"VELA_TEE_FAIL_INVOKE=0xE00C:0xFFFF000E:2"});
    // A failed read still prints its value line, here with zeros, but not the "OTP[5] = ..." line
    // of a success.
    EXPECT_EQ(r.out,
              "_otp_read:746: Invoke failed, res=0xffff000e origin=2\n"
              "_otp_read: idx=5, val=0x00000000, mask=0x00000000\n");
    EXPECT_EQ(r.err, "otpread failed for index 5 (status=1)\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(calls(), kInit + kOpen +
                           "InvokeCommand cmd=0xE00C types=0x0221 p0=v(0x5,0x0) p1=v(0x0,0x0) "
                           "p2=v(0x0,0x0) origin=set -> 0xFFFF000E/2\n" +
                           kClose);

    // The star stands in place of a command code and also hits the write command.
    r = run({"6", "otpwrite", "5", "0x500", "0xFFF"}, {"VELA_TEE_FAIL_INVOKE=*:0xFF000001"});
    EXPECT_EQ(r.out,
              "_otp_write: idx=5, val=0x00000500, mask=0x00000FFF\n"
              "_otp_write: Invoke failed (idx=5, val=0x00000500, mask=0x00000FFF), "
              "res=0xFF000001 origin=4\n");
    EXPECT_EQ(r.err, "otpwrite failed for index 5 (status=1)\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(calls(), kInit + kOpen +
                           "InvokeCommand cmd=0xE00D types=0x0111 p0=v(0x5,0x0) p1=v(0x500,0x0) "
                           "p2=v(0xFFF,0x0) origin=set -> 0xFF000001/4\n" +
                           kClose);
}

// ---------------------------------------------------------------------------
// OTP words: the number rule, the index limit, and the fuses as seen through
// otpread and otpwrite, one run after the other on the same chip.

struct Step {
    // One run and everything it must print and return; the order of steps matters because they
    // share a chip.
    Args args;
    std::string out;
    std::string err;
    int status;
};

// The member pointer is there for access: run is protected, so this free function cannot name it,
// but the fixture can hand it over. A call through a pointer has no default arguments, hence the
// explicit empty environment.
void run_steps(Chipquery& test,
               RunResult (Chipquery::*run)(const Args&, const std::vector<std::string>&),
               const std::vector<Step>& steps) {
    for (const Step& s : steps) {
        std::string joined;
        for (const std::string& a : s.args) {
            joined += a + " ";
        }
        SCOPED_TRACE("chipquery " + joined);
        const RunResult r = (test.*run)(s.args, {});
        EXPECT_EQ(r.out, s.out);
        EXPECT_EQ(r.err, s.err);
        EXPECT_EQ(r.status, s.status);
    }
}

class OtpWords : public Chipquery {
  protected:
    // The pointer is taken through OtpWords, since a derived class may not form a pointer to a
    // protected member through the base name. Its type is still a member of Chipquery, which is
    // what run_steps accepts.
    void steps(const std::vector<Step>& list) { run_steps(*this, &OtpWords::run, list); }
    // Runs before each test, so bits burnt in one test are not there in the next, while the steps
    // within a test build on each other.
    void SetUp() override {
        // A chip as the chip factory left it: the customer id and production
        // flag burnt, everything else blank.
        write_file(state(), "otp 203 0x1234\notp 204 0x1\n");
    }
};

// The index is given twice: as typed and as printed, which is always decimal. Typed "010" is
// printed as 8. A successful read gives two lines, one from _otp_read and one from the command
// line.
Step read_ok(const std::string& index_arg, const std::string& idx, const std::string& value,
             const std::string& mask) {
    return {{"6", "otpread", index_arg},
            "_otp_read: idx=" + idx + ", val=" + value + ", mask=" + mask + "\nOTP[" + idx +
                "] = " + value + ", mask=" + mask + "\n",
            "",
            0};
}

// The same strings serve as arguments and as expected output, so data and mask must be written as
// 0x with eight uppercase digits and the index in plain decimal. Passing "0x500" would fail, as
// the program prints 0x00000500.
Step write_ok(const std::string& idx, const std::string& data, const std::string& mask) {
    return {{"6", "otpwrite", idx, data, mask},
            "_otp_write: idx=" + idx + ", val=" + data + ", mask=" + mask + "\nWrote OTP[" + idx +
                "]: data=" + data + " mask=" + mask + "\n",
            "",
            0};
}

// Takes the result in uppercase hex, as the write's failure line prints it; the read's failure
// line uses lowercase. The origin is 4 because the application itself refuses.
Step write_refused(const std::string& idx, const std::string& data, const std::string& mask,
                   const std::string& res) {
    return {{"6", "otpwrite", idx, data, mask},
            "_otp_write: idx=" + idx + ", val=" + data + ", mask=" + mask +
                "\n_otp_write: Invoke failed (idx=" + idx + ", val=" + data + ", mask=" + mask +
                "), res=" + res + " origin=4\n",
            "otpwrite failed for index " + idx + " (status=1)\n",
            1};
}

// Words 8 and 10 are first given their own index as value, so a read shows which word was reached.
// Reading "010" must give 8; taken as decimal it would give 0x0000000A.
TEST_F(OtpWords, IndicesFollowTheNumberRule) {
    steps({
        write_ok("8", "0x00000008", "0xFFFFFFFF"),
        write_ok("10", "0x0000000A", "0xFFFFFFFF"),
        read_ok("010", "8", "0x00000008", "0xFFFFFFFF"),
        read_ok("0xA", "10", "0x0000000A", "0xFFFFFFFF"),
        read_ok("0XA", "10", "0x0000000A", "0xFFFFFFFF"),
        read_ok("10", "10", "0x0000000A", "0xFFFFFFFF"),
    });
}

// Only bits set in both data and mask are burnt: 0x1A2B3C4D under 0xFFFF0000 leaves 0x1A2B0000,
// and adding bit 0 gives 0x1A2B0001. The read after each refused or empty write checks that the
// word did not change.
TEST_F(OtpWords, BitsAreSetUnderTheMaskAndNeverCleared) {
    steps({
        read_ok("3", "3", "0x00000000", "0xFFFFFFFF"),
        write_ok("3", "0x1A2B3C4D", "0xFFFF0000"),
        read_ok("3", "3", "0x1A2B0000", "0xFFFFFFFF"),
        write_ok("3", "0x00000001", "0x00000001"),
        read_ok("3", "3", "0x1A2B0001", "0xFFFFFFFF"),
        // Asking for a burnt bit to be 0 fails and leaves it set.
        write_refused("3", "0x00000000", "0xFFFFFFFF", "0xFF000001"),
        read_ok("3", "3", "0x1A2B0001", "0xFFFFFFFF"),
        // Nothing under the mask, nothing burnt.
        write_ok("3", "0xFFFFFFFF", "0x00000000"),
        read_ok("3", "3", "0x1A2B0001", "0xFFFFFFFF"),
        // A one-bit field keeps only its bit.
        write_ok("115", "0xFFFFFFFF", "0xFFFFFFFF"),
        read_ok("115", "115", "0x00000001", "0x00000001"),
    });
}

// Words 203 and 204 refuse writes with 0xFF000051, and word 108 accepts a write but refuses the
// read with 0xFF000052. The second read of 203 shows that the refused write left 0x1234 in place.
TEST_F(OtpWords, ReadOnlyAndWriteOnlyFieldsRefuseTheOtherWay) {
    steps({
        read_ok("203", "203", "0x00001234", "0x0000FFFF"),
        write_refused("203", "0x0000FFFF", "0x0000FFFF", "0xFF000051"),
        read_ok("203", "203", "0x00001234", "0x0000FFFF"),
        write_refused("204", "0x00000001", "0x00000001", "0xFF000051"),
        write_ok("108", "0xCAFEF00D", "0xFFFFFFFF"),
        // A refused read still prints what the application left: here the mask.
        {{"6", "otpread", "108"},
         "_otp_read:746: Invoke failed, res=0xff000052 origin=4\n"
         "_otp_read: idx=108, val=0x00000000, mask=0xFFFFFFFF\n",
         "otpread failed for index 108 (status=1)\n",
         1},
    });
}

// Index 50 lies between 31 and 100, and 150 between 117 and 200. Both are below the program's
// limit, so the refusal carries origin 4 and comes from the application.
TEST_F(OtpWords, HolesInTheTableAreLeftToTheApplicationToRefuse) {
    steps({
        {{"6", "otpread", "50"},
         "_otp_read:746: Invoke failed, res=0xff000050 origin=4\n"
         "_otp_read: idx=50, val=0x00000000, mask=0x00000000\n",
         "otpread failed for index 50 (status=1)\n",
         1},
        write_refused("150", "0x00000001", "0x00000001", "0xFF000050"),
    });
}

TEST_F(OtpWords, Index205IsPassedOnAnd206IsRefusedWithoutASession) {
    // The highest index accepted: 205 appears in the log as 0xCD, and its mask shows a field one
    // bit wide.
    RunResult r = run({"6", "otpread", "205"});
    EXPECT_EQ(r.out,
              "_otp_read: idx=205, val=0x00000000, mask=0x00000001\n"
              "OTP[205] = 0x00000000, mask=0x00000001\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(calls(), kInit + kOpen +
                           "InvokeCommand cmd=0xE00C types=0x0221 p0=v(0xCD,0x0) p1=v(0x0,0x0) "
                           "p2=v(0x0,0x0) origin=set -> 0x00000000/4\n" +
                           kClose);

    // The log was emptied by the check above, so the empty log expected at the end covers all
    // three refusals together. With 0xFFFFFFFF the request line shows -1, while the other two
    // lines show 4294967295.
    steps({
        {{"6", "otpread", "206"},
         "_otp_read: invalid otp index 206\n",
         "otpread failed for index 206 (status=1)\n",
         1},
        // A write prints its request before the index test.
        {{"6", "otpwrite", "300", "1", "1"},
         "_otp_write: idx=300, val=0x00000001, mask=0x00000001\n"
         "_otp_write: invalid otp index 300\n",
         "otpwrite failed for index 300 (status=1)\n",
         1},
        {{"6", "otpwrite", "0xFFFFFFFF", "1", "1"},
         "_otp_write: idx=-1, val=0x00000001, mask=0x00000001\n"
         "_otp_write: invalid otp index 4294967295\n",
         "otpwrite failed for index 4294967295 (status=1)\n",
         1},
    });
    EXPECT_EQ(calls(), "");
}

}  // namespace
}  // namespace chipquery_test
