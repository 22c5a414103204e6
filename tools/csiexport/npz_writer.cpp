#include "npz_writer.h"

#include <array>
#include <cstring>
#include <limits>

#include "crc32.h"

namespace csiexport {
namespace {

constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint16_t kVersion = 20;
constexpr uint16_t kDate1980 = (1 << 5) | 1;  // 1980-01-01, so the bytes do not vary per run
constexpr std::size_t kCrcOffset = 14;        // within a local header
constexpr uint64_t kZipLimit = std::numeric_limits<uint32_t>::max();

class Bytes {
  public:
    Bytes& u16(uint16_t v) {
        b_.push_back(static_cast<uint8_t>(v));
        b_.push_back(static_cast<uint8_t>(v >> 8));
        return *this;
    }
    Bytes& u32(uint32_t v) {
        u16(static_cast<uint16_t>(v));
        return u16(static_cast<uint16_t>(v >> 16));
    }
    Bytes& text(std::string_view s) {
        b_.insert(b_.end(), s.begin(), s.end());
        return *this;
    }
    const std::vector<uint8_t>& bytes() const { return b_; }

  private:
    std::vector<uint8_t> b_;
};

}  // namespace

std::string npy_header(std::string_view descr, const std::vector<uint64_t>& shape) {
    std::string dims;
    for (uint64_t d : shape) {
        dims += std::to_string(d) + ", ";
    }
    if (shape.size() > 1) {
        dims.resize(dims.size() - 2);  // (2, 3) but (2,)
    } else if (shape.size() == 1) {
        dims.resize(dims.size() - 1);
    }
    std::string dict = "{'descr': '" + std::string(descr) +
                       "', 'fortran_order': False, 'shape': (" + dims + "), }";
    constexpr std::size_t kPrefix = 10;  // magic, version, length
    const std::size_t total = (kPrefix + dict.size() + 1 + 63) / 64 * 64;
    dict.append(total - kPrefix - dict.size() - 1, ' ');
    dict += '\n';
    std::string header("\x93NUMPY\x01\x00", 8);
    header += static_cast<char>(dict.size() & 0xFF);
    header += static_cast<char>(dict.size() >> 8);
    return header + dict;
}

void NpzWriter::start(std::string_view name, uint32_t crc, uint64_t size) {
    Member m;
    m.name = std::string(name) + ".npy";
    m.offset = out_.offset();
    m.crc = crc;
    m.size = size;
    if (m.size > kZipLimit || m.offset > kZipLimit) {
        too_large_ = true;
    }
    const auto size32 = static_cast<uint32_t>(size);
    Bytes local;
    local.u32(kLocalSignature).u16(kVersion).u16(0).u16(0).u16(0).u16(kDate1980);
    local.u32(crc).u32(size32).u32(size32);
    local.u16(static_cast<uint16_t>(m.name.size())).u16(0).text(m.name);
    out_.write(local.bytes().data(), local.bytes().size());
    members_.push_back(std::move(m));
}

void NpzWriter::begin(std::string_view name, std::string_view descr,
                      const std::vector<uint64_t>& shape) {
    start(name, 0, 0);  // CRC and sizes filled in by end()
    crc_ = 0;
    written_ = 0;
    const std::string header = npy_header(descr, shape);
    write(header.data(), header.size());
}

void NpzWriter::write(const void* data, std::size_t bytes) {
    crc_ = crc32_update(crc_, data, bytes);
    written_ += bytes;
    out_.write(data, bytes);
}

void NpzWriter::wrote(std::size_t bytes) {
    // Summed while the bytes are still in the cache, right after they were made.
    crc_ = crc32_update(crc_, out_.space(bytes), bytes);
    written_ += bytes;
    out_.advance(bytes);
}

void NpzWriter::end() {
    Member& m = members_.back();
    m.crc = crc_;
    m.size = written_;
    if (m.size > kZipLimit || m.offset > kZipLimit) {
        too_large_ = true;
        return;
    }
    Bytes fields;
    fields.u32(m.crc).u32(static_cast<uint32_t>(m.size)).u32(static_cast<uint32_t>(m.size));
    out_.patch(m.offset + kCrcOffset, fields.bytes().data(), fields.bytes().size());
}

void NpzWriter::add(std::string_view name, std::string_view descr,
                    const std::vector<uint64_t>& shape, const void* data, std::size_t bytes) {
    // Small enough to be summed before it is written: the local header gets
    // its CRC and sizes at once.
    const std::string header = npy_header(descr, shape);
    const uint32_t crc = crc32_update(crc32_update(0, header.data(), header.size()), data, bytes);
    start(name, crc, header.size() + bytes);
    out_.write(header.data(), header.size());
    out_.write(data, bytes);
}

bool NpzWriter::finish() {
    const uint64_t directory_offset = out_.offset();
    Bytes directory;
    for (const Member& m : members_) {
        directory.u32(kCentralSignature).u16(kVersion).u16(kVersion).u16(0).u16(0);
        directory.u16(0).u16(kDate1980).u32(m.crc);
        directory.u32(static_cast<uint32_t>(m.size)).u32(static_cast<uint32_t>(m.size));
        directory.u16(static_cast<uint16_t>(m.name.size())).u16(0).u16(0).u16(0).u16(0).u32(0);
        directory.u32(static_cast<uint32_t>(m.offset)).text(m.name);
    }
    const uint64_t directory_size = directory.bytes().size();
    if (members_.size() > 0xFFFF || directory_offset > kZipLimit) {
        too_large_ = true;
    }
    if (too_large_) {
        return false;
    }
    const auto count = static_cast<uint16_t>(members_.size());
    directory.u32(kEndSignature).u16(0).u16(0).u16(count).u16(count);
    directory.u32(static_cast<uint32_t>(directory_size))
        .u32(static_cast<uint32_t>(directory_offset))
        .u16(0);
    out_.write(directory.bytes().data(), directory.bytes().size());
    return out_.ok();
}

}  // namespace csiexport
