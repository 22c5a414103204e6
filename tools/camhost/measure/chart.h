// The chart scene's layout as README.md documents it, in normalised frame
// coordinates (x, y in [0, 1), origin top-left), and the colour checker's
// reference values. The measures know the scene through this file only.
#pragma once

#include <array>
#include <cstdint>

namespace camhost::measure {

// A rectangle [x0, x1) x [y0, y1) of the frame.
struct Rect {
    double x0, y0, x1, y1;
};

// The pixels of a rectangle at a frame size: those whose centres
// ((i + 0.5) / width, (j + 0.5) / height) lie inside it.
struct PixelRect {
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // [x0, x1) x [y0, y1)
    uint32_t width() const { return x1 > x0 ? x1 - x0 : 0; }
    uint32_t height() const { return y1 > y0 ? y1 - y0 : 0; }
    bool empty() const { return width() == 0 || height() == 0; }
};
PixelRect pixels_of(const Rect& r, uint32_t width, uint32_t height);

// The regions (README.md, "The chart").
constexpr Rect kStampBand{0.00, 0.00, 1.00, 0.04};
constexpr Rect kChecker{0.04, 0.06, 0.40, 0.42};
constexpr Rect kBlackTrap{0.44, 0.06, 0.52, 0.14};
constexpr Rect kBlackWindow{0.46, 0.08, 0.50, 0.12};
constexpr Rect kEdgeArea{0.58, 0.06, 0.92, 0.42};
constexpr Rect kEdgeWindow{0.63, 0.09, 0.87, 0.39};
constexpr Rect kRamp{0.04, 0.46, 0.40, 0.54};
constexpr Rect kCentre{0.45, 0.45, 0.55, 0.55};
constexpr Rect kDiscBand{0.04, 0.60, 0.52, 0.88};
constexpr Rect kFinePattern{0.60, 0.56, 0.92, 0.90};
// Top-left, top-right, bottom-left, bottom-right.
constexpr std::array<Rect, 4> kCorners{{{0.005, 0.045, 0.035, 0.095},
                                        {0.965, 0.045, 0.995, 0.095},
                                        {0.005, 0.905, 0.035, 0.955},
                                        {0.965, 0.905, 0.995, 0.955}}};

constexpr double kBackgroundReflectance = 0.18;
constexpr double kEdgeDark = 0.10;
constexpr double kEdgeLight = 0.60;
constexpr double kEdgeDegrees = 5.0;

// The colour checker: 6 columns by 4 rows of cells, patch i (0..23) in row
// i / 6, column i % 6.
constexpr int kPatches = 24;
constexpr int kCheckerColumns = 6;
constexpr int kFirstNeutral = 18;  // white, then five greys to black
constexpr int kNeutrals = 6;
constexpr int kBlackPatch = 23;
Rect checker_cell(int patch);
Rect checker_patch(int patch);   // what the scene paints: the cell less 10% at each side
Rect checker_window(int patch);  // what is measured: the cell's central half each way

struct Lab {
    double l, a, b;
};
struct Patch {
    const char* name;
    Lab reference;  // CIE L*a*b*, D50, 2 degree observer
};
extern const std::array<Patch, kPatches> kCheckerPatches;

}  // namespace camhost::measure
