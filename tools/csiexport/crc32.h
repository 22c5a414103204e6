// The zip archive's CRC-32 (zlib's crc32: same polynomial, same start and
// end inversion, so updates chain the same way), with the processor's
// carry-less multiply (x86-64) or CRC instructions (aarch64) where it has
// them, and zlib's tables where it does not.
#pragma once

#include <cstddef>
#include <cstdint>

namespace csiexport {

// The CRC of the bytes so far (0 before any) updated with `size` more.
uint32_t crc32_update(uint32_t crc, const void* data, std::size_t size);

}  // namespace csiexport
