// The simulated factory application through the client API: OTP layout
// programming, and the chip kept in its state file between sessions.
#include <gtest/gtest.h>
#include <tee_client_api.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr TEEC_UUID kFactory = {
    0x1316a183, 0x894d, 0x43fe, {0x98, 0x93, 0xbb, 0x94, 0x6a, 0xe1, 0x04, 0x20}};
constexpr uint32_t kProgramLayout = 0xE001;
constexpr uint32_t kStatusFailure = 0xFF000001;

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test gets a directory of its own, named after the process and the test, so tests running
// side by side do not share a chip file.
class FactoryTa : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("vela-tee-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        state_ = (dir_ / "chip.txt").string();
        // Set before a test opens a session. The directory exists by now but the file does not, so
        // a test starts without a chip unless it writes one itself.
        setenv("VELA_TEE_STATE", state_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("VELA_TEE_STATE");
        std::filesystem::remove_all(dir_);
    }

    // One session: allocate, fill, invoke 0xE001, release, close.
    TEEC_Result program(const std::vector<uint8_t>& layout, uint32_t& origin) {
        // No client object outlives a call, so what a second call still finds must have been kept
        // on the other side.
        TEEC_Context context{};
        TEEC_Session session{};
        EXPECT_EQ(TEEC_InitializeContext(nullptr, &context), TEEC_SUCCESS);
        const TEEC_Result opened = TEEC_OpenSession(&context, &session, &kFactory, TEEC_LOGIN_USER,
                                                    nullptr, nullptr, &origin);
        // There is no session to close when opening fails, so just the context is released; origin
        // already says who refused.
        if (opened != TEEC_SUCCESS) {
            TEEC_FinalizeContext(&context);
            return opened;
        }
        TEEC_SharedMemory shm{};
        shm.size = layout.size();
        shm.flags = TEEC_MEM_INPUT;
        EXPECT_EQ(TEEC_AllocateSharedMemory(&context, &shm), TEEC_SUCCESS);
        std::copy(layout.begin(), layout.end(), static_cast<uint8_t*>(shm.buffer));
        TEEC_Operation op{};
        op.started = 1;
        op.paramTypes =
            TEEC_PARAM_TYPES(TEEC_MEMREF_PARTIAL_INPUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
        op.params[0].memref.parent = &shm;
        // A partial reference carries its own size, and its offset stays 0 from the braces, so the
        // whole buffer is passed.
        op.params[0].memref.size = shm.size;
        const TEEC_Result result = TEEC_InvokeCommand(&session, kProgramLayout, &op, &origin);
        TEEC_ReleaseSharedMemory(&shm);
        TEEC_CloseSession(&session);
        TEEC_FinalizeContext(&context);
        return result;
    }

    std::filesystem::path dir_;
    std::string state_;
};

TEST_F(FactoryTa, ALayoutIsBurntOnceAndCanOnlyBeRepeatedExactly) {
    std::vector<uint8_t> layout(1280, 0);
    layout[0] = 0x5A;
    layout[1279] = 0x81;
    uint32_t origin = 0;
    EXPECT_EQ(program(layout, origin), TEEC_SUCCESS);
    EXPECT_EQ(program(layout, origin), TEEC_SUCCESS);  // the same bits again

    std::vector<uint8_t> other = layout;
    other[0] = 0x01;  // would need bits of 0x5A cleared
    // 0x5A is 0101 1010 and 0x01 lacks four of its bits. The command fails, yet the check for 5b
    // below expects bit 0 to have been burnt.
    EXPECT_EQ(program(other, origin), kStatusFailure);
    EXPECT_EQ(origin, TEEC_ORIGIN_TRUSTED_APP);
    EXPECT_EQ(program(std::vector<uint8_t>(1279, 0), origin), kStatusFailure);

    const std::string chip = read_text(state_);
    // The two accepted calls count, the two refused ones do not.
    EXPECT_NE(chip.find("layout_programs 2\n"), std::string::npos) << chip;
    EXPECT_NE(chip.find("layout 0x000 5b00"), std::string::npos) << chip;  // 0x5A | 0x01
    // The row at 0x4e0 starts at byte 1248. Its 62 zero digits are 31 bytes, which puts 81 at byte
    // 1279, the last of the layout.
    EXPECT_NE(chip.find("layout 0x4e0 " + std::string(62, '0') + "81\n"), std::string::npos)
        << chip;
}

TEST_F(FactoryTa, AChipFileThatCannotBeReadKeepsTheSessionClosed) {
    // The file is in place before the first session, so the failure is expected on opening and no
    // command is sent.
    std::ofstream(state_) << "otp 5 0x1\nfuse 6 0x2\n";
    uint32_t origin = 0;
    EXPECT_EQ(program(std::vector<uint8_t>(1280, 0), origin), TEEC_ERROR_GENERIC);
    EXPECT_EQ(origin, TEEC_ORIGIN_TEE);
}

}  // namespace
