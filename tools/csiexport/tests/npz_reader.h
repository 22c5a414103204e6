// A small reader of the .npz archives the tests check: walks the zip's local
// headers, insists on STORED members whose CRC-32 and sizes agree with the
// central directory, and parses each member's .npy header.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <complex>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "process.h"

namespace csiexport_test {

// Loads a whole .npz archive into memory and turns each stored member into an array that tests can
// look up by name. The reader walks the local headers from offset zero, hands each payload to the
// .npy parser, then goes on through the central directory to the end record. Mismatches are
// recorded as non-fatal test failures, so reading carries on after one.
struct NpyArray {
    std::string descr;
    bool fortran_order = true;
    std::vector<uint64_t> shape;
    std::string data;

    template <typename T>
    std::vector<T> as() const {
        // T is not checked against descr, so the caller must pick the matching type; bytes short
        // of a whole element are dropped.
        std::vector<T> v(data.size() / sizeof(T));
        std::memcpy(v.data(), data.data(), v.size() * sizeof(T));
        return v;
    }
};

inline uint32_t le(const std::string& b, std::size_t at, int bytes) {
    uint32_t v = 0;
    // Starts at the highest byte: 34 12 gives 0x12, then 0x1234. The uint8_t cast keeps bytes from
    // 0x80 up from sign-extending, and at() throws past the end.
    for (int i = bytes - 1; i >= 0; --i) {
        v = (v << 8) | static_cast<uint8_t>(b.at(at + i));
    }
    return v;
}

// Parses "{'descr': '<c8', 'fortran_order': False, 'shape': (3, 1, 1, 2), }".
inline NpyArray parse_npy(const std::string& bytes) {
    NpyArray a;
    // The explicit length keeps the trailing zero byte, which would otherwise end the literal.
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x93NUMPY\x01\x00", 8));
    const uint32_t header_len = le(bytes, 8, 2);
    EXPECT_EQ((10 + header_len) % 64, 0u) << "header not padded to 64 bytes";
    const std::string dict = bytes.substr(10, header_len);
    EXPECT_EQ(dict.back(), '\n');
    const auto descr = dict.find("'descr': '");
    a.descr = dict.substr(descr + 10, dict.find('\'', descr + 10) - descr - 10);
    a.fortran_order = dict.find("'fortran_order': False") == std::string::npos;
    const auto open = dict.find("'shape': (");
    const auto close = dict.find(')', open);
    std::string dims = dict.substr(open + 10, close - open - 10);
    // "3, 1" gives 3 and 1, "3," gives just 3, and an empty list leaves shape empty, as for a
    // scalar.
    for (std::size_t at = 0; at < dims.size();) {
        const auto comma = dims.find(',', at);
        const std::string d = dims.substr(at, comma - at);
        if (d.find_first_not_of(' ') != std::string::npos) {
            a.shape.push_back(std::stoull(d));
        }
        if (comma == std::string::npos) {
            break;
        }
        at = comma + 1;
    }
    a.data = bytes.substr(10 + header_len);
    return a;
}

// Member name (without ".npy") to array; member order kept in `order`.
struct Npz {
    std::map<std::string, NpyArray> arrays;
    std::vector<std::string> order;
    const NpyArray& operator[](const std::string& name) const {
        // Static, so the returned reference stays valid after a failed lookup.
        static const NpyArray missing;
        const auto it = arrays.find(name);
        EXPECT_NE(it, arrays.end()) << "no member " << name;
        return it == arrays.end() ? missing : it->second;
    }
};

inline Npz read_npz(const std::string& path) {
    const std::string z = vela_test::slurp(path);
    Npz npz;
    std::size_t at = 0;
    std::vector<std::pair<std::string, uint32_t>> seen;  // name, crc
    // The first signature that is not a local header ends the walk, leaving `at` where the central
    // directory should begin.
    while (at + 4 <= z.size() && le(z, at, 4) == 0x04034B50) {
        EXPECT_EQ(le(z, at + 8, 2), 0u) << "member not STORED";
        const uint32_t crc = le(z, at + 14, 4);
        const uint32_t size = le(z, at + 18, 4);
        EXPECT_EQ(le(z, at + 22, 4), size);
        const uint32_t name_len = le(z, at + 26, 2);
        const uint32_t extra_len = le(z, at + 28, 2);
        std::string name = z.substr(at + 30, name_len);
        // The payload starts after the 30 fixed bytes, the name and the extra field.
        const std::string data = z.substr(at + 30 + name_len + extra_len, size);
        EXPECT_EQ(::crc32(0, reinterpret_cast<const Bytef*>(data.data()), size), crc) << name;
        EXPECT_EQ(name.substr(name.size() - 4), ".npy");
        name.resize(name.size() - 4);
        npz.arrays[name] = parse_npy(data);
        npz.order.push_back(name);
        seen.emplace_back(name, crc);
        at += 30 + name_len + extra_len + size;
    }
    // The central directory lists the same members with the same CRCs.
    std::size_t entries = 0;
    while (at + 4 <= z.size() && le(z, at, 4) == 0x02014B50) {
        EXPECT_LT(entries, seen.size());
        // EXPECT_LT does not stop the test, so this guards the index. Entries are compared by
        // position, so both lists must share one order.
        if (entries < seen.size()) {
            EXPECT_EQ(le(z, at + 16, 4), seen[entries].second);
            EXPECT_EQ(z.substr(at + 46, le(z, at + 28, 2)), seen[entries].first + ".npy");
        }
        at += 46 + le(z, at + 28, 2) + le(z, at + 30, 2) + le(z, at + 32, 2);
        ++entries;
    }
    EXPECT_EQ(entries, seen.size());
    EXPECT_EQ(le(z, at, 4), 0x06054B50u) << "no end of central directory";
    EXPECT_EQ(le(z, at + 10, 2), seen.size());
    // The end record is 22 bytes without a comment, so nothing may follow it.
    EXPECT_EQ(at + 22, z.size());
    return npz;
}

}  // namespace csiexport_test
