// Pixel formats: which paths take which codes, and the size of one buffer.
//   NV12          width * height * 3 / 2  (Y plane, then U,V pairs at half size)
//   NV16, YUYV    width * height * 2
//   raw outputs   width * height * (1 if bits per sample is 8, else 2)
//   RAW8 input    width * height;  RAW10/12/16 input  width * height * 2
//   RAW12_2EXP    width * height * 2 * 2;  RAW12_3EXP  width * height * 2 * 3
// Width and height are even, from 16 to 8192.
#pragma once

#include <cstdint>

#include "orx_cam_types.h"

namespace isp_sim {

struct Format {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t code = 0;
    uint32_t bits = 8;       // significant bits of a raw sample
    uint32_t exposures = 1;  // raw exposures one after the other (inputs)

    bool is_raw() const { return code >= ORX_CAM_FMT_RAW8; }
    uint32_t bytes_per_sample() const { return bits > 8 ? 2 : 1; }
    uint64_t size() const;
};

// Checks an output format for output path `path`; returns 0 or a status.
int32_t output_format(uint32_t path, const OrxCamOutFormat& in, Format& out);

// Checks an input format; returns 0 or a status.
int32_t input_format(const OrxCamInFormat& in, Format& out);

}  // namespace isp_sim
