#include "png_file.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>

namespace csiexport {
namespace {

void write_bytes(png_structp png, png_bytep data, png_size_t length) {
    // A failed write is kept in the output's state; libpng carries on.
    static_cast<OutputFile*>(png_get_io_ptr(png))->write(data, length);
}

void flush_nothing(png_structp) {}

// Only plain data lives in this frame, so libpng's longjmp out of an error
// skips no destructor.
bool encode(png_structp png, png_infop info, OutputFile* out, const Image* image) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_set_write_fn(png, out, write_bytes, flush_nothing);
    // Smooth pictures compress well even at the fastest level, which takes a
    // fraction of the default's time.
    png_set_compression_level(png, Z_BEST_SPEED);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image->width()),
                 static_cast<png_uint_32>(image->height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image->height(); ++y) {
        png_write_row(png, const_cast<png_bytep>(image->row(y)));
    }
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

bool write_png(OutputFile& out, const Image& image) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    const bool ok = info != nullptr && encode(png, info, &out, &image);
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    return ok && out.ok();
}

}  // namespace csiexport
