// An 8-bit RGB picture in memory, rows top to bottom.
#pragma once

#include <cstdint>
#include <vector>

namespace csiexport {

struct Rgb {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    bool operator==(const Rgb&) const = default;
};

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
        uint8_t* p = &pixels_[3 * (static_cast<std::size_t>(y) * width_ + x)];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
    }
    void fill(int x, int y, int w, int h, Rgb c) {
        for (int row = y; row < y + h; ++row) {
            for (int col = x; col < x + w; ++col) {
                set(col, row, c);
            }
        }
    }
    const uint8_t* row(int y) const { return &pixels_[3 * static_cast<std::size_t>(y) * width_]; }

  private:
    int width_;
    int height_;
    std::vector<uint8_t> pixels_;
};

}  // namespace csiexport
