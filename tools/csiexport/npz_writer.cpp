/*
 * Lays out a zip archive of .npy members byte by byte and streams it to an OutputFile. An array
 * held in memory goes through add(), which knows the CRC and size beforehand; a larger one goes
 * through begin(), then write() or space() and wrote(), then end(), which patches the local header
 * already written. Both paths record the member in members_, from which finish() builds the
 * central directory. One running CRC and byte count serve the streamed member, and end() patches
 * the last one recorded, so members must not overlap and finish() comes last.
 */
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
constexpr uint32_t kZip64EndSignature = 0x06064B50;
constexpr uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr uint16_t kZip64Tag = 0x0001;
constexpr uint16_t kVersion = 20;
constexpr uint16_t kVersionZip64 = 45;
// The DOS date holds years since 1980, the month and the day in 7, 4 and 5 bits, so year 0, month
// 1, day 1 is 0x21.
constexpr uint16_t kDate1980 = (1 << 5) | 1;  // 1980-01-01, so the bytes do not vary per run
// The signature's 4 bytes and five 16-bit fields come before the CRC: 4 + 5 * 2 = 14.
constexpr std::size_t kCrcOffset = 14;        // within a local header
constexpr std::size_t kLocalFixedSize = 30;   // a local header before its name
// The value 0xFFFFFFFF in a 32-bit field means "see the ZIP64 field", so a size or offset equal to
// it must move there too: hence the >= in the tests.
constexpr uint64_t kZipLimit = std::numeric_limits<uint32_t>::max();

// The bytes one element of a dtype like '<c8', '|u1' or '<U17' takes.
uint64_t item_size(std::string_view descr) {
    uint64_t n = 0;
    // Skips the byte order and the kind; the rest must be digits, which is not checked here. The
    // min() keeps substr() from throwing on a descr shorter than two characters, which gives 0.
    for (const char c : descr.substr(std::min<std::size_t>(descr.size(), 2))) {
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    // NumPy stores a 'U' character as four bytes, so '<U17' takes 68 where '<c8' takes 8.
    return descr.size() > 1 && descr[1] == 'U' ? 4 * n : n;
}

// Appends integers low byte first whatever the host's byte order, as zip wants them:
// u32(0x04034B50) gives 50 4B 03 04. Each call returns the object, so fields chain in file order.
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
    Bytes& u64(uint64_t v) {
        u32(static_cast<uint32_t>(v));
        return u32(static_cast<uint32_t>(v >> 32));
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
        // Only the space goes: "(5,)" is a tuple in Python but "(5)" a plain number. An empty
        // shape reaches neither branch and stays "()", a scalar.
        dims.resize(dims.size() - 1);
    }
    std::string dict = "{'descr': '" + std::string(descr) +
                       "', 'fortran_order': False, 'shape': (" + dims + "), }";
    constexpr std::size_t kPrefix = 10;  // magic, version, length
    // Rounds prefix, dictionary and newline up to a multiple of 64. For '<c8' and shape (2, 3) the
    // dictionary has 59 characters: 10 + 59 + 1 = 70 becomes 128, with 58 spaces of padding before
    // the newline.
    const std::size_t total = (kPrefix + dict.size() + 1 + 63) / 64 * 64;
    dict.append(total - kPrefix - dict.size() - 1, ' ');
    dict += '\n';
    // The length is given because the version ends in a zero byte, at which a plain C string would
    // stop.
    std::string header("\x93NUMPY\x01\x00", 8);
    header += static_cast<char>(dict.size() & 0xFF);
    header += static_cast<char>(dict.size() >> 8);
    return header + dict;
}

std::vector<uint8_t> zip_local_header(const ZipMember& m) {
    Bytes local;
    // The three zeros are the flags, method 0 (stored) and the time.
    local.u32(kLocalSignature).u16(m.zip64_local ? kVersionZip64 : kVersion).u16(0).u16(0).u16(0);
    local.u16(kDate1980).u32(m.crc);
    if (m.zip64_local) {
        // The sizes are in the extra field (room for them whatever they
        // turn out to be: the header is written before the data).
        local.u32(0xFFFFFFFF).u32(0xFFFFFFFF);
        // The extra field's 20 bytes are tag and length (2 + 2) and two 64-bit sizes. Stored data
        // has equal compressed and uncompressed sizes, so the same number is written twice.
        local.u16(static_cast<uint16_t>(m.name.size())).u16(20).text(m.name);
        local.u16(kZip64Tag).u16(16).u64(m.size).u64(m.size);
    } else {
        const auto size32 = static_cast<uint32_t>(m.size);
        local.u32(size32).u32(size32);
        local.u16(static_cast<uint16_t>(m.name.size())).u16(0).text(m.name);
    }
    return local.bytes();
}

std::vector<uint8_t> zip_central_directory(const std::vector<ZipMember>& members,
                                           uint64_t directory_offset) {
    Bytes directory;
    for (const ZipMember& m : members) {
        // A field too large for 32 bits reads 0xFFFFFFFF and is in the
        // ZIP64 extra field instead, in the order: sizes, offset.
        const bool big_size = m.size >= kZipLimit;
        // Size and offset overflow independently: a 100-byte member at 5 GiB keeps its size in the
        // plain fields and has an 8-byte extra field with the offset alone.
        const bool big_offset = m.offset >= kZipLimit;
        const uint16_t version = big_size || big_offset ? kVersionZip64 : kVersion;
        Bytes extra;
        if (big_size || big_offset) {
            extra.u16(kZip64Tag).u16(
                static_cast<uint16_t>((big_size ? 16 : 0) + (big_offset ? 8 : 0)));
            if (big_size) {
                extra.u64(m.size).u64(m.size);
            }
            if (big_offset) {
                extra.u64(m.offset);
            }
        }
        const uint32_t size32 = big_size ? 0xFFFFFFFF : static_cast<uint32_t>(m.size);
        directory.u32(kCentralSignature).u16(version).u16(version).u16(0).u16(0);
        directory.u16(0).u16(kDate1980).u32(m.crc).u32(size32).u32(size32);
        directory.u16(static_cast<uint16_t>(m.name.size()))
            .u16(static_cast<uint16_t>(extra.bytes().size()))
            .u16(0)
            .u16(0)
            .u16(0)
            .u32(0);
        directory.u32(big_offset ? 0xFFFFFFFF : static_cast<uint32_t>(m.offset)).text(m.name);
        directory.text(std::string_view(reinterpret_cast<const char*>(extra.bytes().data()),
                                        extra.bytes().size()));
    }
    // Taken before the end records are appended below, since it must cover the members' entries
    // alone.
    const uint64_t directory_size = directory.bytes().size();
    const uint64_t count = members.size();
    const bool zip64 =
        count >= 0xFFFF || directory_size >= kZipLimit || directory_offset >= kZipLimit;
    if (zip64) {
        const uint64_t end64_offset = directory_offset + directory_size;
        // 44 is the length of what follows this field: two versions (4), two disk numbers (8) and
        // four 64-bit values (32).
        directory.u32(kZip64EndSignature).u64(44).u16(kVersionZip64).u16(kVersionZip64);
        directory.u32(0).u32(0).u64(count).u64(count).u64(directory_size).u64(directory_offset);
        directory.u32(kZip64LocatorSignature).u32(0).u64(end64_offset).u32(1);
    }
    const uint16_t count16 = count >= 0xFFFF ? 0xFFFF : static_cast<uint16_t>(count);
    // The plain end record is written in either case; readers look for it first and turn to the
    // ZIP64 records before it when its fields are saturated.
    directory.u32(kEndSignature).u16(0).u16(0).u16(count16).u16(count16);
    directory.u32(directory_size >= kZipLimit ? 0xFFFFFFFF : static_cast<uint32_t>(directory_size))
        .u32(directory_offset >= kZipLimit ? 0xFFFFFFFF : static_cast<uint32_t>(directory_offset))
        .u16(0);
    return directory.bytes();
}

void NpzWriter::start(std::string_view name, uint32_t crc, uint64_t size) {
    ZipMember m;
    m.name = std::string(name) + ".npy";
    m.offset = out_.offset();
    m.crc = crc;
    m.size = size;
    // Settled here for good: the 20 bytes of extra field cannot be inserted once data follows the
    // header, so end() has to live with this choice.
    m.zip64_local = size >= kZipLimit || m.offset >= kZipLimit;
    const std::vector<uint8_t> local = zip_local_header(m);
    out_.write(local.data(), local.size());
    members_.push_back(std::move(m));
}

void NpzWriter::begin(std::string_view name, std::string_view descr,
                      const std::vector<uint64_t>& shape) {
    const std::string header = npy_header(descr, shape);
    uint64_t bytes = item_size(descr);
    for (const uint64_t d : shape) {
        bytes *= d;
    }
    // CRC and sizes filled in by end(); the expected size tells whether
    // they need the ZIP64 fields.
    start(name, 0, header.size() + bytes);
    // Reset before the .npy header is written, because that header is part of the zip member and
    // counts in its CRC and size.
    crc_ = 0;
    written_ = 0;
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
    ZipMember& m = members_.back();
    m.crc = crc_;
    m.size = written_;
    if (m.zip64_local) {
        Bytes crc;
        crc.u32(m.crc);
        out_.patch(m.offset + kCrcOffset, crc.bytes().data(), crc.bytes().size());
        Bytes sizes;
        sizes.u64(m.size).u64(m.size);
        // Past the fixed part, the name and the extra field's tag and length: with a 7-character
        // name, 30 + 7 + 4 = 41 bytes after the member's start. The 32-bit sizes keep their
        // 0xFFFFFFFF.
        out_.patch(m.offset + kLocalFixedSize + m.name.size() + 4, sizes.bytes().data(),
                   sizes.bytes().size());
        return;
    }
    if (m.size >= kZipLimit) {
        too_large_ = true;  // more than the array's shape promised
        return;
    }
    Bytes fields;
    // CRC and both sizes are adjacent in the header, so one 12-byte patch sets all three.
    fields.u32(m.crc).u32(static_cast<uint32_t>(m.size)).u32(static_cast<uint32_t>(m.size));
    out_.patch(m.offset + kCrcOffset, fields.bytes().data(), fields.bytes().size());
}

void NpzWriter::add(std::string_view name, std::string_view descr,
                    const std::vector<uint64_t>& shape, const void* data, std::size_t bytes) {
    // Small enough to be summed before it is written: the local header gets
    // its CRC and sizes at once.
    const std::string header = npy_header(descr, shape);
    // The second call continues from the first one's result, giving the CRC of header and data as
    // one run. Neither crc_ nor written_ is touched, and no end() follows.
    const uint32_t crc = crc32_update(crc32_update(0, header.data(), header.size()), data, bytes);
    start(name, crc, header.size() + bytes);
    out_.write(header.data(), header.size());
    out_.write(data, bytes);
}

bool NpzWriter::finish() {
    if (too_large_) {
        return false;
    }
    // The offset is read before the directory is written, as that is where its first entry will
    // stand. Failures of earlier writes are not looked at where they happen; ok() below is the one
    // check.
    const std::vector<uint8_t> directory = zip_central_directory(members_, out_.offset());
    out_.write(directory.data(), directory.size());
    return out_.ok();
}

}  // namespace csiexport
