/*
 * Turns NV12, planar 4:2:0 and 8-bit RGB bytes into the float planes of a Frame. Both 4:2:0
 * decoders only work out where a row's samples start and leave the conversion to yuv_row; the RGB
 * one fills the planes directly. None of them checks the length of its input, so the caller must
 * pass a buffer that matches the size.
 */
#include "frame.h"

#include <algorithm>

namespace camhost::measure {
namespace {

// Some Y', Cb, Cr triples lie outside the RGB cube: Y' 255 with Cr 255 gives a red of about 433,
// which is cut to 1.
float unit(float code) {
    return std::clamp(code / 255.0f, 0.0f, 1.0f);
}

// One row of R', G', B' and Y' from its luma row and the Cb and Cr samples
// serving it (`cb[x / 2 * step]`, `cr[x / 2 * step]`).
void yuv_row(Frame& f, uint32_t y, const uint8_t* luma, const uint8_t* cb, const uint8_t* cr,
             std::size_t step) {
    const std::size_t row = std::size_t{y} * f.width;
    float* r = f.r.data() + row;
    float* g = f.g.data() + row;
    float* b = f.b.data() + row;
    float* l = f.luma.data() + row;
    for (uint32_t x = 0; x < f.width; ++x) {
        const float v = luma[x];
        // The division comes first and is meant to truncate: with step 2, pixels 4 and 5 both read
        // index 4.
        const float u_ = static_cast<float>(cb[x / 2 * step]) - 128.0f;
        const float v_ = static_cast<float>(cr[x / 2 * step]) - 128.0f;
        l[x] = v / 255.0f;
        r[x] = unit(v + 1.402f * v_);
        g[x] = unit(v - 0.344136f * u_ - 0.714136f * v_);
        b[x] = unit(v + 1.772f * u_);
    }
}

}  // namespace

Frame Frame::sized(uint32_t width, uint32_t height) {
    Frame f;
    f.width = width;
    f.height = height;
    const std::size_t n = std::size_t{width} * height;
    f.r.assign(n, 0.0f);
    f.g.assign(n, 0.0f);
    f.b.assign(n, 0.0f);
    f.luma.assign(n, 0.0f);
    return f;
}

// Old samples are not cleared, so a caller must overwrite every plane in full.
void Frame::resize(uint32_t new_width, uint32_t new_height) {
    width = new_width;
    height = new_height;
    const std::size_t n = std::size_t{width} * height;
    for (auto* plane : {&r, &g, &b, &luma}) {
        plane->resize(n);
    }
}

Frame frame_from_nv12(std::span<const uint8_t> nv12, uint32_t width, uint32_t height) {
    Frame f;
    decode_nv12(nv12, width, height, f);
    return f;
}

void decode_nv12(std::span<const uint8_t> nv12, uint32_t width, uint32_t height, Frame& f) {
    f.resize(width, height);
    const uint8_t* uv = nv12.data() + std::size_t{width} * height;
    for (uint32_t y = 0; y < height; ++y) {
        // A chroma row is width / 2 pairs of two bytes, hence width bytes, and serves two luma
        // rows.
        const uint8_t* pairs = uv + std::size_t{y / 2} * width;
        yuv_row(f, y, nv12.data() + std::size_t{y} * width, pairs, pairs + 1, 2);
    }
}

Frame frame_from_i420(std::span<const uint8_t> i420, uint32_t width, uint32_t height) {
    Frame f = Frame::sized(width, height);
    const std::size_t chroma_width = width / 2;
    const uint8_t* cb = i420.data() + std::size_t{width} * height;
    // At 640 by 480 Cb starts at byte 307200 and Cr at 384000.
    const uint8_t* cr = cb + chroma_width * (height / 2);
    for (uint32_t y = 0; y < height; ++y) {
        const std::size_t row = std::size_t{y / 2} * chroma_width;
        yuv_row(f, y, i420.data() + std::size_t{y} * width, cb + row, cr + row, 1);
    }
    return f;
}

Frame frame_from_rgb8(std::span<const uint8_t> rgb, uint32_t width, uint32_t height) {
    Frame f = Frame::sized(width, height);
    for (std::size_t i = 0; i < f.r.size(); ++i) {
        f.r[i] = rgb[3 * i] / 255.0f;
        f.g[i] = rgb[3 * i + 1] / 255.0f;
        f.b[i] = rgb[3 * i + 2] / 255.0f;
        f.luma[i] = luma_of(f.r[i], f.g[i], f.b[i]);
    }
    return f;
}

}  // namespace camhost::measure
