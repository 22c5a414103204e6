// The simulated MTD flash, driven through plain system calls by mtd_poke
// under the preload library: geometry from the environment, NOR erase and
// program semantics, erase counts, bounds, injected failures, pass-through.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "process.h"
#include "test_dir.h"

namespace fs = std::filesystem;
using vela_test::run_program;
using vela_test::slurp;
using RunResult = vela_test::ProcessResult;

namespace {

// Only the child started by run_program gets the simulator. The test process itself does not load
// it, so its checks look at the plain files the simulator leaves behind.
vela_test::ProcessOptions preloaded(std::vector<std::string> env) {
    vela_test::ProcessOptions options;
    options.env = std::move(env);
    options.preload = MTD_SIM_LIBRARY;
    return options;
}

// Every poke is a separate process, so whatever one run programs or erases reaches the next only
// through the files in dir_. Tests with several runs depend on that, and TearDown removes the
// directory so that no flash contents leak into another test.
class MtdSim : public testing::Test {
  protected:
    void SetUp() override { dir_ = vela_test::fresh_test_dir("mtd-sim"); }
    void TearDown() override { fs::remove_all(dir_); }

    // device may be preceded by "-r " or "-w " for a read-only or write-only open.
    RunResult poke(const std::string& device, std::vector<std::string> steps,
                   std::vector<std::string> env = {}) {
        // For "-r /dev/mtd12", substr(0, 2) yields "-r" and substr(3) yields "/dev/mtd12"; the
        // blank at index 2 is dropped. The option has to come before the device on mtd_poke's
        // command line.
        if (device.rfind("-", 0) == 0) {
            steps.insert(steps.begin(), {MTD_POKE_PATH, device.substr(0, 2), device.substr(3)});
        } else {
            steps.insert(steps.begin(), {MTD_POKE_PATH, device});
        }
        // The test's geometry, unless the caller's env gives its own: each
        // variable once, as every emulator passes it.
        for (std::string fallback :
             {"VELA_MTD_DIR=" + dir_.string(), std::string("VELA_MTD12_SIZE=0x20000"),
              std::string("VELA_MTD12_ERASESIZE=0x10000")}) {
            // The name keeps its '=', so a variable whose name merely starts the same does not
            // count as a match. An empty setting such as "VELA_MTD12_ERASESIZE=" does match, which
            // lets a test hand the simulator an empty value instead of the fallback.
            const std::string name = fallback.substr(0, fallback.find('=') + 1);
            if (std::none_of(env.begin(), env.end(),
                             [&](const std::string& e) { return e.rfind(name, 0) == 0; })) {
                env.push_back(fallback);
            }
        }
        return run_program(steps, preloaded(env));
    }
    std::string file(const std::string& name) const { return slurp((dir_ / name).string()); }
    fs::path dir_;
};

TEST_F(MtdSim, GeometryComesFromTheEnvironment) {
    RunResult r = poke("/dev/mtd12", {"info", "pread", "0x1fffe", "4"});
    // The device ends at 0x20000, so a read of 4 bytes from 0x1fffe is cut to the 2 that are left.
    EXPECT_EQ(r.out,
              "info type 3 flags 0xc00 size 0x20000 erasesize 0x10000 writesize 1\n"
              "pread 2: ff ff\n");
    // Nothing was written, yet the backing file already has the full device size and holds erased
    // bytes.
    EXPECT_EQ(file("mtd12"), std::string(0x20000, '\xff'));

    // The variables without a device number set the geometry of mtd1. The mtd12 fallbacks that
    // poke adds are in the environment too and must not affect it.
    r = poke("/dev/mtd1", {"info"}, {"VELA_MTD_SIZE=0x80000", "VELA_MTD_ERASESIZE=0x1000"});
    EXPECT_EQ(r.out, "info type 3 flags 0xc00 size 0x80000 erasesize 0x1000 writesize 1\n");
    // Neither form of the variables is given for mtd13, so this shows the built-in geometry.
    r = poke("/dev/mtd13", {"info"});
    EXPECT_EQ(r.out, "info type 3 flags 0xc00 size 0x200000 erasesize 0x10000 writesize 1\n");
}

TEST_F(MtdSim, ProgramsByAndAndReportsWritesOverUnerasedBytes) {
    // The first write turns ff ff into f0 0f. The second ANDs 3c ff onto that: 0xf0 & 0x3c is 0x30
    // and 0x0f & 0xff stays 0x0f. The read between them starts at 0x12 because write moves the
    // position, while pwrite and pread carry their own offset.
    RunResult r = poke("/dev/mtd12", {"seek", "0x10", "write", "f00f", "read", "2", "pwrite",
                                      "0x10", "3cff", "pread", "0x10", "2"});
    EXPECT_EQ(r.out, "seek 0x10\nwrite 2\nread 2: ff ff\npwrite 2\npread 2: 30 0f\n");
    EXPECT_EQ(r.err, "mtd-sim: /dev/mtd12: write of 0x2 bytes at 0x10 over 0x2 unerased bytes\n");
    // The log does not tell pwrite from write or pread from read; all show the offset they really
    // used. The unerased count is 2 although the second byte did not change: what counts is that
    // it was no longer 0xFF.
    EXPECT_EQ(file("mtd12.log"),
              "open\nlseek 0x10\nwrite 0x10 0x2\nread 0x12 0x2\nwrite 0x10 0x2 UNERASED 0x2\n"
              "read 0x10 0x2\nclose\n");

    // Erase brings the whole block back to 0xFF and is counted per block.
    r = poke("/dev/mtd12",
             {"erase", "0", "0x10000", "pread", "0x10", "2", "erase", "0", "0x20000"});
    EXPECT_EQ(r.out, "erase ok\npread 2: ff ff\nerase ok\n");
    EXPECT_EQ(r.err, "");
    // Each line is a block index and its count. Block 0 was covered by both erases, block 1 only
    // by the one of 0x20000 bytes.
    EXPECT_EQ(file("mtd12.erases"), "0 2\n1 1\n");
    EXPECT_EQ(file("mtd12"), std::string(0x20000, '\xff'));
}

TEST_F(MtdSim, RefusesWhatTheDriverRefuses) {
    // The end of the device is a valid position but holds no data: seeking to 0x20000 works and
    // 0x20001 does not, a read there returns 0 and a write fails with ENOSPC. A write that starts
    // inside is shortened instead, so 3 bytes at 0x1fffe become 2.
    const RunResult r = poke("/dev/mtd12", {"erase", "0x8000",  "0x10000",  // unaligned start
                                            "erase", "0",       "0x8000",   // partial block
                                            "erase", "0x10000", "0x20000",  // past the end
                                            "erase", "0x20000", "0",        // nothing, at the end
                                            "seek",  "0x20001", "seek",    "0x20000", "read",  "4",
                                            "write", "00",      "pwrite",  "0x1fffe", "000000"});
    EXPECT_EQ(r.out,
              "erase: EINVAL\nerase: EINVAL\nerase: EINVAL\nerase: EINVAL\nseek: EINVAL\n"
              "seek 0x20000\nread 0:\nwrite: ENOSPC\npwrite 2\n");
    EXPECT_FALSE(fs::exists(dir_ / "mtd12.erases"));
}

// An erase of nothing inside the device does nothing and succeeds, aligned
// or not; nothing is counted.
TEST_F(MtdSim, AnEraseOfNothingSucceeds) {
    // The byte programmed first is the witness: it must still read 00 after both empty erases.
    const RunResult r = poke("/dev/mtd12", {"pwrite", "0", "00", "erase", "0", "0", "erase",
                                            "0x8001", "0", "pread", "0", "1"});
    EXPECT_EQ(r.out, "pwrite 1\nerase ok\nerase ok\npread 1: 00\n");
    EXPECT_FALSE(fs::exists(dir_ / "mtd12.erases"));
    EXPECT_EQ(file("mtd12.log"),
              "open\nwrite 0x0 0x1\nerase 0x0 0x0\nerase 0x8001 0x0\nread 0x0 0x1\nclose\n");
}

// A descriptor does only what it was opened for: no erase or write on a
// read-only one (EPERM, EBADF), no read on a write-only one (EBADF).
TEST_F(MtdSim, OpenFlagsDecideWhatADescriptorMayDo) {
    struct Case {
        const char* device;
        std::vector<std::string> steps;
        std::string out;
        std::string log;
    } const cases[] = {
        {"-r /dev/mtd12",
         {"info", "erase", "0", "0x10000", "write", "00", "pwrite", "0", "00", "read", "1"},
         "info type 3 flags 0xc00 size 0x20000 erasesize 0x10000 writesize 1\nerase: EPERM\n"
         "write: EBADF\npwrite: EBADF\nread 1: ff\n",
         "open\nmemgetinfo\nerase 0x0 0x10000 EPERM\nwrite 0x0 0x1 EBADF\nwrite 0x0 0x1 EBADF\n"
         "read 0x0 0x1\nclose\n"},
        {"-w /dev/mtd12",
         {"read", "1", "pread", "0", "1", "erase", "0", "0x10000", "write", "00"},
         "read: EBADF\npread: EBADF\nerase ok\nwrite 1\n",
         "open\nread 0x0 0x1 EBADF\nread 0x0 0x1 EBADF\nerase 0x0 0x10000\nwrite 0x0 0x1\n"
         "close\n"},
    };
    // The cases share one flash and run in order: the read-only one must come first to find ff at
    // offset 0, since the write-only one programs 00 there. The log is removed before each run so
    // that it can be compared as a whole.
    for (const Case& c : cases) {
        fs::remove(dir_ / "mtd12.log");
        const RunResult r = poke(c.device, c.steps);
        EXPECT_EQ(r.out, c.out) << c.device;
        EXPECT_EQ(file("mtd12.log"), c.log) << c.device;
    }
    // The explicit length is needed because the literal starts with a NUL, which would otherwise
    // end the string at once. Only the 00 written through the write-only descriptor has landed.
    EXPECT_EQ(file("mtd12").substr(0, 2), std::string("\x00\xff", 2));
}

// A geometry the flash cannot have is a configuration error: said on
// standard error, and the device does not open.
TEST_F(MtdSim, ABadGeometryIsAConfigurationError) {
    struct Case {
        std::string setting;
        std::string err;
    } const cases[] = {
        {"VELA_MTD12_ERASESIZE=0",
         "mtd-sim: /dev/mtd12: size 0x20000 and erase size 0x0: the size must be a non-zero "
         "multiple of a non-zero erase size\n"},
        {"VELA_MTD12_ERASESIZE=0x30000",
         "mtd-sim: /dev/mtd12: size 0x20000 and erase size 0x30000: the size must be a non-zero "
         "multiple of a non-zero erase size\n"},
        {"VELA_MTD12_ERASESIZE=64k",
         "mtd-sim: /dev/mtd12: VELA_MTD12_ERASESIZE=64k is not a number\n"},
        {"VELA_MTD12_ERASESIZE=",  // empty: the default
         ""},
    };
    // An erase size of 0x30000 fails because 0x20000 is not a multiple of it. When the open fails,
    // mtd_poke prints that one line and runs none of the steps.
    for (const Case& c : cases) {
        const RunResult r = poke("/dev/mtd12", {"info", "erase", "0", "0x10000"}, {c.setting});
        EXPECT_EQ(r.err, c.err) << c.setting;
        EXPECT_EQ(r.out,
                  c.err.empty()
                      ? "info type 3 flags 0xc00 size 0x20000 erasesize 0x10000 writesize 1\n"
                        "erase ok\n"
                      : "open: EINVAL\n")
            << c.setting;
    }
}

TEST_F(MtdSim, InjectedFailures) {
    // As the cases show, a rule is call:device, then optionally which call fails ('*' for every
    // one) and how: an errno number, or "short" for half the bytes. Without these, each matching
    // call fails with EIO. "ioctl" counts info and erase together, so in "ioctl:mtd12:2" the erase
    // is the second call. Commas separate rules.
    struct Case {
        std::string rule;
        std::vector<std::string> steps;
        std::string out;
    } const cases[] = {
        {"open:mtd12", {"info"}, "open: EIO\n"},
        {"open:mtd12:1:13", {"info"}, "open: EACCES\n"},
        {"memgetinfo:mtd12", {"info"}, "info: EIO\n"},
        {"ioctl:mtd12:2",
         {"info", "erase", "0", "0x10000", "info"},
         "info type 3 flags 0xc00 size 0x20000 erasesize 0x10000 writesize 1\nerase: EIO\n"
         "info type 3 flags 0xc00 size 0x20000 erasesize 0x10000 writesize 1\n"},
        {"memerase:mtd12:*:22", {"erase", "0", "0x10000"}, "erase: EINVAL\n"},
        {"read:mtd12:2",
         {"read", "2", "read", "2", "read", "2"},
         "read 2: ff ff\nread: EIO\nread 2: ff ff\n"},
        {"read:mtd12:1:short", {"read", "4"}, "read 2: ff ff\n"},
        {"write:mtd12", {"write", "00", "pwrite", "4", "00"}, "write: EIO\npwrite: EIO\n"},
        {"write:mtd12:1:short", {"write", "00000000"}, "write 2\n"},
        {"lseek:mtd12", {"seek", "0"}, "seek: EIO\n"},
        {"close:mtd12", {}, "close: EIO\n"},
        {"write:mtd13,read:mtd12", {"write", "00", "read", "1"}, "write 1\nread: EIO\n"},
        {"write:mtd1", {"write", "00"}, "write 1\n"},  // another device's rule
    };
    for (const Case& c : cases) {
        // All cases work on the same flash, so those that expect ff from a read must stay ahead of
        // those that program 00 at offset 0.
        const RunResult r = poke("/dev/mtd12", c.steps, {"VELA_MTD_FAIL=" + c.rule});
        EXPECT_EQ(r.out, c.out) << c.rule;
    }
}

TEST_F(MtdSim, OtherPathsPassThrough) {
    const std::string plain = (dir_ / "plain.bin").string();
    // On a plain file the written ff replaces 0x11. Flash semantics would have left 0x11 & 0xff =
    // 0x11, so the second byte proves that the simulator stayed out.
    std::ofstream(plain, std::ios::binary) << std::string(4, '\x11');
    RunResult r = poke(plain, {"write", "00ff", "pread", "0", "4"});
    EXPECT_EQ(r.out, "write 2\npread 4: 00 ff 11 11\n");
    EXPECT_FALSE(fs::exists(dir_ / "mtd12.log"));

    r = poke("/dev/mtd2", {"info"});
    EXPECT_EQ(r.out, "open: ENOENT\n");

    // Without VELA_MTD_DIR nothing is simulated.
    r = run_program({MTD_POKE_PATH, "/dev/mtd12", "info"}, preloaded({}));
    EXPECT_EQ(r.out, "open: ENOENT\n");
}

}  // namespace
