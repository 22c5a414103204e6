// Lays out an OTP pack from a manifest: header with the payload digest,
// sections in manifest order, key records with the digest of each key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "manifest.h"

namespace otppack {

// Builds the pack image; on failure returns false with a message in error.
// Refuses what provtool would refuse: an OTP layout that is not 1280 bytes,
// an invalid key kind, a missing secure boot key (9, 56, 57), no OTP layout
// or no keys, and every key that a later step of provtool refuses (see
// pack_preflight.h).
bool pack_build(const Manifest& manifest, std::vector<uint8_t>* image, std::string* error);

}  // namespace otppack
