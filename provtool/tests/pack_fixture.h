// OTP packs laid out byte by byte from the documented format, for tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sha1.h"

namespace provtool_test {

using Bytes = std::vector<uint8_t>;

inline void put32(Bytes& b, std::size_t at, uint32_t v) {
    if (b.size() < at + 4) {
        b.resize(at + 4);
    }
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

inline void append32(Bytes& b, uint32_t v) {
    put32(b, b.size(), v);
}

inline Bytes sha1_of(const Bytes& data) {
    Bytes digest(provtool::kSha1DigestSize);
    provtool::sha1_digest(data.data(), data.size(), digest.data());
    return digest;
}

// One application-key record: kind, length, digest of the data, data, padding.
struct Record {
    uint32_t kind;
    Bytes data;
    Bytes digest = {};  // empty: SHA-1 of data

    Bytes bytes() const {
        Bytes b;
        append32(b, kind);
        append32(b, static_cast<uint32_t>(data.size()));
        const Bytes d = digest.empty() ? sha1_of(data) : digest;
        b.insert(b.end(), d.begin(), d.end());
        b.insert(b.end(), data.begin(), data.end());
        b.resize((b.size() + 3) & ~std::size_t{3}, 0);
        return b;
    }
};

inline Bytes section(uint32_t type, const Bytes& content) {
    Bytes b;
    append32(b, type);
    append32(b, static_cast<uint32_t>(8 + content.size()));
    b.insert(b.end(), content.begin(), content.end());
    return b;
}

inline Bytes otp_layout_section(uint8_t fill = 0x5A) {
    return section(1, Bytes(1280, fill));
}

inline Bytes app_key_section(const std::vector<Record>& records) {
    Bytes content;
    append32(content, static_cast<uint32_t>(records.size()));
    for (const Record& r : records) {
        const Bytes b = r.bytes();
        content.insert(content.end(), b.begin(), b.end());
    }
    return section(2, content);
}

// The three secure boot keys every application-key section needs.
inline std::vector<Record> boot_keys() {
    return {{9, Bytes(32, 0x09)}, {56, Bytes(40, 0x38)}, {57, Bytes(48, 0x39)}};
}

// Header (type 0, H, P, unique id, payload digest, H-36 spare bytes) and payload.
inline Bytes pack(const std::vector<Bytes>& sections, uint32_t header_size = 36) {
    Bytes payload;
    for (const Bytes& s : sections) {
        payload.insert(payload.end(), s.begin(), s.end());
    }
    Bytes b(header_size, 0);
    put32(b, 0, 0);
    put32(b, 4, header_size);
    put32(b, 8, static_cast<uint32_t>(payload.size()));
    put32(b, 12, 0x44332211);
    const Bytes digest = sha1_of(payload);
    std::copy(digest.begin(), digest.end(), b.begin() + 16);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

inline Bytes sound_pack() {
    std::vector<Record> keys = boot_keys();
    keys.push_back({10, Bytes(13, 0xA0)});
    return pack({otp_layout_section(), app_key_section(keys)});
}

// Recomputes the payload digest after a test changed the payload.
inline void rehash(Bytes& image, uint32_t header_size = 36) {
    const Bytes payload(image.begin() + header_size, image.end());
    const Bytes digest = sha1_of(payload);
    std::copy(digest.begin(), digest.end(), image.begin() + 16);
}

}  // namespace provtool_test
