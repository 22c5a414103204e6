// What to write, shared by the writers of the output kinds.
#pragma once

#include <cstdint>

namespace csiexport {

enum class PhaseMode {
    none,       // no phase in the NumPy and CSV exports
    raw,        // atan2(im, re) per element, radians in (-pi, pi]
    sanitized,  // unwrapped across subcarriers, least-squares line removed
};

struct ExportOptions {
    bool npz = true;
    bool csv = true;
    bool png = true;
    bool mat = false;  // a MAT file per station with the archive's arrays
    // The stream pair of the CSV rows and the pictures, counted from 0.
    uint32_t pair_sts = 0;
    uint32_t pair_rx = 0;
    PhaseMode phase = PhaseMode::none;
};

}  // namespace csiexport
