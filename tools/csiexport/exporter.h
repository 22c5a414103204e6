// Writes every output of a run (NumPy, MAT, CSV, pictures) into an output set,
// station by station; nothing is renamed into place here.
#pragma once

#include <string>
#include <vector>

#include "collector.h"
#include "export_options.h"
#include "output_file.h"

namespace csiexport {

struct OutputEntry {
    std::string path;
    const char* kind;  // "npz", "mat", "csv", "png"
    long group;        // the record shape, or -1 for all of the station's
    std::size_t records;
};

struct StationOutputs {
    std::vector<std::string> files;    // final paths
    std::vector<OutputEntry> entries;  // the same, with what each holds
    std::vector<std::string> notes;    // what was left out, and why
};

struct ExportFailure {
    std::string path;
    int error = 0;     // errno, or 0
    std::string what;  // when there is no errno
};

// "00-90-4c-12-34-50": the start of every file name of the station.
std::string file_base(const Mac& mac);

bool write_exports(OutputSet& set, const std::vector<Station>& stations,
                   const ExportOptions& options, std::vector<StationOutputs>* outputs,
                   ExportFailure* failure);

}  // namespace csiexport
