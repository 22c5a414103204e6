// kal_tuning as a user runs it: its usage, a standard output that cannot be
// written, an output named through a link, and a file with an array far longer
// than any record takes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "process.h"
#include "test_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string kTool = KAL_TUNING_PATH;
const std::string kShipped = std::string(VELA_TUNING_DIR) + "/vsim2m-1080p30.json";
constexpr const char* kUsage =
    "usage: kal_tuning check FILE...\n"
    "       kal_tuning format IN OUT\n"
    "       kal_tuning --help | --version\n";

class TuningTool : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = vela_test::fresh_test_dir("kal-tuning"); }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
};

TEST_F(TuningTool, UsageGoesToStandardOutputOnlyWhenAskedFor) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {{"--help"}, 0, kUsage, ""},
        {{"-h"}, 0, kUsage, ""},
        {{}, 2, "", kUsage},
        {{"check"}, 2, "", kUsage},
        {{"format", "in.json"}, 2, "", kUsage},
        {{"--help", "check"}, 2, "", kUsage},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{kTool};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto result = vela_test::run_program(argv);
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
}

TEST_F(TuningTool, AStandardOutputThatCannotBeWrittenIsAnError) {
    vela_test::ProcessOptions full;
    full.output = "/dev/full";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"check", kShipped}, std::vector<std::string>{"--help"}}) {
        std::vector<std::string> argv{kTool};
        argv.insert(argv.end(), args.begin(), args.end());
        const auto result = vela_test::run_program(argv, full);
        EXPECT_EQ(result.status, 1) << args[0];
        EXPECT_EQ(result.err, "kal_tuning: cannot write standard output: No space left on device\n")
            << args[0];
    }
}

TEST_F(TuningTool, FormatThroughALinkToAFileNotYetMadeMakesTheFile) {
    fs::create_symlink("made.json", dir_ / "out.json");
    const auto result =
        vela_test::run_program({kTool, "format", kShipped, (dir_ / "out.json").string()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(fs::is_symlink(dir_ / "out.json"));
    EXPECT_EQ(vela_test::slurp((dir_ / "made.json").string()), vela_test::slurp(kShipped));
}

// Kept whole, a million empty objects take some 50 MiB; refused as the
// parser passes the longest array a record has, the 3 MB file is about all.
// The address space limit needs the program run natively and without a
// sanitizer's reservations.
TEST_F(TuningTool, AnArrayFarLongerThanAnyRecordTakesIsRefusedInLittleMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer reserves more address space than the limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "a sanitizer reserves more address space than the limit";
#endif
#endif
    if (!std::string(VELA_TEST_EMULATOR).empty()) {
        GTEST_SKIP() << "an emulator reserves more address space than the limit";
    }
    const fs::path file = dir_ / "long.json";
    {
        std::ofstream out(file, std::ios::binary);
        out << R"({"DPCC": {"table1": [{})";
        for (int i = 1; i < 1000000; ++i) {
            out << ",{}";
        }
        out << "]}}";
    }
    const auto result = vela_test::run_program(
        {"/bin/sh", "-c", "ulimit -v 32768 && exec \"$0\" check \"$1\"", kTool, file.string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, file.string() +
                              ": record \"DPCC\", field \"table1\": array of 1000000 entries is "
                              "too long (at most 2048)\n");
}

}  // namespace
