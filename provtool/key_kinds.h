// Application-key kinds and the key-store file each one is stored in.
#pragma once

#include <cstdint>

namespace provtool {

struct KeyKind {
    uint32_t kind;
    const char* progress;  // the line printed before the key is stored, or null
    const char* file;      // the key-store file, or null for the secure boot keys
};

inline constexpr uint32_t kKindMacAddress = 11;
inline constexpr uint32_t kKindUlpk = 20;

// The row of a kind, or null for a kind the table does not have.
const KeyKind* key_kind_find(uint32_t kind);

}  // namespace provtool
