#include "frame.h"

#include <algorithm>

namespace camhost::measure {
namespace {

float unit(float code) {
    return std::clamp(code / 255.0f, 0.0f, 1.0f);
}

// Fills R', G', B' from the luma plane and chroma read by `chroma(x, y)`,
// which returns the Cb, Cr pair serving pixel x, y.
template <typename Chroma>
Frame from_yuv(const uint8_t* luma, uint32_t width, uint32_t height, Chroma&& chroma) {
    Frame f = Frame::sized(width, height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const std::size_t i = f.at(x, y);
            const float l = luma[i];
            const auto [cb_code, cr_code] = chroma(x, y);
            const float cb = static_cast<float>(cb_code) - 128.0f;
            const float cr = static_cast<float>(cr_code) - 128.0f;
            f.luma[i] = l / 255.0f;
            f.r[i] = unit(l + 1.402f * cr);
            f.g[i] = unit(l - 0.344136f * cb - 0.714136f * cr);
            f.b[i] = unit(l + 1.772f * cb);
        }
    }
    return f;
}

struct Pair {
    uint8_t cb, cr;
};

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

Frame frame_from_nv12(std::span<const uint8_t> nv12, uint32_t width, uint32_t height) {
    const uint8_t* uv = nv12.data() + std::size_t{width} * height;
    return from_yuv(nv12.data(), width, height, [&](uint32_t x, uint32_t y) {
        const uint8_t* p = uv + std::size_t{y / 2} * width + (x & ~1u);
        return Pair{p[0], p[1]};
    });
}

Frame frame_from_i420(std::span<const uint8_t> i420, uint32_t width, uint32_t height) {
    const std::size_t chroma_width = width / 2;
    const uint8_t* cb = i420.data() + std::size_t{width} * height;
    const uint8_t* cr = cb + chroma_width * (height / 2);
    return from_yuv(i420.data(), width, height, [&](uint32_t x, uint32_t y) {
        const std::size_t i = std::size_t{y / 2} * chroma_width + x / 2;
        return Pair{cb[i], cr[i]};
    });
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
