// One row per record of one station's group: the header fields, then the
// amplitude (and, if asked, the phase) of every subcarrier of one stream
// pair, with a header row naming each column.
#pragma once

#include "collector.h"
#include "export_options.h"
#include "output_file.h"

namespace csiexport {

// The group must have the stream pair of the options.
bool write_group_csv(OutputFile& out, const Station& station, const Group& group,
                     const ExportOptions& options);

// Whether the group has the stream pair the options ask for.
bool has_pair(const Group& group, const ExportOptions& options);

}  // namespace csiexport
