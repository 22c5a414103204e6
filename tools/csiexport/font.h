// A 5 x 7 bitmap font for the labels of the pictures: digits, capital
// letters (small letters are drawn as capitals) and the punctuation that
// numbers, addresses and axis names need. Each character takes 6 x 8 pixels
// at scale 1.
#pragma once

#include <string_view>

#include "image.h"

namespace csiexport {

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;
inline constexpr int kCharAdvance = 6;

// Draws text with its top left corner at (x, y), each font pixel as a
// scale x scale block.
void draw_text(Image& image, int x, int y, std::string_view text, Rgb colour, int scale = 1);

// Width in pixels of the drawn text (without the gap after the last glyph).
int text_width(std::string_view text, int scale = 1);

}  // namespace csiexport
