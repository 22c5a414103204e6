// Integrity check of an OTP pack: header, image size, SHA-1 of the payload
// and the walk over every section. Reads only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace provtool {

// 0 when the pack is sound; -6 after printing why not.
int32_t pack_integrity_check(const uint8_t* image, std::size_t size);

// SHA-1 of size bytes at pbPackage against the uHashSize-byte digest pbHash:
// 0 equal, -1 different, -6 for a missing buffer or a digest size other than 20.
int32_t pack_hash_check(const uint8_t* pbPackage, uint32_t size, const uint8_t* pbHash,
                        uint32_t uHashSize);

}  // namespace provtool
