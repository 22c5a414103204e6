// The preboot area and the key1st and key2nd areas of SPI flash, built from
// "production.subimg" and the secure boot keys.
#pragma once

#include <cstdint>

namespace provtool {

// The key-store file the preboot image is made from; the flow removes it
// from the key store when it ends.
inline constexpr const char* kProductionImage = "production.subimg";

inline constexpr const char* kPrebootDevice = "/dev/mtd1";
inline constexpr const char* kKey1stDevice = "/dev/mtd12";
inline constexpr const char* kKey2ndDevice = "/dev/mtd13";
inline constexpr uint32_t kPrebootImageSize = 262144;
inline constexpr uint32_t kPrebootCopies = 8;
inline constexpr uint32_t kKeyImageSize = 5120;
inline constexpr uint32_t kKeyImageExtRsaOffset = 1024;

// The longest secure boot keys the images hold: OEM_ROOT_RSA over the start
// of the preboot image, OEM_CUSTK from the start of the key image (its tail
// beyond 1024 bytes overwritten by OEM_EXT_RSA), OEM_EXT_RSA from 1024 on.
inline constexpr uint32_t kRootRsaMaxLength = kPrebootImageSize;
inline constexpr uint32_t kCustkMaxLength = kKeyImageSize;
inline constexpr uint32_t kExtRsaMaxLength = kKeyImageSize - kKeyImageExtRsaOffset;

// Loads the key-store file "production.subimg" into memory; 0 or -1.
int32_t preboot_load();

// Writes the preboot image (production.subimg with OEM_ROOT_RSA over its
// start) eight times into the preboot area; 0, -4 or a negative result.
int32_t preboot_update();

// Writes the key image (OEM_CUSTK at 0, OEM_EXT_RSA at 1024) into the key1st
// and then the key2nd area; 0, -4 or a negative result.
int32_t key_areas_update();

}  // namespace provtool
