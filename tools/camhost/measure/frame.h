// A decoded picture for measuring: the R', G', B' values as the output format
// carries them (sRGB-encoded, 0 to 1, not yet linear) and the luma Y' (0 to
// 1), one plane each, rows top to bottom. The decoders read the formats
// camhost writes: NV12 (the main path), planar 4:2:0 (a Y4M frame's planes)
// and 8-bit RGB (the PNG snapshot's pixels).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace camhost::measure {

struct Frame {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<float> r, g, b;  // encoded values, 0..1
    std::vector<float> luma;     // Y', 0..1

    std::size_t at(uint32_t x, uint32_t y) const { return std::size_t{y} * width + x; }
    // An empty frame of this size (every plane zero).
    static Frame sized(uint32_t width, uint32_t height);
    // Takes this size, keeping the planes' memory when it is the same (a
    // decoder writes every sample; fresh memory costs more than decoding).
    void resize(uint32_t new_width, uint32_t new_height);
};

// Full-range BT.601 luma of encoded R', G', B'.
inline float luma_of(float r, float g, float b) {
    return 0.299f * r + 0.587f * g + 0.114f * b;
}

// NV12: the luma plane, then interleaved Cb, Cr pairs at half width and half
// height, each pair serving its 2x2 block of pixels (full-range BT.601, as the
// ISP writes them). `nv12` holds at least width * height * 3 / 2 bytes; width
// and height are even.
Frame frame_from_nv12(std::span<const uint8_t> nv12, uint32_t width, uint32_t height);
void decode_nv12(std::span<const uint8_t> nv12, uint32_t width, uint32_t height, Frame& into);

// Planar 4:2:0: the luma plane, the Cb plane, the Cr plane (a Y4M frame).
Frame frame_from_i420(std::span<const uint8_t> i420, uint32_t width, uint32_t height);

// 8-bit RGB, three bytes a pixel; luma from BT.601 weights.
Frame frame_from_rgb8(std::span<const uint8_t> rgb, uint32_t width, uint32_t height);

}  // namespace camhost::measure
