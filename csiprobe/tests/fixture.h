// Test helpers: records laid out byte by byte from the documented header
// table, and console capture with the volatile parts (time stamps, pointers)
// masked.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace vela_test {

// One CSI record built from explicit offsets.
class RecordBytes {
  public:
    // A header with the magic, header_len 80 and data_bytes = data.size() * 4.
    explicit RecordBytes(const std::vector<uint32_t>& words = {}) : bytes_(80 + 4 * words.size()) {
        bytes_[0] = 'V';
        bytes_[1] = 'E';
        bytes_[2] = 'L';
        bytes_[3] = 'A';
        put16(12, 80);
        put16(76, static_cast<uint16_t>(4 * words.size()));
        for (std::size_t i = 0; i < words.size(); ++i) {
            put32(80 + 4 * i, words[i]);
        }
    }
    RecordBytes& put8(std::size_t at, uint8_t v) {
        bytes_.at(at) = v;
        return *this;
    }
    RecordBytes& put16(std::size_t at, uint16_t v) {
        put8(at, v & 0xFF);
        return put8(at + 1, v >> 8);
    }
    RecordBytes& put32(std::size_t at, uint32_t v) {
        put16(at, v & 0xFFFF);
        return put16(at + 2, v >> 16);
    }
    RecordBytes& put64(std::size_t at, uint64_t v) {
        put32(at, static_cast<uint32_t>(v));
        return put32(at + 4, static_cast<uint32_t>(v >> 32));
    }
    RecordBytes& peer(std::vector<uint8_t> mac) {
        for (std::size_t i = 0; i < 6; ++i) {
            put8(28 + i, mac.at(i));
        }
        return *this;
    }
    // Sets N_sts, N_rx, N_sc.
    RecordBytes& shape(uint8_t sts, uint8_t rx, uint16_t sc) {
        put8(40, sts);
        put8(41, rx);
        return put16(42, sc);
    }
    RecordBytes& global_id(uint32_t id) { return put32(8, id); }
    RecordBytes& rx_time(uint64_t t) { return put64(16, t); }
    RecordBytes& error(uint16_t e) { return put16(24, e); }
    RecordBytes& trigger_mode(uint8_t m) { return put8(14, m); }
    RecordBytes& checksum(uint16_t c) { return put16(78, c); }

    const uint8_t* data() const { return bytes_.data(); }
    uint8_t* data() { return bytes_.data(); }
    int32_t size() const { return static_cast<int32_t>(bytes_.size()); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
};

inline std::string mask(std::string text) {
    static const std::regex stamp(R"(\[\d+\.\d{6}\] )");
    static const std::regex pointer(R"(0x0x[0-9a-f]+|0x\(nil\))");
    static const std::regex line(R"(\[T\] (\w+)\(\d+\): )");
    text = std::regex_replace(text, stamp, "[T] ");
    text = std::regex_replace(text, line, "[T] $1(L): ");
    return std::regex_replace(text, pointer, "PTR");
}

// Runs fn and returns what it printed on standard output, masked.
inline std::string console_of(const std::function<void()>& fn) {
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    fn();
    std::fflush(stdout);
    return mask(testing::internal::GetCapturedStdout());
}

}  // namespace vela_test
