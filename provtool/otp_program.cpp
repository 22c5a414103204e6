#include "otp_program.h"

#include <tee_client_api.h>

#include <cstdio>
#include <cstring>

#include "file_handle.h"
#include "keystore_path.h"
#include "keystore_writer.h"
#include "pack_layout.h"
#include "pack_walk.h"

namespace provtool {

namespace {

constexpr const char* kMsgTeeResult = "%s:%d: ret=0x%08x\n";
constexpr const char* kMsgOpenFailed = "Fail to open:%s\n";
constexpr const char* kMsgTzFailed = "TZ initialize failed";
constexpr const char* kMsgAllocFailed = "TEEC_AllocateSharedMemory ShmOtpPack fail";
constexpr const char* kMsgReadFailed = "Fail to read %d data\n";
constexpr const char* kMsgStoreLayout = "process Store the OTP key Layout";
constexpr const char* kMsgLayoutNoMemory = "Failed to load otp layout";

// 1316a183-894d-43fe-9893-bb946ae10420
constexpr TEEC_UUID kFactoryTaUuid = {
    0x1316a183, 0x894d, 0x43fe, {0x98, 0x93, 0xbb, 0x94, 0x6a, 0xe1, 0x04, 0x20}};
constexpr uint32_t kCmdLayoutProgram = 0xE001;

// The module's state: one context and session per process, and the
// in-memory OTP layout copy, from extraction to the end of the flow.
struct OtpState {
    bool open = false;
    TEEC_Context context{};
    TEEC_Session session{};
    MallocBuffer<uint8_t> layout;
};
OtpState g_otp;

// A block of shared memory, released when it goes if it was allocated.
class SharedMemory {
  public:
    SharedMemory() = default;
    ~SharedMemory() {
        if (allocated_) {
            TEEC_ReleaseSharedMemory(&shm_);
        }
    }
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    TEEC_Result allocate(TEEC_Context* context, std::size_t size, uint32_t flags) {
        shm_.size = size;
        shm_.flags = flags;
        const TEEC_Result result = TEEC_AllocateSharedMemory(context, &shm_);
        allocated_ = result == TEEC_SUCCESS;
        return result;
    }
    TEEC_SharedMemory* get() { return &shm_; }

  private:
    TEEC_SharedMemory shm_{};
    bool allocated_ = false;
};

}  // namespace

int OTP_TZInitialize() {
    if (g_otp.open) {
        return 0;
    }
    g_otp.open = true;
    TEEC_Result result = TEEC_InitializeContext(nullptr, &g_otp.context);
    if (result != TEEC_SUCCESS) {
        std::printf(kMsgTeeResult, "OTP_TZInitialize", 78, result);
        g_otp.open = false;
        return 1;
    }
    result = TEEC_OpenSession(&g_otp.context, &g_otp.session, &kFactoryTaUuid, TEEC_LOGIN_USER,
                              nullptr, nullptr, nullptr);
    if (result != TEEC_SUCCESS) {
        std::printf(kMsgTeeResult, "OTP_TZInitialize", 97, result);
        TEEC_FinalizeContext(&g_otp.context);
        g_otp.open = false;
        return 1;
    }
    return 0;
}

namespace {

// Command 0xE001 with the whole block as its one input reference; 0 or 1.
int invoke_layout_program(TEEC_SharedMemory* block) {
    TEEC_Operation operation{};
    operation.started = 1;
    operation.paramTypes =
        TEEC_PARAM_TYPES(TEEC_MEMREF_PARTIAL_INPUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
    operation.params[0].memref.parent = block;
    operation.params[0].memref.offset = 0;
    operation.params[0].memref.size = block->size;
    const TEEC_Result result =
        TEEC_InvokeCommand(&g_otp.session, kCmdLayoutProgram, &operation, nullptr);
    if (result != TEEC_SUCCESS) {
        std::printf(kMsgTeeResult, "ZR_OTP_VIV_Layout_Program", 186, result);
        return 1;
    }
    return 0;
}

// The session and a block of shared memory of size bytes; false after the
// failing step's line.
bool prepare(SharedMemory* shm, std::size_t size) {
    if (OTP_TZInitialize() != 0) {
        std::puts(kMsgTzFailed);
        return false;
    }
    if (shm->allocate(&g_otp.context, size, TEEC_MEM_INPUT) != TEEC_SUCCESS) {
        std::puts(kMsgAllocFailed);
        return false;
    }
    return true;
}

}  // namespace

int otp_program(const char* path) {
    if (path == nullptr) {
        return 1;
    }
    FileHandle file = open_file(path, "rb");
    if (!file) {
        std::printf(kMsgOpenFailed, path);
        return 1;
    }
    long size = -1;
    if (std::fseek(file.get(), 0, SEEK_END) == 0) {
        size = std::ftell(file.get());
    }
    if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) {
        std::printf(kMsgReadFailed, static_cast<int>(size));
        return 1;
    }
    SharedMemory shm;
    if (!prepare(&shm, static_cast<std::size_t>(size))) {
        return 1;
    }
    TEEC_SharedMemory* block = shm.get();
    if (std::fread(block->buffer, 1, block->size, file.get()) != block->size) {
        std::printf(kMsgReadFailed, static_cast<int>(size));
        return 1;
    }
    return invoke_layout_program(block);
}

int otp_program_extracted() {
    if (!g_otp.layout) {
        return 1;
    }
    SharedMemory shm;
    if (!prepare(&shm, kOtpLayoutSize)) {
        return 1;
    }
    std::memcpy(shm.get()->buffer, g_otp.layout.get(), kOtpLayoutSize);
    return invoke_layout_program(shm.get());
}

int32_t otp_layout_extract(const uint8_t* image, std::size_t size) {
    const int32_t result = pack_walk_sections(image, size, [](const PackSection& section) {
        if (section.type != kSectionOtpLayout) {
            return 0;
        }
        std::puts(kMsgStoreLayout);
        g_otp.layout.reset();
        // The integrity check has made sure the section holds the whole layout.
        if (section.size < kSectionHeaderSize + kOtpLayoutSize) {
            return -1;
        }
        g_otp.layout = malloc_buffer<uint8_t>(kOtpLayoutSize);
        if (!g_otp.layout) {
            std::puts(kMsgLayoutNoMemory);
            return -1;
        }
        std::memcpy(g_otp.layout.get(), section.data + kSectionHeaderSize, kOtpLayoutSize);
        // The programming step takes the copy in memory, not this file; a
        // failed write still fails the step, so the store never holds a
        // layout other than the one that was burnt.
        return keystore_write(kOtpLayoutFile, g_otp.layout.get(), kOtpLayoutSize) == 0 ? 0 : -1;
    });
    return result == 0 ? 0 : -1;
}

void otp_layout_release() {
    g_otp.layout.reset();
}

}  // namespace provtool
