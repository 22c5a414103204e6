#include "keystore_path.h"

#include <cstdio>
#include <cstdlib>

namespace provtool {

const char* keystore_dir() {
    const char* dir = std::getenv(kKeystoreDirVariable);
    return dir != nullptr ? dir : kKeystoreDefaultDir;
}

KeystorePath keystore_path(const char* name) {
    KeystorePath path{};
    std::snprintf(path.text, sizeof path.text, "%s/%s", keystore_dir(), name);
    return path;
}

KeystorePath keystore_hash_path(const char* name) {
    KeystorePath path{};
    std::snprintf(path.text, sizeof path.text, "%s/%s.hash", keystore_dir(), name);
    return path;
}

}  // namespace provtool
