// The three secure boot keys of a pack, held in memory for the flash update.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace provtool {

// Copies the OEM_CUSTK, OEM_EXT_RSA and OEM_ROOT_RSA records of the pack (the
// later of two records of a kind wins); 0, or -1 after the failing key's lines.
int32_t boot_keys_load(const uint8_t* image, std::size_t size);

// The loaded copy of a secure boot key kind (9, 56 or 57); empty before loading.
std::span<const uint8_t> boot_key(uint32_t kind);

}  // namespace provtool
