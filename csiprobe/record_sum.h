// The sum of a record's data bytes (its checksum is the low 16 bits), on its
// own or while the bytes are copied, so that filing a record reads it once.
#pragma once

#include <cstddef>
#include <cstdint>

// The sum of `size` bytes as unsigned numbers, modulo 2^32.
uint32_t vela_csi_byte_sum(const uint8_t* data, std::size_t size);

// Copies `size` bytes from `from` to `to` (not overlapping) and returns
// their sum as vela_csi_byte_sum does.
uint32_t vela_csi_copy_and_sum(uint8_t* to, const uint8_t* from, std::size_t size);
