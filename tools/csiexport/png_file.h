// Writes a picture as an 8-bit RGB PNG through libpng.
#pragma once

#include "image.h"
#include "output_file.h"

namespace csiexport {

// False if libpng failed or the output did (the output's error says which).
bool write_png(OutputFile& out, const Image& image);

}  // namespace csiexport
