// NumPy arrays in an uncompressed .npz: a zip archive whose members are
// STORED (not compressed) .npy files, as numpy.savez writes them, so that
// numpy.load reads each member without copying or inflating it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "output_file.h"
#include "station_arrays.h"

namespace csiexport {

// The .npy header (format 1.0) for a C-ordered array: magic, version, the
// header length and the dictionary padded with spaces to a multiple of 64.
std::string npy_header(std::string_view descr, const std::vector<uint64_t>& shape);

// One member of the zip, as its headers describe it.
struct ZipMember {
    std::string name;
    uint32_t crc = 0;
    uint64_t size = 0;
    uint64_t offset = 0;
    bool zip64_local = false;  // the local header keeps its sizes in a ZIP64 field
};

// A member's local header; sizes past 32 bits go into a ZIP64 extra field.
std::vector<uint8_t> zip_local_header(const ZipMember& member);
// The central directory of the members and its end, starting at
// `directory_offset`: with ZIP64 fields and end records wherever a size, an
// offset or the count outgrows the plain zip's fields, as numpy.load (Python's
// zipfile) reads them.
std::vector<uint8_t> zip_central_directory(const std::vector<ZipMember>& members,
                                           uint64_t directory_offset);

// Each array becomes the member NAME.npy.
class NpzWriter final : public ArrayWriter {
  public:
    explicit NpzWriter(OutputFile& out) : out_(out) {}

    void add(std::string_view name, std::string_view descr, const std::vector<uint64_t>& shape,
             const void* data, std::size_t bytes) override;
    void begin(std::string_view name, std::string_view descr,
               const std::vector<uint64_t>& shape) override;
    void write(const void* data, std::size_t bytes) override;
    uint8_t* space(std::size_t bytes) override { return out_.space(bytes); }
    void wrote(std::size_t bytes) override;
    void end() override;

    // Writes the central directory. False if any step failed (the output's
    // error says why) or a member wrote more than its shape promised.
    bool finish();
    bool too_large() const { return too_large_; }

  private:
    // The local header of a new member (its CRC and sizes as known so far).
    void start(std::string_view name, uint32_t crc, uint64_t size);
    OutputFile& out_;
    std::vector<ZipMember> members_;
    uint32_t crc_ = 0;
    uint64_t written_ = 0;
    bool too_large_ = false;
};

}  // namespace csiexport
