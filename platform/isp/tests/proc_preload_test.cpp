// The proc-file preload: a program that opens "/proc/orx/isp_subdev0" reads
// the file the test names, through every way of opening it; writing is
// refused; without the variable the path reaches the system unchanged.
#include <fstream>

#include "process.h"
#include "test_dir.h"

namespace {

const std::string kText =
    "isp_subdev0 state: idle\n"
    "i2c_bus_id : 3\n"
    "mipi_id : 1\n"
    "csi_clock_rate : 594000000\n";

class ProcPreload : public ::testing::Test {
  protected:
    std::string file;
    void SetUp() override {
        file = (vela_test::fresh_test_dir("isp_proc") / "isp_subdev0").string();
        std::ofstream(file) << kText;
    }
    vela_test::ProcessResult read(const std::string& how, const std::string& named) {
        vela_test::ProcessOptions options;
        options.preload = VELA_ISP_PROC_LIBRARY;
        options.env = {"VELA_ISP_PROC=" + named};
        options.not_inherited.push_back("VELA_ISP_");
        return vela_test::run_program({PROC_READER_PATH, how}, options);
    }
};

TEST_F(ProcPreload, EveryOpenReadsTheNamedFile) {
    for (const char* how : {"fopen", "open", "openat", "stream"}) {
        SCOPED_TRACE(how);
        const auto r = read(how, file);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, kText);
    }
}

TEST_F(ProcPreload, WritingIsRefusedAndTheFileKept) {
    const auto r = read("write", file);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "errno 13\n");
    std::ifstream in(file);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "isp_subdev0 state: idle");
}

TEST_F(ProcPreload, MissingOrUnsetFileFailsLikeTheBoardWithoutTheDriver) {
    EXPECT_EQ(read("fopen", file + ".missing").out, "errno 2\n");
    // Empty: the real path, which this machine does not have.
    EXPECT_EQ(read("open", "").out, "errno 2\n");
}

}  // namespace
