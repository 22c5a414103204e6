// Conversions of main-path frames (NV12: a full-size luma plane, then one
// plane of interleaved Cb, Cr pairs at half width and half height) into the
// forms camhost writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace camhost {

struct FrameSize {
    uint32_t width = 0;
    uint32_t height = 0;
    // Bytes of one NV12 frame: width x height of luma, half as much chroma.
    std::size_t nv12_bytes() const { return static_cast<std::size_t>(width) * height * 3 / 2; }
};

// The Y4M stream header: 4:2:0 with each chroma sample centred on its 2x2
// luma block (C420jpeg: the ISP averages each pair of pixels), full-range
// samples, progressive, square pixels.
std::string y4m_header(FrameSize size, uint32_t rate_numerator, uint32_t rate_denominator);

// One Y4M frame ("FRAME\n", then the Y, Cb and Cr planes one after the other)
// from an NV12 frame of at least size.nv12_bytes() bytes.
void y4m_frame(std::span<const uint8_t> nv12, FrameSize size, std::vector<uint8_t>& out);

// RGB, 8 bits per channel, rows top to bottom, from an NV12 frame with
// full-range BT.601 samples (as the ISP writes them); each chroma pair serves
// a 2x2 block of pixels:
//   R = Y + 1.402 (Cr - 128)
//   G = Y - 0.344136 (Cb - 128) - 0.714136 (Cr - 128)
//   B = Y + 1.772 (Cb - 128)
// rounded to the nearest integer and clamped to 0..255.
void nv12_to_rgb(std::span<const uint8_t> nv12, FrameSize size, std::vector<uint8_t>& rgb);

// A PNG file (8-bit RGB, no interlace) of an RGB picture; false with `error`
// set when libpng refuses it.
bool encode_png(std::span<const uint8_t> rgb, FrameSize size, std::vector<uint8_t>& png,
                std::string& error);

}  // namespace camhost
