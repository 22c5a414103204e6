/*
 * Builds flash images in zeroed heap buffers and hands them to mtd_area_write at their full fixed
 * size. The preboot image needs preboot_load to have filled the module's production buffer, and
 * both updates take the secure boot keys from boot_keys.cpp, so boot_keys_load has to run before
 * them. Each update places its parts first and touches flash only when they all fit; a write error
 * ends it and is passed on to the caller.
 */
#include "flash_update.h"

#include <cstdio>
#include <cstring>
#include <span>

#include "boot_keys.h"
#include "file_handle.h"
#include "keystore_path.h"
#include "mtd_area.h"
#include "pack_layout.h"

namespace provtool {

namespace {

constexpr const char* kMsgProcessPreboot = "process production preboot";
constexpr const char* kMsgOpenFailed = "open %s failed\n";
constexpr const char* kMsgInvalid = "Invalid data package";
constexpr const char* kMsgNoMemory = "Failed to malloc the memory";
constexpr const char* kMsgShortRead = "Failed to read init image from the file";
constexpr const char* kMsgOutOfMemory = "Out of memory";
constexpr const char* kMsgTooLarge =
    "%s of %zu bytes does not fit the %u bytes it has in the %s image\n";
constexpr const char* kMsgPrebootBlock = "write preboot block %d error\n";
constexpr const char* kMsgPrebootFailed = "Can't update preboot area! Error code = %d\n";
constexpr const char* kMsgKey1stFailed = "write key 1st error";
constexpr const char* kMsgKey2ndFailed = "write key 2nd error";
constexpr const char* kMsgKeyAreasFailed = "Can't update key1st/key2nd! Error code = %d\n";
constexpr int32_t kNoMemory = -4;

// The module's state: "production.subimg", alive until the process ends.
struct ProductionImage {
    MallocBuffer<uint8_t> data;
    std::size_t length = 0;
};
ProductionImage g_production;

// An image buffer of size bytes, zero where no copy covers it.
MallocBuffer<uint8_t> zeroed_image(std::size_t size) {
    // The buffer is written out whole, so gaps between parts reach flash as zeros. Memory from
    // calloc goes back through free, which is what the deleter of MallocBuffer calls.
    return MallocBuffer<uint8_t>(static_cast<uint8_t*>(std::calloc(size, 1)));
}

// Copies part into image at offset, or refuses (with its line) a part that
// would not fit.
bool place(uint8_t* image, uint32_t image_size, uint32_t offset, std::span<const uint8_t> part,
           const char* part_name, const char* image_name) {
    // The offset must not exceed image_size, or the unsigned subtraction wraps. With 5120 and 1024
    // there is room for 4096 bytes, so a part of 4097 is refused.
    if (part.size() > image_size - offset) {
        std::printf(kMsgTooLarge, part_name, part.size(), image_size - offset, image_name);
        return false;
    }
    // A key that was not loaded arrives as an empty span with a null pointer, which memcpy must
    // not be given even for zero bytes. The image keeps what it had there.
    if (!part.empty()) {
        std::memcpy(image + offset, part.data(), part.size());
    }
    return true;
}

}  // namespace

int32_t preboot_load() {
    std::puts(kMsgProcessPreboot);
    const auto path = keystore_path(kProductionImage);
    if (!path) {
        return -1;
    }
    FileHandle file = open_file(path->c_str(), "rb");
    if (!file) {
        std::printf(kMsgOpenFailed, path->c_str());
        return -1;
    }
    // The -1 stays when the seek fails, so a failed seek and a failed ftell meet in the same test
    // below.
    long size = -1;
    if (std::fseek(file.get(), 0, SEEK_END) == 0) {
        size = std::ftell(file.get());
    }
    // The old image is dropped before the read, and the new one is stored only once complete, so a
    // failed read cannot leave stale or partial data for preboot_update.
    g_production = ProductionImage{};
    if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) {
        std::puts(kMsgShortRead);
        return -1;
    }
    if (size == 0) {
        std::puts(kMsgInvalid);
        return -1;
    }
    const auto length = static_cast<std::size_t>(size);
    auto data = malloc_buffer<uint8_t>(length);
    if (!data) {
        std::puts(kMsgNoMemory);
        return -1;
    }
    if (std::fread(data.get(), 1, length, file.get()) != length) {
        std::puts(kMsgShortRead);
        return -1;
    }
    g_production = ProductionImage{std::move(data), length};
    return 0;
}

int32_t preboot_update() {
    auto image = zeroed_image(kPrebootImageSize);
    if (!image) {
        std::puts(kMsgOutOfMemory);
        return kNoMemory;
    }
    int32_t result = 0;
    // The order matters, as both parts start at 0. With a 200000-byte file and a 512-byte key,
    // bytes 0 to 511 come from the key, those up to 199999 from the file, and the rest stay zero.
    if (!place(image.get(), kPrebootImageSize, 0, {g_production.data.get(), g_production.length},
               kProductionImage, "preboot") ||
        !place(image.get(), kPrebootImageSize, 0, boot_key(kKindOemRootRsa), "OEM_ROOT_RSA",
               "preboot")) {
        result = -1;
    }
    // Copies lie back to back, the last starting at 7 * 262144 = 1835008. The first failure stops
    // the loop, and copies already written stay in flash.
    for (uint32_t k = 0; result == 0 && k < kPrebootCopies; ++k) {
        result =
            mtd_area_write(image.get(), kPrebootDevice, k * kPrebootImageSize, kPrebootImageSize);
        if (result != 0) {
            std::printf(kMsgPrebootBlock, static_cast<int>(k));
        }
    }
    if (result != 0) {
        std::printf(kMsgPrebootFailed, result);
    }
    return result;
}

int32_t key_areas_update() {
    auto image = zeroed_image(kKeyImageSize);
    if (!image) {
        std::puts(kMsgOutOfMemory);
        return kNoMemory;
    }
    int32_t result = 0;
    // OEM_EXT_RSA goes in second: a longer OEM_CUSTK is overwritten from 1024 on.
    if (!place(image.get(), kKeyImageSize, 0, boot_key(kKindOemCustk), "OEM_CUSTK", "key") ||
        !place(image.get(), kKeyImageSize, kKeyImageExtRsaOffset, boot_key(kKindOemExtRsa),
               "OEM_EXT_RSA", "key")) {
        result = -1;
    }
    if (result == 0) {
        result = mtd_area_write(image.get(), kKey1stDevice, 0, kKeyImageSize);
        if (result != 0) {
            std::puts(kMsgKey1stFailed);
        }
    }
    // key2nd is written only after key1st succeeded, so a failed first write leaves the second
    // area untouched.
    if (result == 0) {
        result = mtd_area_write(image.get(), kKey2ndDevice, 0, kKeyImageSize);
        if (result != 0) {
            std::puts(kMsgKey2ndFailed);
        }
    }
    if (result != 0) {
        std::printf(kMsgKeyAreasFailed, result);
    }
    return result;
}

}  // namespace provtool
