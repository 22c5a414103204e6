/*
 * Turns NV12 frames, a full-size luma plane followed by half-size interleaved Cb/Cr pairs, into
 * Y4M data or RGB, and packs RGB into a PNG held in memory. A Y4M stream is one y4m_header()
 * followed by a y4m_frame() per picture; a PNG takes nv12_to_rgb() and then encode_png(). No state
 * is kept between calls, and span lengths are not checked, so callers must pass complete frames.
 */
#include "picture.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace camhost {
namespace {

constexpr const char* kY4mFormat = "YUV4MPEG2 W%u H%u F%u:%u Ip A1:1 C420jpeg XCOLORRANGE=FULL\n";
constexpr char kFrameMarker[] = "FRAME\n";

// Clamps before the narrowing cast, which would otherwise wrap: luma 255 with cr 127 gives 433 for
// red, stored as 255 rather than 177.
uint8_t clamp_sample(double value) {
    return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// libpng reports errors through longjmp; the writer keeps the bytes and the
// message in one place.
struct PngSink {
    std::vector<uint8_t>* bytes;
    std::string message;
};

void png_write(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    sink->bytes->insert(sink->bytes->end(), data, data + length);
}

// The bytes already sit in a vector, so there is nothing to flush. It is still passed to libpng,
// which would replace a null flush function with one that expects a FILE*.
void png_flush(png_structp) {}

// Must not return to libpng. The message is saved first because the jump lands at the setjmp in
// encode_png(), which reads it from the sink.
void png_error_handler(png_structp png, png_const_charp message) {
    auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
    sink->message = message;
    png_longjmp(png, 1);
}

void png_warning_handler(png_structp, png_const_charp) {}

}  // namespace

std::string y4m_header(FrameSize size, uint32_t rate_numerator, uint32_t rate_denominator) {
    char text[128];
    std::snprintf(text, sizeof text, kY4mFormat, size.width, size.height, rate_numerator,
                  rate_denominator);
    return text;
}

void y4m_frame(std::span<const uint8_t> nv12, FrameSize size, std::vector<uint8_t>& out) {
    const std::size_t luma = static_cast<std::size_t>(size.width) * size.height;
    const std::size_t chroma = luma / 4;
    // The marker's terminating NUL is left out. A 4x2 frame takes 6 + 8 + 2 * 2 = 18 bytes.
    out.resize(sizeof kFrameMarker - 1 + luma + 2 * chroma);
    uint8_t* at = out.data();
    std::memcpy(at, kFrameMarker, sizeof kFrameMarker - 1);
    at += sizeof kFrameMarker - 1;
    std::memcpy(at, nv12.data(), luma);
    uint8_t* cb = at + luma;
    uint8_t* cr = cb + chroma;
    const uint8_t* pairs = nv12.data() + luma;
    for (std::size_t i = 0; i < chroma; ++i) {
        cb[i] = pairs[2 * i];
        cr[i] = pairs[2 * i + 1];
    }
}

void nv12_to_rgb(std::span<const uint8_t> nv12, FrameSize size, std::vector<uint8_t>& rgb) {
    const std::size_t w = size.width;
    const std::size_t h = size.height;
    rgb.resize(w * h * 3);
    const uint8_t* chroma = nv12.data() + w * h;
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            const double luma = nv12[y * w + x];
            // Each 2x2 block of pixels shares one Cb/Cr pair. With w = 4, the pixel at x = 3, y =
            // 2 uses 1 * 4 + 1 * 2 = 6, so Cb is byte 6 and Cr byte 7.
            const std::size_t pair = (y / 2) * w + (x / 2) * 2;
            const double cb = chroma[pair] - 128.0;
            const double cr = chroma[pair + 1] - 128.0;
            uint8_t* px = &rgb[(y * w + x) * 3];
            px[0] = clamp_sample(luma + 1.402 * cr);
            px[1] = clamp_sample(luma - 0.344136 * cb - 0.714136 * cr);
            px[2] = clamp_sample(luma + 1.772 * cb);
        }
    }
}

bool encode_png(std::span<const uint8_t> rgb, FrameSize size, std::vector<uint8_t>& png,
                std::string& error) {
    PngSink sink{&png, {}};
    png.clear();
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, png_error_handler,
                                                 png_warning_handler);
    if (writer == nullptr) {
        error = "cannot start the PNG encoder";
        return false;
    }
    png_infop info = png_create_info_struct(writer);
    // Errors in the libpng calls below come back here. longjmp runs no destructors, so objects
    // that need one are created above this point; writer and info do not change after it and can
    // still be destroyed.
    if (info == nullptr || setjmp(png_jmpbuf(writer))) {
        error = sink.message.empty() ? "PNG encoder failed" : "PNG encoder: " + sink.message;
        png_destroy_write_struct(&writer, &info);
        return false;
    }
    png_set_write_fn(writer, &sink, png_write, png_flush);
    png_set_IHDR(writer, info, size.width, size.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(writer, info);
    const std::size_t stride = static_cast<std::size_t>(size.width) * 3;
    for (uint32_t row = 0; row < size.height; ++row) {
        png_write_row(writer, const_cast<png_bytep>(rgb.data() + row * stride));
    }
    png_write_end(writer, nullptr);
    png_destroy_write_struct(&writer, &info);
    return true;
}

}  // namespace camhost
