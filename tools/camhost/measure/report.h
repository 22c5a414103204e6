// Every figure of one frame, and its JSON text (one line). README.md
// describes each key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "colour.h"
#include "defects.h"
#include "demosaic.h"
#include "edge.h"
#include "frame.h"
#include "noise.h"
#include "shading.h"

namespace camhost::measure {

struct Figures {
    uint64_t frame = 0;  // the main-path frame's number in the run, from 1
    uint32_t width = 0, height = 0;
    std::optional<ColourFigures> colour;
    std::optional<std::array<PatchNoise, kNeutrals>> grey_noise;
    std::optional<EdgeFigures> edge;
    std::optional<double> black_offset;
    std::optional<ShadingFigures> shading;
    std::optional<double> false_colour;
    uint64_t visible_defects = 0;
};

Figures measure_frame(const Frame& frame, uint64_t number);

// One JSON text with every key, a line end after it; a figure that cannot be
// measured on this frame is null.
std::string json_line(const Figures& figures);

}  // namespace camhost::measure
