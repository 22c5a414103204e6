// index.json: what one run wrote (inputs, options, every output with its
// station and record shape, the record counts, the tool's version), renamed
// into place with the outputs. The next run into the same directory reads
// it to remove the files of this set that it does not replace, and touches
// nothing else.
#pragma once

#include <string>
#include <vector>

#include "collector.h"
#include "exporter.h"
#include "options.h"

namespace csiexport {

inline constexpr const char* kManifestName = "index.json";

struct ManifestRun {
    const char* version;
    const Options* options;
    const StreamCounts* stream;
    bool interrupted;  // a live stream ended by an interrupt
    const std::vector<Station>* stations;
    const std::vector<StationOutputs>* outputs;
};

std::string manifest_json(const ManifestRun& run);

// The output names listed in DIR/index.json, only those shaped like names
// this tool gives its outputs; none when there is no readable index.
std::vector<std::string> earlier_outputs(const std::string& dir);

// "aa-bb-cc-dd-ee-ff" then ".npz", ".mat", ".csv", "_amplitude.png" or
// "_phase.png", with "_G" before the last two kinds for shape G.
bool is_output_name(const std::string& name);

// A JSON string literal of any bytes: quotes, backslashes and control
// characters escaped.
std::string json_string(const std::string& text);

}  // namespace csiexport
