// The key-store directory and the paths of its files.
#pragma once

#include <cstddef>
#include <optional>

namespace provtool {

inline constexpr const char* kKeystoreDefaultDir = "/factory_setting/";
inline constexpr const char* kKeystoreDirVariable = "MORVEN_KEYSTORE_PATH";
// Formed paths live in 128-byte buffers. A path that does not fit is refused,
// never cut: a cut path would name a different file.
inline constexpr std::size_t kKeystorePathSize = 128;

struct KeystorePath {
    char text[kKeystorePathSize];
    const char* c_str() const { return text; }
};

// MORVEN_KEYSTORE_PATH if set and not empty, else "/factory_setting/".
const char* keystore_dir();
// "%s/%s" from the directory and name; empty (after printing why) when the
// path would not fit in 127 characters.
std::optional<KeystorePath> keystore_path(const char* name);
// "%s/%s.hash" from the directory and name; empty as above.
std::optional<KeystorePath> keystore_hash_path(const char* name);

}  // namespace provtool
