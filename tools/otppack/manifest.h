// The pack manifest: what goes into an OTP pack, one directive per line.
//
//   # comment
//   unique_id 11223344      the four raw id bytes, in file order, as 8 hex digits
//   header_size 36          optional; at least 36, a multiple of 4
//   otp_layout FILE         an OTP-layout section (FILE holds exactly 1280 bytes)
//   key KIND FILE           an application key (KIND decimal or 0x hex)
//   skip FILE               a section of type 4 with FILE's bytes
//
// Sections follow the manifest's order; all key lines form one
// application-key section placed where the first of them stands. Relative
// paths are taken from the manifest's directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace otppack {

struct ManifestSection {
    enum class Kind { otp_layout, app_keys, skipped } kind;
    std::string file;  // otp_layout and skipped
};

struct ManifestKey {
    uint32_t kind;
    std::string file;
};

struct Manifest {
    uint8_t unique_id[4] = {};
    bool has_unique_id = false;
    uint32_t header_size = 36;
    std::vector<ManifestSection> sections;
    std::vector<ManifestKey> keys;
};

// Parses the manifest at path; on failure returns false with a message
// ("FILE:LINE: what") in error.
bool manifest_load(const std::string& path, Manifest* manifest, std::string* error);

}  // namespace otppack
