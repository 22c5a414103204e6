// One station's records as NumPy arrays in one uncompressed .npz.
#pragma once

#include "collector.h"
#include "export_options.h"
#include "output_file.h"

namespace csiexport {

// Member names of group g carry the suffix "_g" from the second group on.
std::string member_suffix(std::size_t group);

// False if the output failed or outgrew a plain zip (too_large set).
bool write_station_npz(OutputFile& out, const Station& station, PhaseMode phase, bool* too_large);

}  // namespace csiexport
