/*
 * Checks requested picture formats and turns them into a Format, whose size() gives the bytes of
 * one buffer. output_format and input_format test the geometry first, then settle sample depth and
 * exposure count. They write out only on success, so a refused request leaves the caller's Format
 * as it was.
 */
#include "formats.h"

namespace isp_sim {
namespace {

constexpr uint32_t kMinSide = 16;
constexpr uint32_t kMaxSide = 8192;

bool good_geometry(uint32_t width, uint32_t height) {
    return width >= kMinSide && height >= kMinSide && width <= kMaxSide && height <= kMaxSide &&
           width % 2 == 0 && height % 2 == 0;
}

bool is_yuv(uint32_t code) {
    return code == ORX_CAM_FMT_NV12 || code == ORX_CAM_FMT_NV16 || code == ORX_CAM_FMT_YUYV;
}

}  // namespace

uint64_t Format::size() const {
    // Widened before multiplying, so the product is not cut to 32 bits. For 1920 by 1080 it is
    // 2073600, which makes 3110400 bytes of NV12.
    const uint64_t pixels = uint64_t{width} * height;
    switch (code) {
        case ORX_CAM_FMT_NV12:
            return pixels * 3 / 2;
        case ORX_CAM_FMT_NV16:
        case ORX_CAM_FMT_YUYV:
            return pixels * 2;
        default:
            return pixels * bytes_per_sample() * exposures;
    }
}

int32_t output_format(uint32_t path, const OrxCamOutFormat& in, Format& out) {
    if (!good_geometry(in.width, in.height) ||
        (in.bitsPerSample != 8 && in.bitsPerSample != 10 && in.bitsPerSample != 12)) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    const bool raw_path = path == ORX_CAM_PATH_RAW0 || path == ORX_CAM_PATH_RAW1;
    if (raw_path) {
        if (in.format < ORX_CAM_FMT_RAW8 || in.format > ORX_CAM_FMT_RAW16) {
            return ORX_CAM_ERR_ARGUMENT;
        }
    } else if (!is_yuv(in.format)) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    // The depth of a raw output comes from bitsPerSample, not from its format code: RAW8 with 12
    // bits takes two bytes a sample. YUV is stored as 8 bits whichever accepted depth was given.
    out = Format{in.width, in.height, in.format, raw_path ? in.bitsPerSample : 8, 1};
    return ORX_CAM_OK;
}

int32_t input_format(const OrxCamInFormat& in, Format& out) {
    if (!good_geometry(in.width, in.height)) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    Format f{in.width, in.height, in.format, 8, 1};
    switch (in.format) {
        case ORX_CAM_FMT_NV12:
        case ORX_CAM_FMT_NV16:
        case ORX_CAM_FMT_YUYV:
        case ORX_CAM_FMT_RAW8:
            break;
        case ORX_CAM_FMT_RAW10:
            f.bits = 10;
            break;
        case ORX_CAM_FMT_RAW12:
            f.bits = 12;
            break;
        case ORX_CAM_FMT_RAW16:
            f.bits = 16;
            break;
        case ORX_CAM_FMT_RAW12_2EXP:
        case ORX_CAM_FMT_RAW12_3EXP:
            f.bits = 12;
            // Gives 2 and 3 only while these codes are 14 and 15; renumbering them would change
            // the buffer size.
            f.exposures = in.format - 12;
            break;
        default:
            return ORX_CAM_ERR_ARGUMENT;
    }
    out = f;
    return ORX_CAM_OK;
}

}  // namespace isp_sim
