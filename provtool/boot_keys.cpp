/*
 * Keeps private copies of the secure boot keys in module-wide slots and lends them out as spans.
 * Loading walks the pack and picks out the records that have a slot; flash_update.cpp then asks
 * for the keys by kind when it builds its images, so loading has to come first. Before that, a
 * lookup yields an empty span and no error.
 */
#include "boot_keys.h"

#include <cstdio>
#include <cstring>

#include "file_handle.h"
#include "pack_layout.h"
#include "pack_walk.h"

namespace provtool {

namespace {

constexpr const char* kMsgInvalid = "Invalid data package";
constexpr const char* kMsgNoMemory = "Out of memory";
constexpr const char* kMsgProcessFailed = "Failed to process APP Key 0x%x\n";
constexpr const char* kMsgLoadFailed = "Failed to load secure boot keys";

struct BootKey {
    MallocBuffer<uint8_t> data;
    std::size_t length = 0;
};

// The module's state: one copy per secure boot key, alive until the process ends.
struct BootKeys {
    BootKey custk;
    BootKey ext_rsa;
    BootKey root_rsa;

    // The null result doubles as the filter: loading skips such a record as a success, and
    // boot_key returns an empty span.
    BootKey* find(uint32_t kind) {
        switch (kind) {
            case kKindOemCustk:
                return &custk;
            case kKindOemExtRsa:
                return &ext_rsa;
            case kKindOemRootRsa:
                return &root_rsa;
            default:
                return nullptr;
        }
    }
};
BootKeys g_boot_keys;

// "process OEM_EXT_RSA.store, uKeySize = %d\n" and its siblings.
constexpr const char* kMsgProcess = "process %s.store, uKeySize = %d\n";

const char* key_name(uint32_t kind) {
    switch (kind) {
        case kKindOemExtRsa:
            return "OEM_EXT_RSA";
        case kKindOemRootRsa:
            return "OEM_ROOT_RSA";
        // Reached only for OEM_CUSTK, since find has already turned away other kinds.
        default:
            return "OEM_CUSTK";
    }
}

int32_t load_failed(uint32_t kind) {
    std::printf(kMsgProcessFailed, kind);
    std::puts(kMsgLoadFailed);
    return -1;
}

}  // namespace

int32_t boot_keys_load(const uint8_t* image, std::size_t size) {
    const int32_t result = pack_walk_all_app_keys(image, size, [](const AppKeyRecord& key) {
        BootKey* slot = g_boot_keys.find(key.kind);
        if (slot == nullptr) {
            return 0;
        }
        std::printf(kMsgProcess, key_name(key.kind), static_cast<int>(key.length));
        *slot = BootKey{};
        // The slot was emptied above, so a failing record leaves its kind without a key instead of
        // with an earlier record's copy.
        if (key.length == 0) {
            std::puts(kMsgInvalid);
            return load_failed(key.kind);
        }
        auto copy = malloc_buffer<uint8_t>(key.length);
        if (!copy) {
            std::puts(kMsgNoMemory);
            return load_failed(key.kind);
        }
        std::memcpy(copy.get(), key.data, key.length);
        *slot = BootKey{std::move(copy), key.length};
        return 0;
    });
    return result == 0 ? 0 : -1;
}

// The span points into the slot and owns nothing; loading that kind again frees the bytes under
// it.
std::span<const uint8_t> boot_key(uint32_t kind) {
    const BootKey* slot = g_boot_keys.find(kind);
    if (slot == nullptr || !slot->data) {
        return {};
    }
    return {slot->data.get(), slot->length};
}

}  // namespace provtool
