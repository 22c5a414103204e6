// A build without the matio library: no MAT files (--mat is refused).
#include "mat_export.h"

namespace csiexport {

const bool kMatFiles = false;

bool write_station_mat(OutputFile&, const Station&, PhaseMode, MatLevel, std::string* what) {
    *what = "this build has no MAT file support";
    return false;
}

bool write_station_mat(OutputFile& out, const Station& station, PhaseMode phase,
                       std::string* what) {
    return write_station_mat(out, station, phase, MatLevel::v5, what);
}

}  // namespace csiexport
