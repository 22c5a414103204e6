/*
 * Renders a test scene from formulas, one row at a time, with no row depending on another.
 * scene_row() paints the background, blends the still targets over it as reflectances and
 * multiplies by the light at the end; disc_band_row() makes the strip with the moving disc
 * separately, over the rectangle that disc_band() gives. Soft edges come from one shared table of
 * the normal distribution, scaled by the view's blur_px. Targets are placed in fractions of the
 * frame, so the layout follows the picture size.
 */
#include "scene.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace isp_sim {

// The ColorChecker Classic's published CIE L*a*b* (D50, from November 2014
// on), adapted to D65 by Bradford's transform and taken to linear sRGB; cyan
// (18) lies outside sRGB and its red is cut to 0.
const Rgb kCheckerReflectance[24] = {
    {0.1737f, 0.0788f, 0.0528f}, {0.5599f, 0.2774f, 0.2108f}, {0.1042f, 0.1889f, 0.3289f},
    {0.1058f, 0.1507f, 0.0508f}, {0.2275f, 0.2124f, 0.4263f}, {0.1153f, 0.5074f, 0.4110f},
    {0.7460f, 0.2021f, 0.0299f}, {0.0587f, 0.1012f, 0.3877f}, {0.5602f, 0.0801f, 0.1146f},
    {0.1092f, 0.0420f, 0.1381f}, {0.3329f, 0.4974f, 0.0426f}, {0.7712f, 0.3579f, 0.0204f},
    {0.0209f, 0.0475f, 0.2841f}, {0.0461f, 0.2920f, 0.0615f}, {0.4462f, 0.0364f, 0.0405f},
    {0.8419f, 0.5744f, 0.0047f}, {0.5224f, 0.0778f, 0.2892f}, {0.0000f, 0.2337f, 0.3771f},
    {0.8797f, 0.8850f, 0.8340f}, {0.5846f, 0.5922f, 0.5843f}, {0.3578f, 0.3671f, 0.3652f},
    {0.1901f, 0.1909f, 0.1898f}, {0.0859f, 0.0887f, 0.0898f}, {0.0314f, 0.0315f, 0.0323f},
};

namespace {

struct Rect {
    float x0, y0, x1, y1;  // normalised
};

constexpr float kBackground = 0.18f;
// The cells fill this rectangle exactly: 6 * 0.06 and 4 * 0.09 both give its side of 0.36.
// Changing a cell size means changing the rectangle too.
constexpr Rect kChecker{0.04f, 0.06f, 0.40f, 0.42f};
constexpr float kCellWidth = 0.06f;
constexpr float kCellHeight = 0.09f;
// Trimmed from both sides of a cell, so neighbouring patches are 0.012 of the frame width apart
// with background between them.
constexpr float kPatchInsetX = 0.006f;
constexpr float kPatchInsetY = 0.009f;
constexpr Rect kBlackTrap{0.44f, 0.06f, 0.52f, 0.14f};
constexpr Rect kEdge{0.58f, 0.06f, 0.92f, 0.42f};
constexpr float kEdgeDark = 0.10f;
constexpr float kEdgeLight = 0.60f;
constexpr float kEdgeTan = 0.08748866f;  // tan 5 degrees
constexpr float kEdgeCos = 0.99619470f;  // cos 5 degrees
constexpr Rect kRamp{0.04f, 0.46f, 0.40f, 0.54f};
constexpr Rect kDiscBand{0.04f, 0.60f, 0.52f, 0.88f};
constexpr float kDisc = 0.90f;
constexpr float kDiscDiameter = 0.8f;  // of the band's height
// In a frame 1920 wide the disc moves 19.2 pixels per frame and crosses the 921 pixel band in
// about 48 frames.
constexpr float kDiscStep = 0.01f;     // of the frame's width, per frame
constexpr Rect kZonePlate{0.60f, 0.56f, 0.92f, 0.90f};
constexpr float kPi = 3.14159265f;

// The normal distribution's CDF over [-4, 4] in 512 steps: the share of a
// blurred step's light on the near side of a point d/sigma from the step.
struct StepTable {
    static constexpr int kSteps = 512;
    static constexpr float kRange = 4.0f;
    std::array<float, kSteps + 1> values{};
    // The extra entry stores both ends of the range. Entries are 1/64 of a sigma apart, and entry
    // 256 is the step itself, with value 0.5.
    StepTable() {
        for (int i = 0; i <= kSteps; ++i) {
            const double t = -kRange + 2.0 * kRange * i / kSteps;
            values[i] = static_cast<float>(0.5 * std::erfc(-t / std::sqrt(2.0)));
        }
    }
    float operator()(float t) const {
        // The negated test also catches NaN, which would otherwise reach the conversion to int
        // below, where the result is undefined.
        if (!(t > -kRange)) {
            return 0.0f;
        }
        if (t >= kRange) {
            return 1.0f;
        }
        // Adding 0.5 rounds to the nearest entry: t = 1 gives 320.5, so entry 320, about 0.841. A
        // t just under 4 can round up to 512, which the extra entry covers.
        return values[static_cast<int>((t + kRange) * (kSteps / (2 * kRange)) + 0.5f)];
    }
};

const StepTable& step() {
    // Built on the first call; the language makes that initialisation happen once even when
    // several threads draw rows.
    static const StepTable table;
    return table;
}

// A rectangle in pixel edges and how far its blur reaches.
struct PixelBox {
    float x0, y0, x1, y1;
};

PixelBox box_of(const Rect& r, const SceneView& v) {
    const auto w = static_cast<float>(v.width);
    const auto h = static_cast<float>(v.height);
    // Edges stay fractional, so a target's position is not snapped to whole pixels and the blur
    // shows the true offset.
    return {r.x0 * w, r.y0 * h, r.x1 * w, r.y1 * h};
}

// How much of a blurred box covers the pixel centre c along one axis.
float cover(float c, float lo, float hi, float sigma) {
    const StepTable& s = step();
    // The rising step at lo less the one at hi. A pixel centre on the edge of a wide box gets 0.5,
    // while a box narrow against sigma stays below 1 even in its middle.
    return s((c - lo) / sigma) - s((c - hi) / sigma);
}

// Calls paint(x, coverage) for the columns of row y that a blurred box reaches.
template <typename Paint>
void each_covered(const PixelBox& b, const SceneView& v, uint32_t y, Paint paint) {
    // Four sigmas is where the step table saturates, so pixels further out would get zero coverage
    // and can be skipped.
    const float reach = 4.0f * v.blur_px;
    const float cy = static_cast<float>(y) + 0.5f;
    if (cy < b.y0 - reach || cy > b.y1 + reach) {
        return;
    }
    const float wy = cover(cy, b.y0, b.y1, v.blur_px);
    // Clamped at 0 before the cast, because converting a negative float to an unsigned integer is
    // undefined.
    const auto first = static_cast<uint32_t>(std::max(0.0f, b.x0 - reach));
    // The added 1 makes this an exclusive bound that still includes the last pixel reached, and
    // the clamp to the width keeps paint inside the row.
    const auto last =
        static_cast<uint32_t>(std::clamp(b.x1 + reach + 1.0f, 0.0f, static_cast<float>(v.width)));
    for (uint32_t x = first; x < last; ++x) {
        // A Gaussian blur separates by axis, so the coverage of a box is the product of its row
        // and column coverage.
        const float w = wy * cover(static_cast<float>(x) + 0.5f, b.x0, b.x1, v.blur_px);
        if (w > 0.0f) {
            paint(x, w);
        }
    }
}

void blend(Rgb& into, const Rgb& colour, float w) {
    // Moves towards colour by the share w: 0 changes nothing, 1 replaces the value, and 0.18
    // blended with 0.90 at 0.5 gives 0.54.
    into.r += (colour.r - into.r) * w;
    into.g += (colour.g - into.g) * w;
    into.b += (colour.b - into.b) * w;
}

Rgb grey(float v) {
    return {v, v, v};
}

void draw_checker(const SceneView& v, uint32_t y, Rgb* row) {
    for (int i = 0; i < 24; ++i) {
        // Patches run left to right, then down. Index 7 is column 1 of row 1, with its cell at
        // (0.10, 0.15) and its patch spanning 0.106 to 0.154 across and 0.159 to 0.231 down.
        const float x0 = kChecker.x0 + kCellWidth * static_cast<float>(i % 6);
        const float y0 = kChecker.y0 + kCellHeight * static_cast<float>(i / 6);
        const Rect patch{x0 + kPatchInsetX, y0 + kPatchInsetY, x0 + kCellWidth - kPatchInsetX,
                         y0 + kCellHeight - kPatchInsetY};
        each_covered(box_of(patch, v), v, y,
                     [&](uint32_t x, float w) { blend(row[x], kCheckerReflectance[i], w); });
    }
}

void draw_edge(const SceneView& v, uint32_t y, Rgb* row) {
    const PixelBox b = box_of(kEdge, v);
    const float cx = (b.x0 + b.x1) / 2;
    const float cy = (b.y0 + b.y1) / 2;
    const float py = static_cast<float>(y) + 0.5f;
    const StepTable& s = step();
    each_covered(b, v, y, [&](uint32_t x, float w) {
        const float px = static_cast<float>(x) + 0.5f;
        // Signed distance in pixels from a line through the centre that leans 5 degrees from
        // vertical. The tangent shifts the line by row, about 8.7 pixels right at 100 rows below
        // the centre, and the cosine turns the horizontal offset into a perpendicular one.
        // Positive values are on the light side.
        const float across = ((px - cx) - (py - cy) * kEdgeTan) * kEdgeCos;
        blend(row[x], grey(kEdgeDark + (kEdgeLight - kEdgeDark) * s(across / v.blur_px)), w);
    });
}

void draw_ramp(const SceneView& v, uint32_t y, Rgb* row) {
    const auto width = static_cast<float>(v.width);
    each_covered(box_of(kRamp, v), v, y, [&](uint32_t x, float w) {
        const float u = (static_cast<float>(x) + 0.5f) / width;
        // The blur also reaches columns just outside the ramp, where the unclamped value would
        // fall below 0 or exceed 1. Halfway, at u = 0.22, the grey is 0.5.
        blend(row[x], grey(std::clamp((u - kRamp.x0) / (kRamp.x1 - kRamp.x0), 0.0f, 1.0f)), w);
    });
}

// reflectance 0.5 + 0.4 cos(pi r^2 / (2R)); the blur scales the contrast at
// local frequency f = r / (2R) cycles per pixel by exp(-2 pi^2 sigma^2 f^2).
void draw_zone_plate(const SceneView& v, uint32_t y, Rgb* row) {
    const PixelBox b = box_of(kZonePlate, v);
    const float cx = (b.x0 + b.x1) / 2;
    const float cy = (b.y0 + b.y1) / 2;
    // The shorter side sets the circle: at 1920 by 1080 the box is 614.4 by 367.2 pixels, so the
    // radius is 183.6.
    const float radius = std::min(b.x1 - b.x0, b.y1 - b.y0) / 2;
    const float dy = static_cast<float>(y) + 0.5f - cy;
    if (std::fabs(dy) > radius + 4 * v.blur_px) {
        return;
    }
    const float sigma2 = v.blur_px * v.blur_px;
    const StepTable& s = step();
    const auto first = static_cast<uint32_t>(std::max(0.0f, b.x0));
    const auto last = static_cast<uint32_t>(std::min(b.x1, static_cast<float>(v.width)));
    for (uint32_t x = first; x < last; ++x) {
        const float dx = static_cast<float>(x) + 0.5f - cx;
        const float r2 = dx * dx + dy * dy;
        const float r = std::sqrt(r2);
        const float inside = s((radius - r) / v.blur_px);
        if (inside <= 0.0f) {
            continue;
        }
        // Reaches 0.5 cycles per pixel at the rim, the finest pattern the pixel grid can carry.
        // With a blur of 0.5 pixels the contrast there drops from 0.4 to about 0.12.
        const float f = r / (2 * radius);
        const float contrast = 0.4f * std::exp(-2 * kPi * kPi * sigma2 * f * f);
        blend(row[x], grey(0.5f + contrast * std::cos(kPi * r2 / (2 * radius))), inside);
    }
}

Rgb lit(const Rgb& reflectance, const Rgb& light) {
    return {reflectance.r * light.r, reflectance.g * light.g, reflectance.b * light.b};
}

}  // namespace

PixelRect disc_band(uint32_t width, uint32_t height) {
    auto at = [](float f, uint32_t size) {
        // Rounds to whole pixels, so that the strip's size and the columns drawn by
        // disc_band_row() come from the same integer edges.
        return static_cast<uint32_t>(std::lround(f * static_cast<float>(size)));
    };
    return {at(kDiscBand.x0, width), at(kDiscBand.y0, height), at(kDiscBand.x1, width),
            at(kDiscBand.y1, height)};
}

void scene_row(const SceneView& view, uint32_t y, Rgb* out) {
    // Must come first, because every blend below mixes with what the row already holds. out needs
    // room for view.width colours.
    std::fill(out, out + view.width, grey(kBackground));
    draw_checker(view, y, out);
    each_covered(box_of(kBlackTrap, view), view, y,
                 [&](uint32_t x, float w) { blend(out[x], grey(0.0f), w); });
    draw_edge(view, y, out);
    draw_ramp(view, y, out);
    draw_zone_plate(view, y, out);
    // The light goes on last, so the blends above mix pure reflectances and the light is applied
    // once per pixel.
    for (uint32_t x = 0; x < view.width; ++x) {
        out[x] = lit(out[x], view.light);
    }
}

// The disc wraps round within the band: a part that leaves it on the right
// comes back on the left, and nothing of it is drawn outside the band.
void disc_band_row(const SceneView& view, uint32_t frame_index, uint32_t y, Rgb* out) {
    const PixelRect band = disc_band(view.width, view.height);
    const auto band_width = static_cast<float>(band.x1 - band.x0);
    const float radius = kDiscDiameter * static_cast<float>(band.y1 - band.y0) / 2;
    // The product is formed and wrapped in double, since a float would lose the fraction of a
    // pixel at high frame numbers. At frame 0 the travel is 0 and the disc touches the band's left
    // edge.
    const auto travel = static_cast<float>(
        std::fmod(static_cast<double>(frame_index) * kDiscStep * view.width, band_width));
    const float centre = static_cast<float>(band.x0) + std::fmod(radius + travel, band_width);
    const float cy = static_cast<float>(band.y0 + band.y1) / 2;
    const float dy = static_cast<float>(y) + 0.5f - cy;
    const StepTable& s = step();
    for (uint32_t x = band.x0; x < band.x1; ++x) {
        Rgb value = grey(kBackground);
        // Copies one band width to either side supply the wrapped part: when the disc runs over
        // the right edge, the left copy shows the rest at the start of the band.
        for (const float c : {centre - band_width, centre, centre + band_width}) {
            const float dx = static_cast<float>(x) + 0.5f - c;
            const float inside = s((radius - std::sqrt(dx * dx + dy * dy)) / view.blur_px);
            if (inside > 0.0f) {
                blend(value, grey(kDisc), inside);
            }
        }
        // out starts at the band's left edge, not the frame's, and needs one colour per band
        // column; y is still a row of the whole frame.
        out[x - band.x0] = lit(value, view.light);
    }
}

}  // namespace isp_sim
