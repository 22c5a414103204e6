/*
 * Builds the key-store paths through one helper that joins directory, name and suffix in a fixed
 * buffer and returns nothing when they do not fit.
 */
#include "keystore_path.h"

#include <cstdio>
#include <cstdlib>

namespace provtool {

namespace {

constexpr const char* kMsgTooLong =
    "Error! Key-store path %s/%s%s is longer than %zu characters, refused\n";

std::optional<KeystorePath> form(const char* name, const char* suffix) {
    KeystorePath path{};
    const int length =
        std::snprintf(path.text, sizeof path.text, "%s/%s%s", keystore_dir(), name, suffix);
    // snprintf returns the length the full text needs without its terminator, so 127 fits the
    // 128-byte buffer and 128 would already be cut; a negative value is a formatting error.
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof path.text) {
        std::printf(kMsgTooLong, keystore_dir(), name, suffix, sizeof path.text - 1);
        return std::nullopt;
    }
    return path;
}

}  // namespace

const char* keystore_dir() {
    // Set but empty counts as unset: "" would put the key store at "/".
    const char* dir = std::getenv(kKeystoreDirVariable);
    return dir != nullptr && *dir != '\0' ? dir : kKeystoreDefaultDir;
}

std::optional<KeystorePath> keystore_path(const char* name) {
    return form(name, "");
}

std::optional<KeystorePath> keystore_hash_path(const char* name) {
    return form(name, ".hash");
}

}  // namespace provtool
