/*
 * Collects the pack's application-key records into one vector in file order, then replays the
 * later steps' refusals over it, one pass per step, so an earlier step's refusal wins over a later
 * one's. Two views of the same records feed the passes: the vector, for checks that each record
 * must pass, and a map from kind to last record, for checks on what survives duplicates. A failed
 * walk returns its own code and leaves *refusal as it was; a refused record goes through refuse(),
 * which fills it.
 */
#include "pack_preflight.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "app_keys.h"
#include "flash_update.h"
#include "key_kinds.h"
#include "pack_layout.h"
#include "pack_walk.h"
#include "sha1.h"

namespace provtool {

namespace {

constexpr const char* kMsgMacLength = "a MAC address record holds %u bytes; the key store takes 20";
constexpr const char* kMsgUlpkLength =
    "a ULPK record holds %u bytes; the key store takes at least 240";
constexpr const char* kMsgDigest =
    "the digest is not that of the %zu bytes the key store would hold";
constexpr const char* kMsgEmptyBootKey = "the secure boot key %s is empty";
constexpr const char* kMsgBootKeyTooLong =
    "the secure boot key %s of %u bytes does not fit the %u bytes it has in the %s image";

bool is_boot_key(uint32_t kind) {
    return kind == kKindOemCustk || kind == kKindOemExtRsa || kind == kKindOemRootRsa;
}

__attribute__((format(printf, 1, 2))) std::string format(const char* format_text, ...) {
    // vsnprintf cuts a longer text to 199 characters and a terminator.
    char text[200];
    va_list args;
    va_start(args, format_text);
    std::vsnprintf(text, sizeof text, format_text, args);
    va_end(args);
    return text;
}

// The index restarts in each application-key section, so the offset is what identifies the record
// within the image.
int32_t refuse(const AppKeyRecord& key, std::string reason, PackRefusal* refusal) {
    *refusal = PackRefusal{key.index, key.offset, key.kind, std::move(reason)};
    return kPackInvalid;
}

struct BootKeyLimit {
    uint32_t kind;
    const char* name;
    uint32_t max_length;
    const char* image;
};
// In the order of the flash steps: the preboot area, then the key areas.
constexpr BootKeyLimit kBootKeyLimits[] = {
    {kKindOemRootRsa, "OEM_ROOT_RSA", kRootRsaMaxLength, "preboot"},
    {kKindOemCustk, "OEM_CUSTK", kCustkMaxLength, "key"},
    {kKindOemExtRsa, "OEM_EXT_RSA", kExtRsaMaxLength, "key"},
};

// The empty name is out of reach while is_boot_key() and kBootKeyLimits list the same three kinds;
// a new boot key has to go into both.
const char* boot_key_name(uint32_t kind) {
    for (const BootKeyLimit& limit : kBootKeyLimits) {
        if (limit.kind == kind) {
            return limit.name;
        }
    }
    return "";
}

}  // namespace

int32_t pack_preflight(const uint8_t* image, std::size_t size, PackRefusal* refusal) {
    std::vector<AppKeyRecord> records;
    if (int32_t result = pack_walk_all_app_keys(image, size,
                                                [&](const AppKeyRecord& key) {
                                                    records.push_back(key);
                                                    return 0;
                                                });
        result != 0) {
        return result;
    }
    // The record of each kind whose files the key store and the images keep.
    std::map<uint32_t, const AppKeyRecord*> kept;
    for (const AppKeyRecord& key : records) {
        // A later record of the same kind replaces the earlier one. The map points into records,
        // so the vector must not grow from here on.
        kept[key.kind] = &key;
    }

    // The key write step.
    for (const AppKeyRecord& key : records) {
        // This looks at superseded records too: a bad MAC record is refused even if a good one
        // follows.
        if (key.kind == kKindMacAddress && key.length != kMacRecordLength) {
            return refuse(key, format(kMsgMacLength, key.length), refusal);
        }
        if (key.kind == kKindUlpk && key.length < kUlpkMinLength) {
            return refuse(key, format(kMsgUlpkLength, key.length), refusal);
        }
    }
    // The key check step: each file against the companion of the same record.
    for (const AppKeyRecord& key : records) {
        if (is_boot_key(key.kind) || key_kind_find(key.kind) == nullptr) {
            continue;
        }
        // Each kind in records has its entry in kept, so the lookup never inserts a null pointer.
        // The refusal names the kept record, which may not be the one this pass has reached.
        const AppKeyRecord& stored = *kept[key.kind];
        const std::size_t length = app_key_stored_length(stored.kind, stored.length);
        uint8_t digest[kSha1DigestSize];
        sha1_digest(stored.data, length, digest);
        if (std::memcmp(digest, stored.digest, kSha1DigestSize) != 0) {
            return refuse(stored, format(kMsgDigest, length), refusal);
        }
    }
    // The secure boot key step.
    for (const AppKeyRecord& key : records) {
        if (is_boot_key(key.kind) && key.length == 0) {
            return refuse(key, format(kMsgEmptyBootKey, boot_key_name(key.kind)), refusal);
        }
    }
    // The flash steps.
    for (const BootKeyLimit& limit : kBootKeyLimits) {
        const auto found = kept.find(limit.kind);
        // Just the last record counts: an overlong OEM_CUSTK followed by one that fits passes. An
        // absent kind passes as well.
        if (found != kept.end() && found->second->length > limit.max_length) {
            return refuse(*found->second,
                          format(kMsgBootKeyTooLong, limit.name, found->second->length,
                                 limit.max_length, limit.image),
                          refusal);
        }
    }
    return 0;
}

}  // namespace provtool
