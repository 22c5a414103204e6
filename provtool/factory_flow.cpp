#include "factory_flow.h"

#include <cstdio>

#include "app_keys.h"
#include "boot_keys.h"
#include "file_handle.h"
#include "flash_update.h"
#include "keystore_entry.h"
#include "keystore_path.h"
#include "keystore_writer.h"
#include "otp_program.h"
#include "pack_check.h"

namespace provtool {

namespace {

constexpr const char* kDoneMarker = "keyinjection.done";
constexpr const char* kMsgAlreadyRun = "Already run key injection on this board!";
constexpr const char* kMsgAlreadyDone = "Error! Key injection is already done on this board";
constexpr const char* kMsgOpenPack = "Failed to open %s\n";
constexpr const char* kMsgNoMemory = "Failed to malloc the memory";
constexpr const char* kMsgReadPack = "Failed to read init image from the file";
constexpr const char* kMsgIntegrity = "Integrity check of input file failed";
constexpr const char* kMsgWriteKeys = "Failed to write application keys";
constexpr const char* kMsgCheckKeys = "Failed to check application keys";
constexpr const char* kMsgBootKeys = "Cannot read secure boot key stores";
constexpr const char* kMsgProductionImage = "Unable to load production.subimg";
constexpr const char* kMsgPreboot = "Unable to update preboot";
constexpr const char* kMsgKeyAreas = "Unable to update key1st and key2nd";
constexpr const char* kMsgOtpLayout = "Cannot read OTP layout";
constexpr const char* kMsgProgramOtp = "Cannot program OTP!";
constexpr const char* kMsgMarkerLookup = "Error! Cannot check for key injection on this board";
constexpr const char* kMsgMarkerWrite = "Error! Failed to mark key injection as done on this board";

// The pack image: the whole file in one heap buffer, alive for the whole flow.
struct PackImage {
    MallocBuffer<uint8_t> data;
    std::size_t size = 0;
};

// Step 1: kFlowOk when the board has no done-marker, kFlowAlreadyDone when
// it has one, kFlowMarkerLookup when the marker's path cannot be formed (the
// board's state is then unknown, and never reported as provisioned).
int32_t done_marker_check() {
    const auto path = keystore_path(kDoneMarker);
    if (!path) {
        return kFlowMarkerLookup;
    }
    if (FileHandle marker = open_file(path->c_str(), "rb")) {
        std::fputs(kMsgAlreadyRun, stdout);
        return kFlowAlreadyDone;
    }
    return kFlowOk;
}

int32_t fail(int32_t code, const char* line) {
    std::puts(line);
    return code;
}

// Steps 2 to 4: the pack file into memory.
int32_t read_pack(const char* path, PackImage* pack) {
    FileHandle file = open_file(path, "rb");
    if (!file) {
        std::printf(kMsgOpenPack, path);
        return kFlowOpenPack;
    }
    long size = -1;
    if (std::fseek(file.get(), 0, SEEK_END) == 0) {
        size = std::ftell(file.get());
    }
    if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) {
        return fail(kFlowReadPack, kMsgReadPack);
    }
    pack->size = static_cast<std::size_t>(size);
    pack->data = malloc_buffer<uint8_t>(pack->size);
    if (!pack->data) {
        return fail(kFlowNoMemory, kMsgNoMemory);
    }
    if (std::fread(pack->data.get(), 1, pack->size, file.get()) != pack->size) {
        return fail(kFlowReadPack, kMsgReadPack);
    }
    return kFlowOk;
}

// Step 14: the done-marker, then the entries the board no longer needs. A
// marker that cannot be written fails the run like any other step: the
// board would otherwise accept another run. The entries then stay, as after
// any failed run, so that the run can be repeated.
int32_t finish() {
    constexpr uint8_t kMarker[4] = {};
    if (keystore_write(kDoneMarker, kMarker, sizeof kMarker) != 0) {
        otp_layout_release();
        return fail(kFlowMarkerWrite, kMsgMarkerWrite);
    }
    keystore_entry_remove(kProductionImage);
    keystore_entry_remove(kOtpLayoutFile);
    otp_layout_release();
    return kFlowOk;
}

}  // namespace

int32_t evt_factory_flow(const char* path) {
    return otp_program(path);
}

int32_t full_factory_flow(const char* path) {
    switch (done_marker_check()) {
        case kFlowOk:
            break;
        case kFlowAlreadyDone:
            return fail(kFlowAlreadyDone, kMsgAlreadyDone);
        default:
            return fail(kFlowMarkerLookup, kMsgMarkerLookup);
    }
    PackImage pack;
    if (int32_t code = read_pack(path, &pack); code != kFlowOk) {
        return code;
    }
    const uint8_t* image = pack.data.get();
    if (pack_integrity_check(image, pack.size) != 0) {
        return fail(kFlowIntegrity, kMsgIntegrity);
    }
    if (app_keys_write(image, pack.size) != 0) {
        return fail(kFlowWriteKeys, kMsgWriteKeys);
    }
    if (app_keys_check(image, pack.size) != 0) {
        return fail(kFlowCheckKeys, kMsgCheckKeys);
    }
    if (boot_keys_load(image, pack.size) != 0) {
        return fail(kFlowBootKeys, kMsgBootKeys);
    }
    if (preboot_load() != 0) {
        return fail(kFlowProductionImage, kMsgProductionImage);
    }
    if (preboot_update() != 0) {
        return fail(kFlowPreboot, kMsgPreboot);
    }
    if (key_areas_update() != 0) {
        return fail(kFlowKeyAreas, kMsgKeyAreas);
    }
    if (otp_layout_extract(image, pack.size) != 0) {
        return fail(kFlowOtpLayout, kMsgOtpLayout);
    }
    if (otp_program_extracted() != 0) {
        return fail(kFlowProgramOtp, kMsgProgramOtp);
    }
    return finish();
}

}  // namespace provtool
