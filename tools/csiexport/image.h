// An 8-bit RGB picture in memory, rows top to bottom.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace csiexport {

struct Rgb {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    bool operator==(const Rgb&) const = default;
};

// Holds three bytes per pixel in r, g, b order, row after row without padding.
class Image {
  public:
    Image(int width, int height, Rgb background)
        : width_(width), height_(height), pixels_(3 * static_cast<std::size_t>(width) * height) {
        fill(0, 0, width, height, background);
    }
    int width() const { return width_; }
    int height() const { return height_; }
    // Pixels outside the picture are ignored.
    void set(int x, int y, Rgb c) {
        if (x < 0 || y < 0 || x >= width_ || y >= height_) {
            return;
        }
        // The cast makes the product size_t, so a large picture can't overflow int. In a picture
        // 10 wide, (2, 1) starts at byte 3 * (10 + 2) = 36.
        uint8_t* p = &pixels_[3 * (static_cast<std::size_t>(y) * width_ + x)];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
    }
    // The part of the rectangle inside the picture.
    void fill(int x, int y, int w, int h, Rgb c) {
        // Clips to the picture: x -2 with w 5 paints columns 0 to 2.
        const int x0 = std::max(x, 0);
        const int y0 = std::max(y, 0);
        const int x1 = std::min(x + w, width_);
        const int y1 = std::min(y + h, height_);
        for (int row = y0; row < y1; ++row) {
            uint8_t* p = &pixels_[3 * (static_cast<std::size_t>(row) * width_ + x0)];
            for (int col = x0; col < x1; ++col, p += 3) {
                p[0] = c.r;
                p[1] = c.g;
                p[2] = c.b;
            }
        }
    }
    // Points at 3 * width bytes inside the picture's own storage; unlike set, it doesn't check y,
    // which must be from 0 to height - 1.
    const uint8_t* row(int y) const { return &pixels_[3 * static_cast<std::size_t>(y) * width_]; }

  private:
    int width_;
    int height_;
    std::vector<uint8_t> pixels_;
};

}  // namespace csiexport
