// The call log's exact lines for a hand-written sequence, and failures
// injected by function name and call number.
#include <fstream>

#include "isp_fixture.h"
#include "test_dir.h"

namespace {

using isp_test::Device;
using isp_test::Memories;
using isp_test::ScopedEnv;

// Drives the camera device calls and checks what two environment variables make of them:
// VELA_ISP_LOG records calls as lines of text, and VELA_ISP_FAIL replaces a call's result with a
// chosen status. A test makes its calls first, then reads the log back and compares it with text
// spelled out by hand, taking the handle's part from the live handle. Setting a variable through
// ScopedEnv also resets the simulator, so the call numbers in a rule count from there and not from
// the fixture's set-up.
std::vector<std::string> lines_of(const std::string& path) {
    // A file that cannot be opened gives an empty list, so a missing log shows up as a failed
    // comparison in the caller.
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string dev(OrxCamDeviceHandle h) {
    // The log shows a handle as its decimal value: the value 1 reads dev1. The pointer is never
    // followed, so this also works after the device is destroyed.
    return "dev" + std::to_string(reinterpret_cast<uintptr_t>(h));
}

TEST(CallLog, OneLinePerCallWithArgumentsAndStructureBytes) {
    const std::string dir = vela_test::fresh_test_dir("isp_call_log").string();
    const std::string log = dir + "/calls.log";
    ScopedEnv env("VELA_ISP_LOG", log);

    OrxCamDeviceHandle h = nullptr;
    const OrxCamDeviceCreation c = isp_test::creation(false);
    ASSERT_EQ(OrxCamDeviceCreate(&c, &h), 0);
    const OrxCamOutFormat f = isp_test::out_format(320, 240, ORX_CAM_FMT_NV12);
    // Nothing has set up path 0 yet, so the format is refused. Refused calls matter here because
    // they must be logged with their arguments too.
    EXPECT_EQ(OrxCamDeviceSetOutFormat(h, 0, &f), ORX_CAM_ERR_STATE);
    EXPECT_EQ(OrxCamDeviceInitBufChain(h, 6, &isp_test::kChain), 0);
    uint32_t size = 0;
    EXPECT_EQ(OrxCamDeviceGetBufferSize(h, 6, &size), ORX_CAM_ERR_STATE);
    const OrxCamSensorDriver* driver = nullptr;
    EXPECT_EQ(OrxCamDeviceSensorMapping(h, "VSIM2M", &driver), ORX_CAM_ERR_STATE);
    EXPECT_EQ(OrxCamDeviceUpdate(h, 3, 1, 594000000), 0);
    const OrxCamWbConfig wb{{2.0f, 1.0f, 1.0f, 1.5f}};
    EXPECT_EQ(OrxCamDeviceWbSetConfig(h, &wb), 0);
    EXPECT_EQ(OrxCamDeviceEnQueBuffer(h, 0, nullptr), ORX_CAM_ERR_ARGUMENT);
    EXPECT_EQ(OrxCamDeviceDestroy(h), 0);
    // h keeps its old value after the first destroy, so both destroy lines carry the same device
    // text and differ only in status.
    EXPECT_EQ(OrxCamDeviceDestroy(h), ORX_CAM_ERR_HANDLE);

    const std::string d = dev(h);
    // Creation record: source kind 2, "UserInput", the word 1 at offset 64.
    const std::string creation =
        "72:0000000002000000"
        "55736572496e707574" +
        std::string(94, '0') + "01";
    // A structure is printed as its size, a colon and its bytes in hex, with trailing zero bytes
    // left out. In the output format, 40010000 is 320 and f0000000 is 240, low byte first, and the
    // last printed byte, 08, is the sample depth. In the chain, 30000 is 0x7530 and ends the text
    // as 3075.
    const std::vector<std::string> expected = {
        "OrxCamDeviceCreate(" + creation + ", out) = 0",
        "OrxCamDeviceSetOutFormat(" + d + ", 0, 36:40010000f00000000000000008) = -103",
        "OrxCamDeviceInitBufChain(" + d +
            ", 6, 24:0000000004000000010000000a000000010000003075) = 0",
        "OrxCamDeviceGetBufferSize(" + d + ", 6, out) = -103",
        "OrxCamDeviceSensorMapping(" + d + ", \"VSIM2M\", out) = -103",
        "OrxCamDeviceUpdate(" + d + ", 3, 1, 594000000) = 0",
        "OrxCamDeviceWbSetConfig(" + d + ", 16:000000400000803f0000803f0000c03f) = 0",
        "OrxCamDeviceEnQueBuffer(" + d + ", 0, null) = -102",
        "OrxCamDeviceDestroy(" + d + ") = 0",
        "OrxCamDeviceDestroy(" + d + ") = -101",
    };
    EXPECT_EQ(lines_of(log), expected);
}

TEST(CallLog, UnwritableLogChangesNothing) {
    ScopedEnv env("VELA_ISP_LOG", "/nonexistent-dir/calls.log");
    Device d;
    d.create(false);
    EXPECT_EQ(OrxCamDeviceUpdate(d.h, 1, 2, 3), 0);
}

// A connected sensor device whose path 0 has a buffer chain but no format. SetUp runs before a
// test sets its variables, so its calls are neither in that test's log nor counted by its rule.
class Faults : public ::testing::Test {
  protected:
    Device d;
    void SetUp() override {
        d.open_sensor();
        d.connect();
        ASSERT_EQ(OrxCamDeviceInitBufChain(d.h, 0, &isp_test::kChain), 0);
    }
    uint32_t size() {
        uint32_t s = 0;
        // EXPECT is used because ASSERT needs a function returning void. Each use of this helper
        // also adds a line to an active log.
        EXPECT_EQ(OrxCamDeviceGetBufferSize(d.h, 0, &s), 0);
        return s;
    }
};

TEST_F(Faults, NthCallOfOneFunctionFailsAndChangesNothing) {
    const std::string dir = vela_test::fresh_test_dir("isp_faults").string();
    ScopedEnv log("VELA_ISP_LOG", dir + "/calls.log");
    ScopedEnv fail("VELA_ISP_FAIL", "OrxCamDeviceSetOutFormat@2=-5");
    const OrxCamOutFormat small = isp_test::out_format(320, 240, ORX_CAM_FMT_NV12);
    const OrxCamOutFormat big = isp_test::out_format(640, 480, ORX_CAM_FMT_NV12);
    EXPECT_EQ(OrxCamDeviceSetOutFormat(d.h, 0, &small), 0);
    EXPECT_EQ(OrxCamDeviceSetOutFormat(d.h, 0, &big), -5);
    EXPECT_EQ(size(), 320u * 240 * 3 / 2);  // the failed call set nothing
    EXPECT_EQ(OrxCamDeviceSetOutFormat(d.h, 0, &big), 0);
    EXPECT_EQ(size(), 640u * 480 * 3 / 2);
    const auto lines = lines_of(dir + "/calls.log");
    // Three format calls and two size queries make five lines. Stopping here on a mismatch also
    // protects the index below.
    ASSERT_EQ(lines.size(), 5u);
    // The failed call logs the arguments it was given, 640 (80020000) by 480 (e0010000), although
    // they took no effect.
    EXPECT_EQ(lines[1], "OrxCamDeviceSetOutFormat(" + dev(d.h) +
                            ", 0, 36:80020000e00100000000000008) = -5 injected");
}

TEST_F(Faults, RulesByNameEveryCallAnyFunctionAndHex) {
    struct Case {
        const char* rule;
        int32_t first, second;  // statuses of two GetBufferSize calls after SetOutFormat
    };
    // Rules are separated by commas. A rule without a call number, or with @*, hits every call of
    // its function; @2 hits the second one only, counting from 1. Malformed rules are skipped, so
    // the last case leaves both calls at 0.
    const Case cases[] = {
        {"OrxCamDeviceGetBufferSize=-7", -7, -7},
        {"OrxCamDeviceGetBufferSize@*=0x10", 16, 16},
        {"OrxCamDeviceGetBufferSize@2=3", 0, 3},
        {"OrxCamDeviceGetHardwareId=-7,OrxCamDeviceGetBufferSize@1=-9", -9, 0},
        {"*@2=-8", 0, -8},  // counted per function: SetOutFormat's first call passes
        {"nonsense,OrxCamDeviceGetBufferSize@0=1,OrxCamDeviceGetBufferSize=x", 0, 0},
    };
    const OrxCamOutFormat f = isp_test::out_format(320, 240, ORX_CAM_FMT_NV12);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        // Capturing starts before the rule is set, so a warning is caught whether the reset or a
        // later call prints it.
        testing::internal::CaptureStderr();
        ScopedEnv fail("VELA_ISP_FAIL", c.rule);
        ASSERT_EQ(OrxCamDeviceSetOutFormat(d.h, 0, &f), 0);
        uint32_t s = 0;
        EXPECT_EQ(OrxCamDeviceGetBufferSize(d.h, 0, &s), c.first);
        EXPECT_EQ(OrxCamDeviceGetBufferSize(d.h, 0, &s), c.second);
        const std::string err = testing::internal::GetCapturedStderr();
        if (std::string(c.rule).rfind("nonsense", 0) == 0) {
            EXPECT_NE(err.find("isp-sim: ignoring VELA_ISP_FAIL rule 'nonsense'"),
                      std::string::npos);
            EXPECT_NE(err.find("rule 'OrxCamDeviceGetBufferSize@0=1'"), std::string::npos);
        }
    }
}

TEST_F(Faults, InjectedDequeueFailureLeavesFramesWaiting) {
    ScopedEnv fps("VELA_ISP_FPS", "200");
    // This device is created after the frame rate is set, while the fixture's own was created
    // before it.
    Device fast;
    fast.open_sensor();
    fast.connect();
    Memories m;
    fast.setup_output(0, isp_test::out_format(320, 240, ORX_CAM_FMT_NV12), m);
    fast.stream(1);
    {
        // The rule lasts for this block only. The dequeue after it must succeed, which shows that
        // the injected failure did not stop the stream or use up the path.
        ScopedEnv fail("VELA_ISP_FAIL", "OrxCamDeviceDeQueBuffer=-106");
        OrxCamBuffer* b = nullptr;
        EXPECT_EQ(OrxCamDeviceDeQueBuffer(fast.h, 0, &b), -106);
        EXPECT_EQ(b, nullptr);
    }
    OrxCamBuffer* b = nullptr;
    ASSERT_EQ(OrxCamDeviceDeQueBuffer(fast.h, 0, &b), 0);
    ASSERT_EQ(OrxCamDeviceEnQueBuffer(fast.h, 0, b), 0);
}

}  // namespace
