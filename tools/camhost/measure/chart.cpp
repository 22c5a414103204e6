/*
 * Turns the chart's normalised rectangles into pixel ranges and locates each checker cell. Patch
 * numbers run along the rows and also index the reference table, so the table's order must match
 * the layout, with the neutrals last.
 */
#include "chart.h"

#include <algorithm>
#include <cmath>

namespace camhost::measure {
namespace {

// 0.36 / 6 = 0.06 of the frame's width; the height below is 0.36 / 4 = 0.09.
constexpr double kCellWidth = (kChecker.x1 - kChecker.x0) / kCheckerColumns;
constexpr double kCellHeight = (kChecker.y1 - kChecker.y0) / (kPatches / kCheckerColumns);

// The first pixel index whose centre lies at or past `edge` (of `size`).
uint32_t first_inside(double edge, uint32_t size) {
    // Solves (i + 0.5) / size >= edge for i. For edge 0.04 at 1920 pixels, 76.8 - 0.5 = 76.3
    // rounds up to 77. The clamp keeps edges outside the frame from giving an index past its size.
    const double i = std::ceil(edge * size - 0.5);
    return static_cast<uint32_t>(std::clamp(i, 0.0, static_cast<double>(size)));
}

Rect inset(const Rect& r, double fraction) {
    const double dx = (r.x1 - r.x0) * fraction;
    const double dy = (r.y1 - r.y0) * fraction;
    return {r.x0 + dx, r.y0 + dy, r.x1 - dx, r.y1 - dy};
}

}  // namespace

PixelRect pixels_of(const Rect& r, uint32_t width, uint32_t height) {
    // The end edges use the same rule and so give exclusive bounds: rectangles that share an edge
    // share no pixel and leave no gap.
    return {first_inside(r.x0, width), first_inside(r.y0, height), first_inside(r.x1, width),
            first_inside(r.y1, height)};
}

Rect checker_cell(int patch) {
    // Patch 8 is column 2, row 1, so its cell starts at x = 0.16, y = 0.15.
    const double x0 = kChecker.x0 + kCellWidth * (patch % kCheckerColumns);
    const double y0 = kChecker.y0 + kCellHeight * (patch / kCheckerColumns);
    return {x0, y0, x0 + kCellWidth, y0 + kCellHeight};
}

Rect checker_patch(int patch) {
    return inset(checker_cell(patch), 0.10);
}

Rect checker_window(int patch) {
    // The window lies 15% of a cell inside the painted edge, which keeps blur at the border out of
    // the mean.
    return inset(checker_cell(patch), 0.25);
}

// The manufacturer's published values for charts made from November 2014 on
// (README.md, "Reference colours").
const std::array<Patch, kPatches> kCheckerPatches{{
    {"dark skin", {37.54, 14.37, 14.92}},     {"light skin", {64.66, 19.27, 17.50}},
    {"blue sky", {49.32, -3.82, -22.54}},     {"foliage", {43.46, -12.74, 22.72}},
    {"blue flower", {54.94, 9.61, -24.79}},   {"bluish green", {70.48, -32.26, -0.37}},
    {"orange", {62.73, 35.83, 56.50}},        {"purplish blue", {39.43, 10.75, -45.17}},
    {"moderate red", {50.57, 48.64, 16.67}},  {"purple", {30.10, 22.54, -20.87}},
    {"yellow green", {71.77, -24.13, 58.19}}, {"orange yellow", {71.51, 18.24, 67.37}},
    {"blue", {28.37, 15.42, -49.80}},         {"green", {54.38, -39.72, 32.27}},
    {"red", {42.43, 51.05, 28.62}},           {"yellow", {81.80, 2.67, 80.41}},
    {"magenta", {50.63, 51.28, -14.12}},      {"cyan", {49.57, -29.71, -28.32}},
    {"white 9.5", {95.19, -1.03, 2.93}},      {"neutral 8", {81.29, -0.57, 0.44}},
    {"neutral 6.5", {66.89, -0.75, -0.06}},   {"neutral 5", {50.76, -0.13, 0.14}},
    {"neutral 3.5", {35.63, -0.46, -0.48}},   {"black 2", {20.64, 0.07, -0.46}},
}};

}  // namespace camhost::measure
