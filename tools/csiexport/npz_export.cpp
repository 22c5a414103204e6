/*
 * Runs one station's arrays through an NpzWriter and finishes the archive, passing on whether an
 * array outgrew its shape.
 */
#include "npz_export.h"

#include "npz_writer.h"
#include "station_arrays.h"

namespace csiexport {

bool write_station_npz(OutputFile& out, const Station& station, PhaseMode phase, bool* too_large) {
    NpzWriter npz(out);
    write_station_arrays(npz, station, phase);
    const bool ok = npz.finish();
    *too_large = npz.too_large();
    return ok;
}

}  // namespace csiexport
