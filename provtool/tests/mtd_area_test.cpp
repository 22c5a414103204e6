// The MTD area writer end to end: mtd_area_probe runs it on the simulated
// flash; the device's content, erase counts and call log are checked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "process.h"
#include "test_dir.h"

namespace fs = std::filesystem;

namespace {

// Runs the area writer in a child process on simulated flash and judges it by what it leaves
// behind. The fixture lays out a patterned device file and a data file, probe() starts the program
// with the simulation preloaded, and the tests then read its output, the device content, the erase
// count per block and the call log. Together these show that a write reads whole blocks, erases
// and programs them, reads them back and leaves the bytes around the data as they were. The line
// below is printed once the device information has been read, so expected texts for later failures
// begin with it; its sizes are hexadecimal.
const std::string kInfo12 = "mtd device type[3], flags[c00] size[20000] erasesize[10000]\n";

class MtdArea : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = vela_test::fresh_test_dir("mtd-area");
        // Old content of /dev/mtd12 (two 64 KiB blocks): a pattern that the
        // writer must keep outside the data.
        old_.resize(0x20000);
        // The i / 256 term shifts the pattern from one 256-byte page to the next: byte 0 is 0x00
        // but byte 256 is 0x01. Old bytes put back one page off would therefore show.
        for (std::size_t i = 0; i < old_.size(); ++i) {
            old_[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
        }
        write("mtd12", old_);
        // As long as the longest write in these tests, 0x40000 bytes; the probe gives up before it
        // writes if the file is shorter than the requested length.
        write("data", std::string(0x40000, '\xA5'));
    }
    void TearDown() override { fs::remove_all(dir_); }
    void write(const std::string& name, const std::string& content) {
        std::ofstream(dir_ / name, std::ios::binary) << content;
    }
    std::string file(const std::string& name) const {
        return vela_test::slurp((dir_ / name).string());
    }
    // Each call is a new process, so only the files in dir_ carry over from one call to the next.
    // A fail rule names a call and a device, then optionally which occurrence to hit and "short"
    // for a partial transfer; with no rule the variable is not set at all.
    vela_test::ProcessResult probe(const std::string& device, const std::string& offset,
                                   const std::string& length, const std::string& fail = "") {
        std::vector<std::string> env = {"VELA_MTD_DIR=" + dir_.string(), "VELA_MTD12_SIZE=0x20000",
                                        "VELA_MTD_ERASESIZE=0x10000"};
        if (!fail.empty()) {
            env.push_back("VELA_MTD_FAIL=" + fail);
        }
        vela_test::ProcessOptions options;
        options.env = env;
        options.preload = MTD_SIM_LIBRARY;
        return vela_test::run_program(
            {MTD_AREA_PROBE_PATH, device, offset, length, (dir_ / "data").string()}, options);
    }
    fs::path dir_;
    std::string old_;
};

TEST_F(MtdArea, KeyImageRewritesExactlyTheFirstBlock) {
    const vela_test::ProcessResult r = probe("/dev/mtd12", "0", "5120");
    EXPECT_EQ(r.out, kInfo12 + "result 0\n");
    EXPECT_EQ(r.err, "");  // never programs over unerased bytes
    // The order matters: the block is read before the erase so that its old bytes can be put back,
    // and every transfer has its own seek because the one before moved the position. The last read
    // fetches the block again after programming. Although only 5120 bytes are new, all transfers
    // are of the full 0x10000.
    EXPECT_EQ(file("mtd12.log"),
              "open\nmemgetinfo\nlseek 0x0\nread 0x0 0x10000\nerase 0x0 0x10000\nlseek 0x0\n"
              "write 0x0 0x10000\nlseek 0x0\nread 0x0 0x10000\nclose\n");
    EXPECT_EQ(file("mtd12.erases"), "0 1\n1 0\n");
    // Compared inside EXPECT_TRUE so that a mismatch does not print 128 KiB of binary data twice.
    EXPECT_TRUE(file("mtd12") == std::string(5120, '\xA5') + old_.substr(5120));
}

// From 0x1000 the data runs to 0x11000, which is 0x1000 bytes into the second block. Both blocks
// are therefore erased once, and old bytes must survive in front of the data in one and behind it
// in the other.
TEST_F(MtdArea, UnalignedDataKeepsTheRestOfItsBlocks) {
    const vela_test::ProcessResult r = probe("/dev/mtd12", "0x1000", "0x10000");
    EXPECT_EQ(r.out, kInfo12 + "result 0\n");
    EXPECT_EQ(file("mtd12.erases"), "0 1\n1 1\n");
    EXPECT_TRUE(file("mtd12") ==
                old_.substr(0, 0x1000) + std::string(0x10000, '\xA5') + old_.substr(0x11000));
}

// 262144 is 0x40000, so the data starts on the edge of block 4 and ends with block 7. The erase
// counts show that a write ending exactly on an edge does not touch block 8.
TEST_F(MtdArea, PrebootCopyCoversExactlyFourBlocks) {
    const vela_test::ProcessResult r = probe("/dev/mtd1", "262144", "262144");
    EXPECT_EQ(r.out, "mtd device type[3], flags[c00] size[200000] erasesize[10000]\nresult 0\n");
    EXPECT_EQ(file("mtd1.erases"),
              "0 0\n1 0\n2 0\n3 0\n4 1\n5 1\n6 1\n7 1\n8 0\n9 0\n10 0\n11 0\n12 0\n13 0\n14 0\n"
              "15 0\n16 0\n17 0\n18 0\n19 0\n20 0\n21 0\n22 0\n23 0\n24 0\n25 0\n26 0\n27 0\n28 0\n"
              "29 0\n30 0\n31 0\n");
    const std::string flash = file("mtd1");
    EXPECT_TRUE(flash.substr(0x40000, 0x40000) == std::string(0x40000, '\xA5'));
    // No file was laid down for this device, so everything outside the four blocks must read as
    // erased flash, 0xFF.
    EXPECT_TRUE(flash.substr(0, 0x40000) + flash.substr(0x80000) ==
                std::string(0x200000 - 0x40000, '\xFF'));
}

// 0x1f000 plus 0x1001 is 0x20001, one byte more than the partition holds. The log shows that the
// refusal comes straight after the size is known and still closes the device.
TEST_F(MtdArea, DataPastThePartitionIsRefusedBeforeAnyErase) {
    // The second case wraps to 0x1 in 32-bit arithmetic.
    const std::pair<const char*, const char*> cases[] = {{"0x1f000", "0x1001"},
                                                         {"0xffffffff", "2"}};
    for (const auto& [offset, length] : cases) {
        // Makes the log hold the calls of this case alone.
        fs::remove(dir_ / "mtd12.log");
        const vela_test::ProcessResult r = probe("/dev/mtd12", offset, length);
        EXPECT_EQ(r.out, kInfo12 + "out of mtd size\nresult -1\n") << offset;
        EXPECT_EQ(file("mtd12.log"), "open\nmemgetinfo\nclose\n") << offset;
        EXPECT_TRUE(file("mtd12") == old_) << offset;
    }
}

// The rules follow the call order of a one-block write: seek 1 and read 1 save the block, seek 2
// leads to the write, seek 3 and read 2 to the read-back. Failures of open and memgetinfo come
// before the information line, so their texts lack it. A short transfer counts as a failure, and a
// failing close turns even a finished write into -1.
TEST_F(MtdArea, EveryFailingCallFailsTheStep) {
    struct Case {
        std::string rule;
        std::string out;
    } const cases[] = {
        {"open:mtd12", "open mtd device fail\nresult -1\n"},
        {"memgetinfo:mtd12", "mtd getmeminfo fail\nresult -1\n"},
        {"lseek:mtd12:1", kInfo12 + "lseek fail\nresult -1\n"},
        {"read:mtd12:1", kInfo12 + "read data fail\nresult -1\n"},
        {"read:mtd12:1:short", kInfo12 + "read data fail\nresult -1\n"},
        {"memerase:mtd12",
         kInfo12 + "mtd erase fail, block_align_addr = 0, block_align_size = 10000\nresult -1\n"},
        {"lseek:mtd12:2", kInfo12 + "lseek fail\nresult -1\n"},
        {"write:mtd12", kInfo12 + "write data fail\nresult -1\n"},
        {"write:mtd12:1:short", kInfo12 + "write data fail\nresult -1\n"},
        {"lseek:mtd12:3", kInfo12 + "lseek fail\nresult -1\n"},
        {"read:mtd12:2", kInfo12 + "read data fail\nresult -1\n"},
        {"read:mtd12:2:short", kInfo12 + "read data fail\nresult -1\n"},
        {"close:mtd12", kInfo12 + "close mtd device fail\nresult -1\n"},
    };
    // The device file is not restored between rounds, and a case that fails after the erase may
    // leave the block changed; only the output is compared for that reason.
    for (const Case& c : cases) {
        const vela_test::ProcessResult r = probe("/dev/mtd12", "0", "5120", c.rule);
        EXPECT_EQ(r.out, c.out) << c.rule;
    }
}

}  // namespace
