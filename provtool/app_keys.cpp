/*
 * Goes over the application key records of a pack twice: one pass stores the data of known kinds
 * under their file names, with the SHA-1 digest in a companion file, and a later pass tests the
 * stored files by name. Both pass over the secure boot keys, which boot_keys.cpp keeps in memory.
 * The passes share only the key store, so a check tells something only after a write of the same
 * pack.
 */
#include "app_keys.h"

#include <cstdio>
#include <string>

#include "key_kinds.h"
#include "keystore_entry.h"
#include "keystore_writer.h"
#include "pack_layout.h"
#include "pack_walk.h"
#include "sha1.h"

namespace provtool {

namespace {

constexpr const char* kUniqueIdFile = "Unique_ID.bin";
constexpr const char* kMsgUniqueIdFailed = "Failed to write Unique ID to board, please check it";
constexpr const char* kMsgInvalidKind = "Invalid App Key type: 0x%x\n";
constexpr const char* kMsgMacLength = "Invalid Mac address length=%d, It should be 20\n";
constexpr const char* kMsgUlpkLength = "Invalid ULPK length=%d, It should be at least %u\n";
constexpr const char* kMsgProcessFailed = "Failed to process APP Key 0x%x\n";
constexpr const char* kMsgWriteFailed = "Failed to write app keys";
constexpr const char* kMsgCheckProcessFailed = "Failed while processing APP Key 0x%x\n";
constexpr const char* kMsgCheckFailed = "Failed to check app keys";

// These kinds have no file name in their table row. Both passes must filter them out before
// row->file is used, since a std::string built from a null pointer is undefined.
bool is_boot_key(uint32_t kind) {
    return kind == kKindOemCustk || kind == kKindOemExtRsa || kind == kKindOemRootRsa;
}

int32_t write_failed(uint32_t kind) {
    std::printf(kMsgProcessFailed, kind);
    std::puts(kMsgWriteFailed);
    return -1;
}

// The key-store file(s) of one record, then its hash companion. A failed
// write of the key file itself is printed by the writer and caught by the
// check that follows; only the companion decides here.
int32_t write_key(const AppKeyRecord& key, const KeyKind& row) {
    if (row.progress != nullptr) {
        std::puts(row.progress);
    }
    // For a MAC record this is 17 whatever its length field holds, so the test for exactly 20 must
    // precede the write, or a shorter record would be read past its end.
    const std::size_t length = app_key_stored_length(key.kind, key.length);
    if (key.kind == kKindMacAddress && key.length != kMacRecordLength) {
        std::printf(kMsgMacLength, static_cast<int>(key.length));
        return write_failed(key.kind);
    }
    // The parts take bytes 0 to 95 and 96 to 239, so the minimum of 240 keeps both inside the
    // data. The last 60 bytes of a 300-byte record go to ulpk.all alone.
    if (key.kind == kKindUlpk) {
        if (key.length < kUlpkMinLength) {
            std::printf(kMsgUlpkLength, static_cast<int>(key.length), kUlpkMinLength);
            return write_failed(key.kind);
        }
        keystore_write(row.file, key.data, length);
        keystore_write("ulpk.dat", key.data, kUlpkDatLength);
        keystore_write("ulpk_transit.dat", key.data + kUlpkDatLength, kUlpkTransitLength);
    } else {
        keystore_write(row.file, key.data, length);
    }
    const std::string hash_name = std::string(row.file) + ".hash";
    if (keystore_write(hash_name.c_str(), key.digest, kSha1DigestSize) != 0) {
        return write_failed(key.kind);
    }
    return 0;
}

int32_t check_failed(uint32_t kind) {
    std::printf(kMsgCheckProcessFailed, kind);
    std::puts(kMsgCheckFailed);
    return -1;
}

}  // namespace

int32_t app_keys_write(const uint8_t* image, std::size_t size) {
    if (keystore_write(kUniqueIdFile, image + kPackUniqueIdOffset, kPackUniqueIdSize) != 0) {
        std::puts(kMsgUniqueIdFailed);
        return -1;
    }
    const int32_t result = pack_walk_all_app_keys(image, size, [](const AppKeyRecord& key) {
        if (is_boot_key(key.kind)) {
            return 0;
        }
        const KeyKind* row = key_kind_find(key.kind);
        // An unknown kind is reported but does not fail the write; the same record does fail
        // app_keys_check.
        if (row == nullptr) {
            std::printf(kMsgInvalidKind, key.kind);
            return 0;
        }
        return write_key(key, *row);
    });
    return result == 0 ? 0 : -1;
}

int32_t app_keys_check(const uint8_t* image, std::size_t size) {
    const int32_t result = pack_walk_all_app_keys(image, size, [](const AppKeyRecord& key) {
        if (is_boot_key(key.kind)) {
            return 0;
        }
        const KeyKind* row = key_kind_find(key.kind);
        if (row == nullptr) {
            std::printf(kMsgInvalidKind, key.kind);
            return check_failed(key.kind);
        }
        if (keystore_entry_check(row->file) != kEntryValid) {
            return check_failed(key.kind);
        }
        return 0;
    });
    return result == 0 ? 0 : -1;
}

}  // namespace provtool
