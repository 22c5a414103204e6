// The image-quality figures on frames built here: published colour
// difference pairs, the chart painted from its documented layout, synthetic
// edges of known blur, patches of known noise, vignetting and planted
// defects.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "measure/chart.h"
#include "measure/colour.h"
#include "measure/defects.h"
#include "measure/demosaic.h"
#include "measure/edge.h"
#include "measure/frame.h"
#include "measure/noise.h"
#include "measure/report.h"
#include "measure/shading.h"
#include "measure_chart_frames.h"

namespace {

using namespace camhost::measure;
using camhost_test::chart_frame;
using camhost_test::flat_frame;
using camhost_test::nv12_of;

// The layout's numbers as README.md's table gives them.
TEST(MeasureChart, RegionsAreWhereTheReadmeSaysAndApart) {
    const struct {
        Rect got, want;
    } cases[] = {
        {checker_cell(0), {0.04, 0.06, 0.10, 0.15}},
        {checker_cell(23), {0.34, 0.33, 0.40, 0.42}},
        {checker_patch(7), {0.106, 0.159, 0.154, 0.231}},
        {checker_window(0), {0.055, 0.0825, 0.085, 0.1275}},
        {checker_window(18), {0.055, 0.3525, 0.085, 0.3975}},
        {kStampBand, {0.00, 0.00, 1.00, 0.04}},
        {kChecker, {0.04, 0.06, 0.40, 0.42}},
        {kBlackTrap, {0.44, 0.06, 0.52, 0.14}},
        {kBlackWindow, {0.46, 0.08, 0.50, 0.12}},
        {kEdgeArea, {0.58, 0.06, 0.92, 0.42}},
        {kEdgeWindow, {0.63, 0.09, 0.87, 0.39}},
        {kRamp, {0.04, 0.46, 0.40, 0.54}},
        {kCentre, {0.45, 0.45, 0.55, 0.55}},
        {kDiscBand, {0.04, 0.60, 0.52, 0.88}},
        {kFinePattern, {0.60, 0.56, 0.92, 0.90}},
        {kCorners[0], {0.005, 0.045, 0.035, 0.095}},
        {kCorners[1], {0.965, 0.045, 0.995, 0.095}},
        {kCorners[2], {0.005, 0.905, 0.035, 0.955}},
        {kCorners[3], {0.965, 0.905, 0.995, 0.955}},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(c.got.x0, c.want.x0, 1e-12);
        EXPECT_NEAR(c.got.y0, c.want.y0, 1e-12);
        EXPECT_NEAR(c.got.x1, c.want.x1, 1e-12);
        EXPECT_NEAR(c.got.y1, c.want.y1, 1e-12);
    }
    // The measured windows lie inside what they measure.
    auto within = [](const Rect& in, const Rect& out) {
        return in.x0 >= out.x0 && in.x1 <= out.x1 && in.y0 >= out.y0 && in.y1 <= out.y1;
    };
    EXPECT_TRUE(within(kEdgeWindow, kEdgeArea));
    EXPECT_TRUE(within(kBlackWindow, kBlackTrap));
    for (int i = 0; i < kPatches; ++i) {
        EXPECT_TRUE(within(checker_window(i), checker_patch(i))) << i;
        EXPECT_TRUE(within(checker_patch(i), kChecker)) << i;
    }
    // No two regions overlap, and none reaches into the stamp band.
    std::vector<Rect> regions = {kChecker, kBlackTrap, kEdgeArea,   kRamp,
                                 kCentre,  kDiscBand,  kFinePattern};
    regions.insert(regions.end(), kCorners.begin(), kCorners.end());
    for (std::size_t i = 0; i < regions.size(); ++i) {
        EXPECT_GE(regions[i].y0, kStampBand.y1) << "region " << i;
        for (std::size_t j = 0; j < i; ++j) {
            const bool apart = regions[i].x1 <= regions[j].x0 || regions[j].x1 <= regions[i].x0 ||
                               regions[i].y1 <= regions[j].y0 || regions[j].y1 <= regions[i].y0;
            EXPECT_TRUE(apart) << "regions " << j << " and " << i;
        }
    }
    // Pixels whose centres lie inside: at 320 wide, x 0.04 .. 0.10 is 12.8 .. 32.
    const PixelRect p = pixels_of(checker_cell(0), 320, 240);
    EXPECT_EQ(p.x0, 13u);
    EXPECT_EQ(p.x1, 32u);
    EXPECT_EQ(p.y0, 14u);  // 0.06 * 240 = 14.4
    EXPECT_EQ(p.y1, 36u);  // 0.15 * 240 = 36
}

// Sharma, Wu and Dalal, "The CIEDE2000 color-difference formula:
// implementation notes, supplementary test data, and mathematical
// observations", Color Research and Application 30(1), 2005, table 1.
TEST(MeasureColour, Ciede2000OnThePublishedPairs) {
    const struct {
        Lab one, two;
        double de;
    } pairs[] = {
        {{50.0000, 2.6772, -79.7751}, {50.0000, 0.0000, -82.7485}, 2.0425},
        {{50.0000, 3.1571, -77.2803}, {50.0000, 0.0000, -82.7485}, 2.8615},
        {{50.0000, 2.8361, -74.0200}, {50.0000, 0.0000, -82.7485}, 3.4412},
        {{50.0000, -1.3802, -84.2814}, {50.0000, 0.0000, -82.7485}, 1.0000},
        {{50.0000, -1.1848, -84.8006}, {50.0000, 0.0000, -82.7485}, 1.0000},
        {{50.0000, -0.9009, -85.5211}, {50.0000, 0.0000, -82.7485}, 1.0000},
        {{50.0000, 0.0000, 0.0000}, {50.0000, -1.0000, 2.0000}, 2.3669},
        {{50.0000, -1.0000, 2.0000}, {50.0000, 0.0000, 0.0000}, 2.3669},
        {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0009}, 7.1792},
        {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0010}, 7.1792},
        {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0011}, 7.2195},
        {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0012}, 7.2195},
        {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0009, -2.4900}, 4.8045},
        {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0010, -2.4900}, 4.8045},
        {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0011, -2.4900}, 4.7461},
        {{50.0000, 2.5000, 0.0000}, {50.0000, 0.0000, -2.5000}, 4.3065},
        {{50.0000, 2.5000, 0.0000}, {73.0000, 25.0000, -18.0000}, 27.1492},
        {{50.0000, 2.5000, 0.0000}, {61.0000, -5.0000, 29.0000}, 22.8977},
        {{50.0000, 2.5000, 0.0000}, {56.0000, -27.0000, -3.0000}, 31.9030},
        {{50.0000, 2.5000, 0.0000}, {58.0000, 24.0000, 15.0000}, 19.4535},
        {{50.0000, 2.5000, 0.0000}, {50.0000, 3.1736, 0.5854}, 1.0000},
        {{50.0000, 2.5000, 0.0000}, {50.0000, 3.2972, 0.0000}, 1.0000},
        {{50.0000, 2.5000, 0.0000}, {50.0000, 1.8634, 0.5757}, 1.0000},
        {{50.0000, 2.5000, 0.0000}, {50.0000, 3.2592, 0.3350}, 1.0000},
        {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
        {{63.0109, -31.0961, -5.8663}, {62.8187, -29.7946, -4.0864}, 1.2630},
        {{61.2901, 3.7196, -5.3901}, {61.4292, 2.2480, -4.9620}, 1.8731},
        {{35.0831, -44.1164, 3.7933}, {35.0232, -40.0716, 1.5901}, 1.8645},
        {{22.7233, 20.0904, -46.6940}, {23.0331, 14.9730, -42.5619}, 2.0373},
        {{36.4612, 47.8580, 18.3852}, {36.2715, 50.5065, 21.2231}, 1.4146},
        {{90.8027, -2.0831, 1.4410}, {91.1528, -1.6435, 0.0447}, 1.4441},
        {{90.9257, -0.5406, -0.9208}, {88.6381, -0.8985, -0.7239}, 1.5381},
        {{6.7747, -0.2908, -2.4247}, {5.8714, -0.0985, -2.2286}, 0.6377},
        {{2.0776, 0.0795, -1.1350}, {0.9033, -0.0636, -0.5514}, 0.9082},
    };
    int n = 0;
    for (const auto& p : pairs) {
        ++n;
        EXPECT_NEAR(ciede2000(p.one, p.two), p.de, 5e-5) << "pair " << n;
        EXPECT_NEAR(ciede2000(p.two, p.one), p.de, 5e-5) << "pair " << n << " reversed";
    }
    EXPECT_EQ(n, 34);
}

TEST(MeasureColour, SrgbToXyzAndLabUnderD50) {
    // The sRGB primaries adapted to D50 with Bradford's transform: the
    // columns of the widely published matrix.
    const struct {
        Rgb rgb;
        std::array<double, 3> xyz;
    } primaries[] = {{{1, 0, 0}, {0.4360747, 0.2225045, 0.0139322}},
                     {{0, 1, 0}, {0.3850649, 0.7168786, 0.0971045}},
                     {{0, 0, 1}, {0.1430804, 0.0606169, 0.7141733}}};
    for (const auto& p : primaries) {
        const auto xyz = xyz50_of_linear_rgb(p.rgb);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(xyz[i], p.xyz[i], 2e-4) << i;
        }
    }
    // Neutrals stay neutral: white is L* 100, 18% grey L* 49.50.
    const struct { double linear, l; } greys[] = {{1.0, 100.0}, {0.18, 49.4961}, {0.0, 0.0}};
    for (const auto& g : greys) {
        const Lab lab = lab_of_linear_rgb({g.linear, g.linear, g.linear});
        EXPECT_NEAR(lab.l, g.l, 1e-3);
        EXPECT_NEAR(lab.a, 0.0, 1e-3);
        EXPECT_NEAR(lab.b, 0.0, 1e-3);
    }
    // The sRGB curve: 0.5 encodes linear 0.21404; the linear toe below 0.04045.
    EXPECT_NEAR(srgb_to_linear(0.5), 0.214041, 1e-6);
    EXPECT_NEAR(srgb_to_linear(0.04), 0.04 / 12.92, 1e-9);
    EXPECT_NEAR(linear_to_srgb(srgb_to_linear(0.73)), 0.73, 1e-12);
    for (const Patch& p : kCheckerPatches) {
        const Lab back = lab_of_linear_rgb(linear_rgb_of_lab(p.reference));
        EXPECT_NEAR(ciede2000(back, p.reference), 0.0, 1e-6) << p.name;
    }
}

TEST(MeasureFrame, DecodersReadEachFormatTheSame) {
    // 2x2 pixels: luma 100, 150, 200, 250 and one chroma pair Cb 90, Cr 200.
    const std::vector<uint8_t> nv12 = {100, 150, 200, 250, 90, 200};
    const std::vector<uint8_t> i420 = {100, 150, 200, 250, 90, 200};
    const Frame a = frame_from_nv12(nv12, 2, 2);
    const Frame b = frame_from_i420(i420, 2, 2);
    EXPECT_FLOAT_EQ(a.luma[3], 250 / 255.0f);
    EXPECT_FLOAT_EQ(a.r[0], (100 + 1.402f * 72) / 255.0f);
    EXPECT_FLOAT_EQ(a.g[0], (100 + 0.344136f * 38 - 0.714136f * 72) / 255.0f);
    EXPECT_FLOAT_EQ(a.b[0], (100 - 1.772f * 38) / 255.0f);
    EXPECT_FLOAT_EQ(a.r[3], 1.0f) << "clamped";
    EXPECT_EQ(a.r, b.r);
    EXPECT_EQ(a.b, b.b);
    // 8-bit RGB: luma from BT.601 weights.
    const std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 51, 51, 51};
    const Frame c = frame_from_rgb8(rgb, 2, 2);
    EXPECT_NEAR(c.luma[0], 0.299, 1e-6);
    EXPECT_NEAR(c.luma[1], 0.587, 1e-6);
    EXPECT_NEAR(c.luma[2], 0.114, 1e-6);
    EXPECT_NEAR(c.luma[3], 0.2, 1e-6);
}

TEST(MeasureColour, ChartWithExactColoursMeasuresNoError) {
    for (const auto& [w, h] : {std::pair{320u, 240u}, std::pair{1280u, 720u}}) {
        const Frame frame = chart_frame(w, h);
        const auto c = measure_colour(frame);
        ASSERT_TRUE(c.has_value());
        EXPECT_LT(c->mean_delta_e, 1e-3) << w;
        EXPECT_LT(c->max_delta_e, 1e-3) << w;
        // The neutral patches' chroma is the references' own (white 3.10).
        EXPECT_NEAR(c->neutral_chroma[0], std::hypot(1.03, 2.93), 1e-3);
        EXPECT_NEAR(c->neutral_chroma[5], std::hypot(0.07, 0.46), 1e-3);
    }
    // Through 8-bit NV12 (rounding, 2x2 chroma, clipping to sRGB): the
    // cyan patch lies outside sRGB and cannot come back whole; the rest
    // stay within a just noticeable difference.
    const Frame frame = chart_frame(320, 240);
    const std::vector<uint8_t> nv12 = nv12_of(frame);
    const auto c = measure_colour(frame_from_nv12(nv12, 320, 240));
    ASSERT_TRUE(c.has_value());
    for (int i = 0; i < kPatches; ++i) {
        if (i != 17) {
            EXPECT_LT(c->delta_e[i], 1.0) << kCheckerPatches[i].name;
        }
    }
    EXPECT_GT(c->delta_e[17], 1.0) << "cyan is outside sRGB";
    EXPECT_LT(c->mean_delta_e, 1.0);
}

TEST(MeasureColour, EachPatchIsReadFromItsOwnPlace) {
    // Red painted where the green patch belongs: that patch's error is the
    // difference of the two references, the others stay at 0.
    const Rgb red = linear_rgb_of_lab(kCheckerPatches[14].reference);
    const Rect green = checker_patch(13);
    const Frame frame = chart_frame(320, 240, [&](double x, double y, Rgb& c) {
        if (x >= green.x0 && x < green.x1 && y >= green.y0 && y < green.y1) {
            c = red;
        }
    });
    const auto f = measure_colour(frame);
    ASSERT_TRUE(f.has_value());
    const double expected = ciede2000(kCheckerPatches[13].reference, kCheckerPatches[14].reference);
    EXPECT_NEAR(f->delta_e[13], expected, 1e-3);
    EXPECT_NEAR(f->max_delta_e, expected, 1e-3);
    EXPECT_NEAR(f->mean_delta_e, expected / kPatches, 1e-3);
}

TEST(MeasureColour, ACastShowsInTheNeutralsChroma) {
    // Red 20% too strong and blue 20% too weak, as from wrong white-balance gains.
    const Frame frame = chart_frame(320, 240, [](double, double, Rgb& c) {
        c.r *= 1.2;
        c.b *= 0.8;
    });
    const auto f = measure_colour(frame);
    ASSERT_TRUE(f.has_value());
    for (int i = 0; i < kNeutrals - 1; ++i) {  // black's chroma is small at any cast
        EXPECT_GT(f->neutral_chroma[i], 5.0) << i;
    }
    EXPECT_GT(f->mean_delta_e, 5.0);
}

// A frame with a slanted edge blurred by a Gaussian of `sigma` pixels across
// it, point-sampled at pixel centres, sRGB-encoded without rounding.
Frame gaussian_edge(uint32_t w, uint32_t h, double sigma, double degrees) {
    Frame f = Frame::sized(w, h);
    const double angle = degrees * std::numbers::pi / 180.0;
    const double cx = w * 0.75, cy = h * 0.24;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            // Signed distance from the line through (cx, cy) leaning `degrees` from vertical.
            const double d = ((x + 0.5 - cx) - (y + 0.5 - cy) * std::tan(angle)) * std::cos(angle);
            const double v = kEdgeDark + (kEdgeLight - kEdgeDark) * 0.5 *
                                             std::erfc(-d / (sigma * std::numbers::sqrt2));
            const std::size_t i = f.at(x, y);
            f.r[i] = f.g[i] = f.b[i] = static_cast<float>(linear_to_srgb(v));
            f.luma[i] = f.r[i];
        }
    }
    return f;
}

TEST(MeasureEdge, Mtf50OfAGaussianBlur) {
    // MTF of a Gaussian of sigma s: exp(-2 pi^2 s^2 f^2), half at
    // sqrt(ln 2 / 2) / (pi s) cycles per pixel. Within 3%.
    const struct {
        uint32_t w, h;
        double sigma, degrees;
    } cases[] = {{320, 240, 0.7, 5.0}, {320, 240, 1.0, 5.0},  {320, 240, 1.5, 5.0},
                 {320, 240, 2.5, 5.0}, {1280, 720, 1.0, 5.0}, {1280, 720, 3.0, 5.0},
                 {640, 480, 1.2, 3.0}, {640, 480, 1.2, -8.0}};
    for (const auto& c : cases) {
        const Frame frame = gaussian_edge(c.w, c.h, c.sigma, c.degrees);
        const auto e = measure_chart_edge(frame);
        ASSERT_TRUE(e.has_value()) << c.w << " sigma " << c.sigma;
        const double want = std::sqrt(std::log(2.0) / 2.0) / (std::numbers::pi * c.sigma);
        EXPECT_NEAR(e->mtf50, want, 0.03 * want) << c.w << " sigma " << c.sigma;
        EXPECT_NEAR(e->angle_degrees, c.degrees, 0.2) << c.w << " sigma " << c.sigma;
    }
    // The same through 8-bit NV12, and with noise of about one code added
    // (a picture at some gain): within 5%.
    std::mt19937 random(3);
    std::normal_distribution<float> noise(0.0f, 1.0f / 255);
    for (const double sigma : {1.0, 2.0}) {
        Frame noisy = gaussian_edge(640, 480, sigma, 5.0);
        for (auto* plane : {&noisy.r, &noisy.g, &noisy.b}) {
            for (float& v : *plane) {
                v += noise(random);
            }
        }
        const double want = std::sqrt(std::log(2.0) / 2.0) / (std::numbers::pi * sigma);
        for (const Frame& f :
             {frame_from_nv12(nv12_of(gaussian_edge(640, 480, sigma, 5.0)), 640, 480), noisy}) {
            const auto e = measure_chart_edge(f);
            ASSERT_TRUE(e.has_value()) << sigma;
            EXPECT_NEAR(e->mtf50, want, 0.05 * want) << "sigma " << sigma;
        }
    }
}

TEST(MeasureEdge, SharperEdgeMeasuresHigherAndNoEdgeMeasuresNothing) {
    // The chart's own edge, sharp (area-sampled), through 8-bit NV12, beats
    // the same edge blurred; a flat window and a mirrored edge.
    const auto sharp =
        measure_chart_edge(frame_from_nv12(nv12_of(chart_frame(640, 480)), 640, 480));
    const auto soft =
        measure_chart_edge(frame_from_nv12(nv12_of(gaussian_edge(640, 480, 2.0, 5.0)), 640, 480));
    ASSERT_TRUE(sharp && soft);
    EXPECT_GT(sharp->mtf50, 0.3);
    EXPECT_GT(sharp->mtf50, 2 * soft->mtf50);
    EXPECT_NEAR(sharp->angle_degrees, kEdgeDegrees, 0.3);
    EXPECT_FALSE(measure_chart_edge(flat_frame(320, 240, 100)).has_value());
    EXPECT_FALSE(measure_chart_edge(gaussian_edge(320, 240, 1.0, 0.0)).has_value()) << "vertical";
    EXPECT_FALSE(measure_chart_edge(gaussian_edge(320, 240, 1.0, 30.0)).has_value())
        << "30 degrees";
    Frame ramp = flat_frame(320, 240, 0);
    for (uint32_t y = 0; y < 240; ++y) {
        for (uint32_t x = 0; x < 320; ++x) {
            const std::size_t i = ramp.at(x, y);
            ramp.r[i] = ramp.g[i] = ramp.b[i] = ramp.luma[i] = x / 320.0f;
        }
    }
    EXPECT_FALSE(measure_chart_edge(ramp).has_value()) << "a ramp is no edge";
    Frame mirrored = gaussian_edge(320, 240, 1.0, 5.0);
    for (auto* plane : {&mirrored.r, &mirrored.g, &mirrored.b, &mirrored.luma}) {
        for (float& v : *plane) {
            v = 0.9f - v;
        }
    }
    const auto m = measure_chart_edge(mirrored);
    ASSERT_TRUE(m.has_value());
    EXPECT_GT(m->mtf50, 0.1);
}

TEST(MeasureNoise, SnrOfPatchesWithKnownNoise) {
    // Mean and sigma in luma codes, with a slope across the patch that is
    // not noise.
    const struct {
        double mean, sigma, slope;
    } cases[] = {{128, 4, 0}, {128, 4, 0.5}, {40, 2, 0.2}, {200, 10, -0.3}};
    std::mt19937 random(7);
    for (const auto& c : cases) {
        Frame f = Frame::sized(200, 200);
        std::normal_distribution<double> noise(0.0, c.sigma);
        for (uint32_t y = 0; y < 200; ++y) {
            for (uint32_t x = 0; x < 200; ++x) {
                f.luma[f.at(x, y)] =
                    static_cast<float>((c.mean + c.slope * (x - 99.5) + noise(random)) / 255.0);
            }
        }
        const auto n = measure_noise(f, {20, 20, 180, 180});
        ASSERT_TRUE(n.has_value());
        EXPECT_NEAR(n->mean, c.mean, 0.1);
        EXPECT_NEAR(n->sigma, c.sigma, 0.03 * c.sigma);
        ASSERT_TRUE(n->snr_db.has_value());
        EXPECT_NEAR(*n->snr_db, 20 * std::log10(c.mean / c.sigma), 0.3);
    }
    // No noise: no SNR, rather than an infinite one.
    const auto clean = measure_noise(flat_frame(16, 16, 90), {2, 2, 14, 14});
    ASSERT_TRUE(clean.has_value());
    EXPECT_FALSE(clean->snr_db.has_value());
    EXPECT_FALSE(measure_noise(flat_frame(16, 16, 90), {2, 2, 4, 14}).has_value());
}

TEST(MeasureNoise, GreyPatchesAndBlackOffsetOnTheChart) {
    const Frame chart = chart_frame(320, 240);
    const auto greys = measure_grey_noise(chart);
    ASSERT_TRUE(greys.has_value());
    // White 9.5 (L* 95.19) is brighter than black 2 (L* 20.64) in luma codes.
    EXPECT_GT((*greys)[0].mean, 230);
    EXPECT_LT((*greys)[5].mean, 60);
    EXPECT_NEAR(measure_black_offset(chart).value(), 0.0, 1e-6);
    // A black level left in: linear 0.01 over everything.
    const Frame lifted = chart_frame(320, 240, [](double, double, Rgb& c) {
        c = {c.r + 0.01, c.g + 0.01, c.b + 0.01};
    });
    EXPECT_NEAR(measure_black_offset(lifted).value(), 255 * linear_to_srgb(0.01), 0.01);
}

TEST(MeasureShading, CornersAgainstTheCentre) {
    // Flat: 1 everywhere.
    const auto flat = measure_shading(chart_frame(320, 240));
    ASSERT_TRUE(flat.has_value());
    for (double r : flat->corner_ratio) {
        EXPECT_NEAR(r, 1.0, 1e-9);
    }
    // Vignetting 1 - 0.5 r^2 (r = 1 at the frame's corners): at the boxes'
    // centres (0.02 or 0.98, 0.07 or 0.93) 0.5847, over the centre box 0.9983.
    const auto vignetted = measure_shading(chart_frame(640, 480, [](double x, double y, Rgb& c) {
        const double r2 = ((x - 0.5) * (x - 0.5) + (y - 0.5) * (y - 0.5)) / 0.5;
        const double k = 1 - 0.5 * r2;
        c = {c.r * k, c.g * k, c.b * k};
    }));
    ASSERT_TRUE(vignetted.has_value());
    for (double r : vignetted->corner_ratio) {
        EXPECT_NEAR(r, 0.5847 / 0.9983, 0.005);
    }
    EXPECT_NEAR(vignetted->min_ratio, 0.5857, 0.005);
    // Only the bottom-right quarter darker: the fourth corner alone.
    const auto one = measure_shading(chart_frame(320, 240, [](double x, double y, Rgb& c) {
        if (x > 0.6 && y > 0.6) {
            c = {c.r * 0.5, c.g * 0.5, c.b * 0.5};
        }
    }));
    ASSERT_TRUE(one.has_value());
    EXPECT_NEAR(one->corner_ratio[0], 1.0, 1e-9);
    EXPECT_NEAR(one->corner_ratio[1], 1.0, 1e-9);
    EXPECT_NEAR(one->corner_ratio[2], 1.0, 1e-9);
    EXPECT_NEAR(one->corner_ratio[3], 0.5, 1e-6);
    EXPECT_NEAR(one->min_ratio, 0.5, 1e-6);
    EXPECT_NEAR(one->mean_ratio, 0.875, 1e-6);
}

TEST(MeasureDefects, PlantedPixelsAreCountedOnce) {
    Frame f = flat_frame(320, 240, 100);
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0.0, 2.0);
    for (float& v : f.luma) {
        v = static_cast<float>((100 + noise(random)) / 255.0);
    }
    EXPECT_EQ(count_visible_defects(f), 0u) << "noise alone";
    auto set = [&](uint32_t x, uint32_t y, double code) {
        f.luma[f.at(x, y)] = static_cast<float>(code / 255.0);
    };
    // Counted: hot and dead pixels, and one spread over its neighbours as
    // demosaicing spreads it (peak +70, neighbours +25).
    set(40, 40, 200);
    set(100, 60, 250);
    set(200, 120, 20);
    set(300, 200, 0);
    set(2, 100, 220);  // two from the left border: still looked at
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            set(150 + dx, 150 + dy, dx == 0 && dy == 0 ? 170 : 125);
        }
    }
    // Not counted: too faint, a pair side by side (not the strict peak of
    // its block), on the border, in the stamp band.
    set(60, 200, 110);
    set(250, 50, 220);
    set(251, 50, 220);
    set(0, 120, 250);
    set(319, 120, 250);
    set(100, 3, 250);
    EXPECT_EQ(count_visible_defects(f), 6u);
}

TEST(MeasureDefects, EdgesAndTextureAreNotDefects) {
    // The chart's edges and patches, and a one-pixel checkerboard of full contrast.
    EXPECT_EQ(count_visible_defects(chart_frame(320, 240)), 0u);
    Frame f = flat_frame(64, 64, 0);
    for (uint32_t y = 0; y < 64; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            f.luma[f.at(x, y)] = ((x + y) % 2) != 0 ? 1.0f : 0.0f;
        }
    }
    EXPECT_EQ(count_visible_defects(f), 0u);
}

TEST(MeasureDemosaic, FalseColourOnTheZonePlate) {
    // Grey: none.
    const auto grey = measure_false_colour(chart_frame(640, 480));
    ASSERT_TRUE(grey.has_value());
    EXPECT_LT(*grey, 0.01);
    // Colour that alternates pixel by pixel in the fine pattern, as a
    // demosaic that aliases leaves it: red and blue 20% apart in turn.
    const Frame fringed = chart_frame(640, 480, [](double x, double y, Rgb& c) {
        if (x >= kFinePattern.x0 && x < kFinePattern.x1 && y >= kFinePattern.y0 &&
            y < kFinePattern.y1) {
            const bool odd = static_cast<long>(x * 640) % 2 != 0;
            c.r *= odd ? 1.1 : 0.9;
            c.b *= odd ? 0.9 : 1.1;
        }
    });
    EXPECT_GT(measure_false_colour(fringed).value(), 4.0);
    EXPECT_FALSE(measure_false_colour(flat_frame(16, 16, 50)).has_value());
}

TEST(MeasureReport, EveryKeyWhetherMeasuredOrNot) {
    const std::vector<std::string> keys = {"frame",         "width",    "height",    "colour",
                                           "white_balance", "noise",    "sharpness", "black_offset",
                                           "shading",       "demosaic", "defects"};
    const struct {
        const char* what;
        Frame frame;
    } frames[] = {{"chart", chart_frame(320, 240)}, {"tiny", flat_frame(8, 8, 50)}};
    for (const auto& c : frames) {
        const std::string line = json_line(measure_frame(c.frame, 3));
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(line.back(), '\n');
        EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line";
        const auto j = nlohmann::json::parse(line);
        for (const auto& key : keys) {
            EXPECT_TRUE(j.contains(key)) << c.what << ": " << key;
        }
        EXPECT_EQ(j["frame"], 3);
        EXPECT_EQ(j["colour"]["delta_e2000"].size(), 24u);
        EXPECT_TRUE(j["colour"].contains("mean_delta_e2000"));
        EXPECT_TRUE(j["colour"].contains("max_delta_e2000"));
        EXPECT_EQ(j["white_balance"]["neutral_chroma"].size(), 6u);
        EXPECT_TRUE(j["white_balance"].contains("mean_neutral_chroma"));
        EXPECT_EQ(j["noise"]["grey_snr_db"].size(), 6u);
        EXPECT_EQ(j["noise"]["grey_sigma"].size(), 6u);
        EXPECT_TRUE(j["sharpness"].contains("mtf50"));
        EXPECT_TRUE(j["sharpness"].contains("edge_angle_degrees"));
        EXPECT_EQ(j["shading"]["corner_ratio"].size(), 4u);
        EXPECT_TRUE(j["shading"].contains("min_corner_ratio"));
        EXPECT_TRUE(j["shading"].contains("mean_corner_ratio"));
        EXPECT_TRUE(j["demosaic"].contains("false_colour"));
        EXPECT_TRUE(j["defects"]["visible"].is_number_unsigned());
    }
    const auto chart = nlohmann::json::parse(json_line(measure_frame(chart_frame(320, 240), 1)));
    EXPECT_LT(chart["colour"]["mean_delta_e2000"].get<double>(), 0.01);
    EXPECT_TRUE(chart["sharpness"]["mtf50"].is_number());
    EXPECT_NEAR(chart["shading"]["min_corner_ratio"].get<double>(), 1.0, 1e-4);
    const auto tiny = nlohmann::json::parse(json_line(measure_frame(flat_frame(8, 8, 50), 1)));
    EXPECT_TRUE(tiny["colour"]["mean_delta_e2000"].is_null());
    EXPECT_TRUE(tiny["sharpness"]["mtf50"].is_null());
}

}  // namespace
