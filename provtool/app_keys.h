// The unique id and the application keys of a checked pack, written into the
// key store and checked back against their ".hash" companions.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes "Unique_ID.bin" and every application key of the pack with its hash
// companion; 0, or -1 after the failing key's lines.
int32_t app_keys_write(const uint8_t* image, std::size_t size);

// Checks every written application key against its hash companion; 0, or -1
// after the failing key's lines.
int32_t app_keys_check(const uint8_t* image, std::size_t size);
