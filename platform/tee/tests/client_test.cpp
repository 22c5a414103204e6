// The stand-in client library's own checks: what it refuses before anything
// reaches the TEE (origin TEEC_ORIGIN_API), what it hands on, and what it
// copies back. The factory application behind it answers for the rest.
#include <gtest/gtest.h>
#include <tee_client_api.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Must equal kFactoryTaUuid, or no session opens. It is written out again, like the command
// numbers below, because the test includes only the client API header.
constexpr TEEC_UUID kFactory = {
    0x1316a183, 0x894d, 0x43fe, {0x98, 0x93, 0xbb, 0x94, 0x6a, 0xe1, 0x04, 0x20}};
constexpr uint32_t kReadNdsId = 0xE006;  // one 8-byte output reference
constexpr uint32_t kOtpRead = 0xE00C;
// Put into origins and output words before a call, so that a result the library did not write
// stands out.
constexpr uint32_t kUnset = 0xDEADBEEF;

// Fault variables are read at every call, so one left over from the shell or another test would
// change results here.
void clear_environment() {
    for (const char* name : {"VELA_TEE_STATE", "VELA_TEE_LOG", "VELA_TEE_FAIL_INIT",
                             "VELA_TEE_FAIL_OPEN", "VELA_TEE_FAIL_ALLOC", "VELA_TEE_FAIL_INVOKE"}) {
        unsetenv(name);
    }
}

// Gives each test its own context and an open session to the factory application. The blocks sit
// in a fixed array, so pointers to them stay valid while further ones are allocated.
class Client : public ::testing::Test {
  protected:
    // The environment has to be cleared first, because both calls below can be made to fail
    // through it.
    void SetUp() override {
        clear_environment();  // the chip lives in this process
        ASSERT_EQ(TEEC_InitializeContext(nullptr, &context_), TEEC_SUCCESS);
        ASSERT_EQ(TEEC_OpenSession(&context_, &session_, &kFactory, TEEC_LOGIN_USER, nullptr,
                                   nullptr, nullptr),
                  TEEC_SUCCESS);
    }
    // Goes from the inside out: blocks and session belong to the context, so they are given up
    // before it is finalized.
    void TearDown() override {
        release_all();
        TEEC_CloseSession(&session_);
        TEEC_FinalizeContext(&context_);
        clear_environment();
    }
    // Size and flags are inputs of the allocation and must be set before the call. at() throws
    // once more than four blocks are held without release_all().
    TEEC_SharedMemory* allocate(std::size_t size, uint32_t flags) {
        TEEC_SharedMemory& shm = blocks_.at(used_++);
        shm.size = size;
        shm.flags = flags;
        EXPECT_EQ(TEEC_AllocateSharedMemory(&context_, &shm), TEEC_SUCCESS);
        return &shm;
    }
    // Emptying the slots lets allocate() hand them out again. A second call finds used_ at 0 and
    // does nothing, so a test may release early and leave the rest to TearDown.
    void release_all() {
        for (std::size_t i = 0; i < used_; ++i) {
            TEEC_ReleaseSharedMemory(&blocks_[i]);
            blocks_[i] = {};
        }
        used_ = 0;
    }
    // Overwrites the caller's origin first, so a value from an earlier call cannot pass for the
    // answer to this one.
    TEEC_Result invoke(uint32_t command, TEEC_Operation& op, uint32_t& origin) {
        origin = kUnset;
        return TEEC_InvokeCommand(&session_, command, &op, &origin);
    }

    TEEC_Context context_{};
    TEEC_Session session_{};
    std::array<TEEC_SharedMemory, 4> blocks_{};
    std::size_t used_ = 0;
};

// Builds an operation with one memory reference, marked as started so that a cancellation request
// has no effect on it. For TEEC_MEMREF_WHOLE the offset and size are not used on the way in.
TEEC_Operation memref_op(uint32_t type, TEEC_SharedMemory* parent, std::size_t offset,
                         std::size_t size) {
    TEEC_Operation op{};
    op.started = 1;
    op.paramTypes = TEEC_PARAM_TYPES(type, TEEC_NONE, TEEC_NONE, TEEC_NONE);
    op.params[0].memref.parent = parent;
    op.params[0].memref.offset = offset;
    op.params[0].memref.size = size;
    return op;
}

// One row: the block to allocate, the reference into it, and what the call must give back.
// size_after is the reference's size after the call; where the library itself refuses, it is the
// size passed in.
struct MemrefCase {
    const char* what;
    uint32_t block_flags;
    std::size_t block_size;
    uint32_t type;
    std::size_t offset;
    std::size_t size;
    TEEC_Result result;
    uint32_t origin;
    std::size_t size_after;
};

// The origin is as important as the result: the same TEEC_ERROR_BAD_PARAMETERS comes from the
// library for a window that does not fit, and from the application for a sound reference of the
// wrong direction.
TEST_F(Client, MemoryReferencesMustFitTheirBlockAndItsDirection) {
    constexpr uint32_t in = TEEC_MEM_INPUT;
    constexpr uint32_t out = TEEC_MEM_OUTPUT;
    constexpr std::size_t huge = SIZE_MAX;
    const TEEC_Result ok = TEEC_SUCCESS;
    const TEEC_Result bad = TEEC_ERROR_BAD_PARAMETERS;
    const TEEC_Result short_buffer = TEEC_ERROR_SHORT_BUFFER;
    const uint32_t api = TEEC_ORIGIN_API;
    const uint32_t ta = TEEC_ORIGIN_TRUSTED_APP;
    // In the wrapping row, SIZE_MAX + 2 is 1 in size_t, so a check of the plain sum against 8
    // would let it through. The offset 8 row is the opposite edge: an empty window at the very end
    // is valid, and the application asks for 8 bytes.
    const std::vector<MemrefCase> cases = {
        {"whole block", out, 8, TEEC_MEMREF_PARTIAL_OUTPUT, 0, 8, ok, ta, 8},
        {"window inside a larger block", out, 16, TEEC_MEMREF_PARTIAL_OUTPUT, 4, 8, ok, ta, 8},
        {"window past the end", out, 8, TEEC_MEMREF_PARTIAL_OUTPUT, 1, 8, bad, api, 8},
        {"window larger than the block", out, 8, TEEC_MEMREF_PARTIAL_OUTPUT, 0, 9, bad, api, 9},
        {"offset beyond the block", out, 8, TEEC_MEMREF_PARTIAL_OUTPUT, 9, 0, bad, api, 0},
        {"offset plus size wraps", out, 8, TEEC_MEMREF_PARTIAL_OUTPUT, huge, 2, bad, api, 2},
        {"output window on an input block", in, 8, TEEC_MEMREF_PARTIAL_OUTPUT, 0, 8, bad, api, 8},
        {"input window on an output block", out, 8, TEEC_MEMREF_PARTIAL_INPUT, 0, 8, bad, api, 8},
        {"in-out window on an output block", out, 8, TEEC_MEMREF_PARTIAL_INOUT, 0, 8, bad, api, 8},
        // Passed on; the application wants an output reference and says so.
        {"in-out window on an in-out block", in | out, 8, TEEC_MEMREF_PARTIAL_INOUT, 0, 8, bad, ta,
         8},
        {"whole output block", out, 8, TEEC_MEMREF_WHOLE, 0, 0, ok, ta, 8},
        {"whole input block", in, 8, TEEC_MEMREF_WHOLE, 0, 0, bad, ta, 0},
        // Too small: the application answers with the size it needs.
        {"window too small for the answer", out, 8, TEEC_MEMREF_PARTIAL_OUTPUT, 8, 0, short_buffer,
         ta, 8},
    };
    for (const MemrefCase& c : cases) {
        SCOPED_TRACE(c.what);
        // There are more rows than block slots, so the block of the previous row has to go first.
        release_all();
        TEEC_SharedMemory* block = allocate(c.block_size, c.block_flags);
        auto* bytes = static_cast<uint8_t*>(block->buffer);
        // A fill pattern shows stray writes in the whole block, not just in the window.
        std::fill(bytes, bytes + c.block_size, 0xEE);
        TEEC_Operation op = memref_op(c.type, block, c.offset, c.size);
        uint32_t origin = 0;
        EXPECT_EQ(invoke(kReadNdsId, op, origin), c.result);
        EXPECT_EQ(origin, c.origin);
        // The whole output block goes from 0 to 8, while the whole input block stays at 0, because
        // sizes of input references are not copied back.
        EXPECT_EQ(op.params[0].memref.size, c.size_after);
        // The id lands where the window starts and nowhere else.
        const std::size_t start = c.type == TEEC_MEMREF_WHOLE ? 0 : c.offset;
        for (std::size_t i = 0; i < c.block_size; ++i) {
            // For the window at offset 4 of 16 bytes, bytes 4 to 11 may change, while 0 to 3 and
            // 12 to 15 must still hold the pattern. In a failed row the entire block must be
            // untouched.
            const bool written = c.result == ok && i >= start && i < start + 8;
            if (!written) {
                ASSERT_EQ(bytes[i], 0xEE) << "byte " << i;
            }
        }
        // Without this, a call that succeeded but wrote nothing would pass the loop above. It
        // relies on the id not starting with 0xEE.
        if (c.result == ok) {
            EXPECT_NE(bytes[start], 0xEE);
        }
    }
}

// Collects operations that are malformed in one way each and expects the library to refuse them.
// The sound call at the end shows that the session still works and that the refusals were due to
// the operations.
TEST_F(Client, ParameterTypesAndParentsAreCheckedBeforeTheTee) {
    TEEC_SharedMemory* block = allocate(8, TEEC_MEM_OUTPUT);
    TEEC_Context other{};
    ASSERT_EQ(TEEC_InitializeContext(nullptr, &other), TEEC_SUCCESS);
    // Same size and flags as the usable block, so the context it was allocated from is the only
    // difference.
    TEEC_SharedMemory foreign{};
    foreign.size = 8;
    foreign.flags = TEEC_MEM_OUTPUT;
    ASSERT_EQ(TEEC_AllocateSharedMemory(&other, &foreign), TEEC_SUCCESS);
    TEEC_SharedMemory released{};
    released.size = 8;
    released.flags = TEEC_MEM_OUTPUT;
    ASSERT_EQ(TEEC_AllocateSharedMemory(&context_, &released), TEEC_SUCCESS);
    TEEC_ReleaseSharedMemory(&released);
    EXPECT_EQ(released.buffer, nullptr);
    EXPECT_EQ(released.size, 0u);

    struct Case {
        const char* what;
        TEEC_Operation op;
    };
    std::vector<Case> cases;
    // These are the 4-bit values with no meaning in the client API. They stand in the second place
    // behind a valid value, so the check has to go beyond the first parameter.
    for (uint32_t reserved : {0x4u, 0x8u, 0x9u, 0xAu, 0xBu}) {
        TEEC_Operation op{};
        op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, reserved, TEEC_NONE, TEEC_NONE);
        cases.push_back({"reserved parameter type", op});
    }
    TEEC_Operation high{};
    // The low 16 bits mean four times TEEC_NONE, so only the extra bit can cause the refusal.
    high.paramTypes = 0x10000u;
    cases.push_back({"bits above the four types", high});
    cases.push_back({"no parent", memref_op(TEEC_MEMREF_PARTIAL_OUTPUT, nullptr, 0, 8)});
    cases.push_back({"no parent, whole", memref_op(TEEC_MEMREF_WHOLE, nullptr, 0, 0)});
    cases.push_back(
        {"block of another context", memref_op(TEEC_MEMREF_PARTIAL_OUTPUT, &foreign, 0, 8)});
    // Offset 0 and size 0 fit even an empty block, so the window check alone would not refuse this
    // one.
    cases.push_back({"released block", memref_op(TEEC_MEMREF_PARTIAL_OUTPUT, &released, 0, 0)});
    TEEC_Operation temp{};
    temp.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_OUTPUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
    temp.params[0].tmpref.size = 8;  // and no buffer
    cases.push_back({"temporary reference without a buffer", temp});

    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t origin = 0;
        EXPECT_EQ(invoke(kReadNdsId, c.op, origin), TEEC_ERROR_BAD_PARAMETERS);
        EXPECT_EQ(origin, TEEC_ORIGIN_API);
    }
    // The same command with a sound reference goes through.
    TEEC_Operation good = memref_op(TEEC_MEMREF_PARTIAL_OUTPUT, block, 0, 8);
    uint32_t origin = 0;
    EXPECT_EQ(invoke(kReadNdsId, good, origin), TEEC_SUCCESS);

    // The fixture tracks only its own blocks, so this one is released here, before the context it
    // came from.
    TEEC_ReleaseSharedMemory(&foreign);
    TEEC_FinalizeContext(&other);
}

// Covers the two kinds of parameter that need no shared block. The buffer is larger than the id,
// so the size must shrink from 12 to the 8 bytes produced.
TEST_F(Client, TemporaryReferencesAndValuesComeBackFilledIn) {
    std::array<uint8_t, 12> bytes{};
    TEEC_Operation op{};
    op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_OUTPUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
    op.params[0].tmpref.buffer = bytes.data();
    op.params[0].tmpref.size = bytes.size();
    uint32_t origin = 0;
    ASSERT_EQ(invoke(kReadNdsId, op, origin), TEEC_SUCCESS);
    EXPECT_EQ(op.params[0].tmpref.size, 8u);
    EXPECT_EQ(op.started, 1u);  // marked as started by the library

    TEEC_Operation word{};
    word.paramTypes =
        TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_VALUE_OUTPUT, TEEC_VALUE_OUTPUT, TEEC_NONE);
    // Asks for fuse word 115, which is not burnt on this chip. Both outputs start as kUnset, so
    // the 0 and the 1 checked below must come from the call.
    word.params[0].value = {115, 0};
    word.params[1].value = {kUnset, kUnset};
    word.params[2].value = {kUnset, kUnset};
    ASSERT_EQ(invoke(kOtpRead, word, origin), TEEC_SUCCESS);
    EXPECT_EQ(word.params[1].value.a, 0u);
    EXPECT_EQ(word.params[2].value.a, 1u);  // a one-bit field
    // Input values are not copied back, so the index is still there.
    EXPECT_EQ(word.params[0].value.a, 115u);
}

// A cancellation counts only while started is 0, so the test tries both states of the field with
// the same reference.
TEST_F(Client, CancellationBeforeTheStartStopsTheOperation) {
    TEEC_SharedMemory* block = allocate(8, TEEC_MEM_OUTPUT);
    TEEC_Operation op = memref_op(TEEC_MEMREF_PARTIAL_OUTPUT, block, 0, 8);
    // memref_op() sets 1, which would make the request below have no effect.
    op.started = 0;
    TEEC_RequestCancellation(&op);
    uint32_t origin = 0;
    EXPECT_EQ(invoke(kReadNdsId, op, origin), TEEC_ERROR_CANCEL);
    EXPECT_EQ(origin, TEEC_ORIGIN_COMMS);
    // A cancelled operation never ran, so it must not be marked as started, unlike one that went
    // through.
    EXPECT_EQ(op.started, 0u);

    // An operation marked started cannot be cancelled ahead.
    TEEC_Operation started = memref_op(TEEC_MEMREF_PARTIAL_OUTPUT, block, 0, 8);
    TEEC_RequestCancellation(&started);
    EXPECT_EQ(invoke(kReadNdsId, started, origin), TEEC_SUCCESS);
}

// Calls the API directly, because invoke() would use the fixture's open session. The zeroed
// session has nothing behind it, and the library must notice that itself.
TEST_F(Client, ClosedOrNeverOpenedSessionsAreRefused) {
    TEEC_Session never{};
    TEEC_Operation op{};
    uint32_t origin = 0;
    EXPECT_EQ(TEEC_InvokeCommand(&never, kReadNdsId, &op, &origin), TEEC_ERROR_BAD_PARAMETERS);
    EXPECT_EQ(origin, TEEC_ORIGIN_API);
}

// Works without the fixture, since opening a session is the very thing under test; it therefore
// clears the environment and manages its context itself.
TEST(ClientSetup, SessionsOpenOnlyToTheFactoryApplicationAsAUser) {
    clear_environment();
    TEEC_Context context{};
    ASSERT_EQ(TEEC_InitializeContext(nullptr, &context), TEEC_SUCCESS);
    TEEC_UUID unknown = kFactory;
    // Flips the lowest bit of the last byte, 0x20 to 0x21, so a comparison that stops early would
    // take it for the factory application.
    unknown.clockSeqAndNode[7] ^= 1;
    const uint32_t group = 1000;
    TEEC_Operation with_value{};
    with_value.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);

    struct Case {
        const char* what;
        const TEEC_UUID* uuid;
        uint32_t login;
        const void* data;
        TEEC_Operation* op;
        TEEC_Result result;
        uint32_t origin;
    };
    // The origins show how far a request got. An unknown UUID is turned down by the TEE. Public
    // and group logins are well formed, so they reach the application, which denies them. Wrong
    // connection data or an unknown method already fails in the library.
    const std::vector<Case> cases = {
        {"unknown application", &unknown, TEEC_LOGIN_USER, nullptr, nullptr,
         TEEC_ERROR_ITEM_NOT_FOUND, TEEC_ORIGIN_TEE},
        {"public login", &kFactory, TEEC_LOGIN_PUBLIC, nullptr, nullptr, TEEC_ERROR_ACCESS_DENIED,
         TEEC_ORIGIN_TRUSTED_APP},
        {"group login", &kFactory, TEEC_LOGIN_GROUP, &group, nullptr, TEEC_ERROR_ACCESS_DENIED,
         TEEC_ORIGIN_TRUSTED_APP},
        {"user login with connection data", &kFactory, TEEC_LOGIN_USER, &group, nullptr,
         TEEC_ERROR_BAD_PARAMETERS, TEEC_ORIGIN_API},
        {"group login without its group", &kFactory, TEEC_LOGIN_GROUP, nullptr, nullptr,
         TEEC_ERROR_BAD_PARAMETERS, TEEC_ORIGIN_API},
        {"unknown login method", &kFactory, 3, nullptr, nullptr, TEEC_ERROR_BAD_PARAMETERS,
         TEEC_ORIGIN_API},
        {"no destination", nullptr, TEEC_LOGIN_USER, nullptr, nullptr, TEEC_ERROR_BAD_PARAMETERS,
         TEEC_ORIGIN_API},
        {"parameters the application takes none of", &kFactory, TEEC_LOGIN_USER, nullptr,
         &with_value, TEEC_ERROR_BAD_PARAMETERS, TEEC_ORIGIN_TRUSTED_APP},
        {"user login", &kFactory, TEEC_LOGIN_USER, nullptr, nullptr, TEEC_SUCCESS,
         TEEC_ORIGIN_TRUSTED_APP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TEEC_Session session{};
        uint32_t origin = kUnset;
        EXPECT_EQ(TEEC_OpenSession(&context, &session, c.uuid, c.login, c.data, c.op, &origin),
                  c.result);
        EXPECT_EQ(origin, c.origin);
        // A refused opening must leave the session empty, so that there is nothing to close.
        EXPECT_EQ(session.imp != nullptr, c.result == TEEC_SUCCESS);
        if (c.result == TEEC_SUCCESS) {
            TEEC_CloseSession(&session);
        }
    }
    // Zeroed and not initialized, so opening a session on it must fail in the library. It can be
    // used again for the unknown TEE name below, and as that call fails too, it needs no
    // finalizing.
    TEEC_Context never{};
    TEEC_Session session{};
    uint32_t origin = kUnset;
    EXPECT_EQ(
        TEEC_OpenSession(&never, &session, &kFactory, TEEC_LOGIN_USER, nullptr, nullptr, &origin),
        TEEC_ERROR_BAD_PARAMETERS);
    EXPECT_EQ(origin, TEEC_ORIGIN_API);
    EXPECT_EQ(TEEC_InitializeContext("another-tee", &never), TEEC_ERROR_ITEM_NOT_FOUND);
    TEEC_FinalizeContext(&context);
}

// Checks the edges of an allocation: which flags count, the largest size and the empty block.
TEST(ClientSetup, SharedMemoryFlagsAndSizeAreChecked) {
    clear_environment();
    TEEC_Context context{};
    ASSERT_EQ(TEEC_InitializeContext(nullptr, &context), TEEC_SUCCESS);
    struct Case {
        std::size_t size;
        uint32_t flags;
        TEEC_Result result;
    };
    // Flags may combine only input (1) and output (2), so 4 is refused alone and next to a valid
    // flag. The size limit is inclusive: the maximum passes and one byte more is out of memory.
    const std::vector<Case> cases = {
        {8, 0, TEEC_ERROR_BAD_PARAMETERS},
        {8, 4, TEEC_ERROR_BAD_PARAMETERS},
        {8, TEEC_MEM_OUTPUT | 4, TEEC_ERROR_BAD_PARAMETERS},
        {TEEC_CONFIG_SHAREDMEM_MAX_SIZE + 1, TEEC_MEM_INPUT, TEEC_ERROR_OUT_OF_MEMORY},
        {TEEC_CONFIG_SHAREDMEM_MAX_SIZE, TEEC_MEM_INPUT, TEEC_SUCCESS},
        {0, TEEC_MEM_INPUT | TEEC_MEM_OUTPUT, TEEC_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " flags " << c.flags);
        TEEC_SharedMemory shm{};
        shm.size = c.size;
        shm.flags = c.flags;
        EXPECT_EQ(TEEC_AllocateSharedMemory(&context, &shm), c.result);
        // Holds for size 0 as well: an empty block still gets a buffer that is not null, while a
        // failed allocation leaves it null.
        EXPECT_EQ(shm.buffer != nullptr, c.result == TEEC_SUCCESS);
        if (c.result == TEEC_SUCCESS) {
            // Gives the block back before the next row and before the context is finalized.
            TEEC_ReleaseSharedMemory(&shm);
        }
    }
    TEEC_FinalizeContext(&context);
}

}  // namespace
