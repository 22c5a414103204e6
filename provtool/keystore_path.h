// The key-store directory and the paths of its files.
#pragma once

#include <cstddef>

namespace provtool {

inline constexpr const char* kKeystoreDefaultDir = "/factory_setting/";
inline constexpr const char* kKeystoreDirVariable = "MORVEN_KEYSTORE_PATH";
// Formed paths live in 128-byte buffers; longer ones are cut to 127 characters.
inline constexpr std::size_t kKeystorePathSize = 128;

struct KeystorePath {
    char text[kKeystorePathSize];
    const char* c_str() const { return text; }
};

// MORVEN_KEYSTORE_PATH if set, else "/factory_setting/".
const char* keystore_dir();
// "%s/%s" from the directory and name.
KeystorePath keystore_path(const char* name);
// "%s/%s.hash" from the directory and name.
KeystorePath keystore_hash_path(const char* name);

}  // namespace provtool
