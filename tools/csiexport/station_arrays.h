// A station's arrays, named and shaped once for every format that holds
// them (the NumPy archive, the MAT file): the complex CSI, the subcarrier
// numbers, every header field per record and, when asked for, the phase.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "collector.h"
#include "export_options.h"

namespace csiexport {

// Where the arrays go. Types are NumPy's descriptions ("<c8", "|u1", ...;
// "<U17" for the peer address as a 0-d string of UTF-32 characters); data
// come in C order (the last index fastest), in whole elements.
class ArrayWriter {
  public:
    virtual ~ArrayWriter() = default;

    // An array in one piece.
    virtual void add(std::string_view name, std::string_view descr,
                     const std::vector<uint64_t>& shape, const void* data, std::size_t bytes) = 0;
    // An array in pieces: begin, any number of writes that add up to the
    // array's bytes, end.
    virtual void begin(std::string_view name, std::string_view descr,
                       const std::vector<uint64_t>& shape) = 0;
    virtual void write(const void* data, std::size_t bytes) = 0;
    // Or produced in place: room for the next `bytes` bytes (nullptr when
    // there is none: use write), then wrote(bytes) once filled.
    virtual uint8_t* space(std::size_t bytes) = 0;
    virtual void wrote(std::size_t bytes) = 0;
    virtual void end() = 0;
};

// Array names of group g carry the suffix "_g" from the second group on.
std::string member_suffix(std::size_t group);

// Every array of the station, in the order of the archive's members.
void write_station_arrays(ArrayWriter& out, const Station& station, PhaseMode phase);

// The bytes of the station's largest array (what decides a MAT file's level).
uint64_t largest_array_bytes(const Station& station);

}  // namespace csiexport
