// One station's records as NumPy arrays in one uncompressed .npz.
#pragma once

#include "collector.h"
#include "export_options.h"
#include "output_file.h"

namespace csiexport {

// False if the output failed or an array outgrew its shape (too_large set).
bool write_station_npz(OutputFile& out, const Station& station, PhaseMode phase, bool* too_large);

}  // namespace csiexport
