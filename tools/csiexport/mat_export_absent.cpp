// A build without the matio library: no MAT files (--mat is refused).
#include "mat_export.h"

namespace csiexport {

const bool kMatFiles = false;

bool write_station_mat(OutputFile&, const Station&, PhaseMode, std::string* what) {
    *what = "this build has no MAT file support";
    return false;
}

}  // namespace csiexport
