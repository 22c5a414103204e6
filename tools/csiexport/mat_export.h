// One station's arrays in a MAT file, for MATLAB, Octave and SciPy's
// loadmat: the arrays of the NumPy archive under the same names, written
// through the matio library. A vector of N values becomes an N x 1 matrix
// and the peer address a 1 x 17 character array; every other array keeps
// its shape (records first).
#pragma once

#include <cstdint>
#include <string>

#include "collector.h"
#include "export_options.h"
#include "output_file.h"

namespace csiexport {

enum class MatLevel {
    v5,   // MATLAB's level 5 format
    v73,  // level 7.3, an HDF5 file
};

// Level 5 describes a variable's size in 32-bit fields, and MATLAB reads
// variables of less than 2 GiB from it: a station with an array of 2 GiB
// or more is written at level 7.3.
inline constexpr uint64_t kMatLevel5Limit = uint64_t{1} << 31;
constexpr MatLevel mat_level_for(uint64_t largest_array_bytes) {
    return largest_array_bytes < kMatLevel5Limit ? MatLevel::v5 : MatLevel::v73;
}

// Whether this build writes MAT files (it does when matio was found).
extern const bool kMatFiles;

// At the level the station's largest array needs. False if the output
// failed (its error says why, EINTR once cancelled) or the library did
// (`what` says why).
bool write_station_mat(OutputFile& out, const Station& station, PhaseMode phase, std::string* what);
// At the level given.
bool write_station_mat(OutputFile& out, const Station& station, PhaseMode phase, MatLevel level,
                       std::string* what);

}  // namespace csiexport
