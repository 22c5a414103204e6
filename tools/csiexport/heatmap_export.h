// The two pictures of one station's group, for one stream pair: amplitude in
// dB and sanitised phase in radians, over time and subcarrier.
#pragma once

#include "collector.h"
#include "export_options.h"
#include "heatmap.h"

namespace csiexport {

HeatmapInput amplitude_heatmap(const Station& station, const Group& group,
                               const ExportOptions& options);
HeatmapInput phase_heatmap(const Station& station, const Group& group,
                           const ExportOptions& options);

}  // namespace csiexport
