// The unique id and the application keys of a checked pack, written into the
// key store and checked back against their ".hash" companions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "key_kinds.h"

namespace provtool {

// The MAC address record holds 20 bytes; the key store keeps the first 17.
inline constexpr uint32_t kMacRecordLength = 20;
inline constexpr std::size_t kMacStoredLength = 17;

// A ULPK record in ULI format is split into a 96-byte and a 144-byte part.
inline constexpr uint32_t kUlpkDatLength = 96;
inline constexpr uint32_t kUlpkTransitLength = 144;
inline constexpr uint32_t kUlpkMinLength = kUlpkDatLength + kUlpkTransitLength;

// The bytes of a record's data that its key-store file holds, and that its
// digest covers.
constexpr std::size_t app_key_stored_length(uint32_t kind, uint32_t length) {
    return kind == kKindMacAddress ? kMacStoredLength : length;
}

// Writes "Unique_ID.bin" and every application key of the pack with its hash
// companion; 0, or -1 after the failing key's lines.
int32_t app_keys_write(const uint8_t* image, std::size_t size);

// Checks every written application key against its hash companion; 0, or -1
// after the failing key's lines.
int32_t app_keys_check(const uint8_t* image, std::size_t size);

}  // namespace provtool
