/*
 * Checks and deletes key-store entries, treating a file and its digest companion as a pair. Both
 * functions form the two paths before they open anything and give up if either is refused. The
 * check loads the whole file into memory, hashes it and compares the result with the stored bytes,
 * while the removal opens the file just to see that it is there.
 */
#include "keystore_entry.h"

#include <cstdio>
#include <cstring>

#include "file_handle.h"
#include "keystore_path.h"
#include "sha1.h"

namespace provtool {

namespace {

constexpr const char* kMsgMissing = "File %s does not exist\n";
constexpr const char* kMsgNoMemory = "Failed to malloc buffer";
constexpr const char* kMsgUnreadable = "Failed to read data from file %s";
constexpr const char* kMsgHashMissing = "Failed to open %s\n";
constexpr const char* kMsgValid = "\tStatus %s :   Valid\n";
constexpr const char* kMsgCrashed = "\tStatus %s :   Crashed\n";
constexpr const char* kMsgNotExist = "\t Not Exist";

}  // namespace

int32_t keystore_entry_check(const char* name) {
    const auto path = keystore_path(name);
    const auto hash_path = keystore_hash_path(name);
    // A name can fit as a plain path and still be refused with its suffix: under the 17-character
    // default directory, a name of 109 characters gives a path of 127, but 132 with .hash.
    if (!path || !hash_path) {
        return kEntryMissing;
    }

    FileHandle file = open_file(path->c_str(), "rb");
    if (!file) {
        std::printf(kMsgMissing, path->c_str());
        return kEntryMissing;
    }
    // Stays -1 if the seek fails, so that case and a failing ftell, which also yields -1, meet in
    // the one test below.
    long size = -1;
    if (std::fseek(file.get(), 0, SEEK_END) == 0) {
        size = std::ftell(file.get());
    }
    if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) {
        std::printf(kMsgUnreadable, name);
        return kEntryUnreadable;
    }
    auto data = malloc_buffer<uint8_t>(static_cast<std::size_t>(size));
    if (!data) {
        std::puts(kMsgNoMemory);
        return kEntryNoMemory;
    }
    const auto length = static_cast<std::size_t>(size);
    if (std::fread(data.get(), 1, length, file.get()) != length) {
        std::printf(kMsgUnreadable, name);
        return kEntryUnreadable;
    }
    uint8_t digest[kSha1DigestSize];
    sha1_digest(data.get(), length, digest);

    FileHandle hash_file = open_file(hash_path->c_str(), "rb");
    if (!hash_file) {
        std::printf(kMsgHashMissing, hash_path->c_str());
        return kEntryHashMissing;
    }
    // The companion holds 20 raw bytes, not hex text; a shorter one counts as unreadable, and
    // bytes after the 20 are not looked at.
    uint8_t stored[kSha1DigestSize];
    if (std::fread(stored, 1, sizeof stored, hash_file.get()) != sizeof stored) {
        std::printf(kMsgUnreadable, hash_path->c_str());
        return kEntryUnreadable;
    }
    if (std::memcmp(digest, stored, sizeof stored) != 0) {
        std::printf(kMsgCrashed, name);
        return kEntryCrashed;
    }
    std::printf(kMsgValid, name);
    return kEntryValid;
}

void keystore_entry_remove(const char* name) {
    const auto path = keystore_path(name);
    const auto hash_path = keystore_hash_path(name);
    if (!path || !hash_path) {
        return;  // refused with its line; nothing under a cut name is touched
    }
    FileHandle file = open_file(path->c_str(), "rb");
    if (!file) {
        std::puts(kMsgNotExist);
        return;
    }
    std::remove(path->c_str());
    std::remove(hash_path->c_str());
}

}  // namespace provtool
