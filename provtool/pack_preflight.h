// What the full flow's later steps refuse in a pack that has passed the
// integrity check, found without writing anything: for tools that vet a pack
// before it reaches a board (otppack). provtool itself meets these refusals
// at the steps that make them, after the steps before have written their
// files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace provtool {

// The record a step would refuse, and why.
struct PackRefusal {
    uint32_t index = 0;   // position in its application-key section
    uint32_t offset = 0;  // of the record, from the start of the image
    uint32_t kind = 0;
    std::string reason;
};

// 0 when every step of the full flow would take the pack's records; -6 with
// the first refused record (in the order the flow's steps meet them) in
// *refusal. Checks, for a pack that passed the integrity check:
// - a MAC address record of other than 20 bytes, a ULPK record of fewer
//   than 240 (the key write step);
// - a key whose digest is not that of the bytes the key store would hold,
//   for the record of its kind that the key store keeps, the last (the
//   key check step);
// - an empty secure boot key (the secure boot key step);
// - an OEM_ROOT_RSA, OEM_CUSTK or OEM_EXT_RSA, the last of its kind, too long
//   for its flash image (the flash steps).
int32_t pack_preflight(const uint8_t* image, std::size_t size, PackRefusal* refusal);

}  // namespace provtool
