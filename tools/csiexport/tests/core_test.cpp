// The pieces of csiexport whose results can be worked out by hand: phase
// sanitisation, the .npy header bytes and the heatmap.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include "heatmap.h"
#include "npz_writer.h"
#include "phase.h"

namespace {

using csiexport::npy_header;
using csiexport::sanitize_phase;

std::vector<int16_t> numbers_without_dc(int half) {
    std::vector<int16_t> n;
    for (int s = -half; s <= half; ++s) {
        if (s != 0) {
            n.push_back(static_cast<int16_t>(s));
        }
    }
    return n;
}

// A phase that is a straight line over the subcarrier numbers (a timing and
// a carrier offset), wrapped many times into (-pi, pi], comes out flat.
TEST(SanitisePhase, ALineWithWrapsComesOutFlat) {
    struct Case {
        double slope;  // radians per subcarrier
        double offset;
        int half;  // subcarriers -half..-1, 1..half
    };
    const std::vector<Case> cases = {
        {0.3, 1.0, 32}, {-1.2, -2.5, 28}, {1.5, 3.0, 122}, {-0.35, 0.7, 8}, {0.9, -3.1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("slope " + std::to_string(c.slope));
        const auto numbers = numbers_without_dc(c.half);
        std::vector<std::complex<float>> h;
        double wraps = 0;
        for (std::size_t t = 0; t < numbers.size(); ++t) {
            const double phase = c.slope * numbers[t] + c.offset;
            wraps = std::max(wraps, std::fabs(phase) / std::numbers::pi);
            const double amplitude = 100 + 37 * std::sin(0.3 * static_cast<double>(t));
            h.emplace_back(std::polar(amplitude, phase));
        }
        if (c.half > 1) {
            ASSERT_GT(wraps, 1.0) << "the case should wrap";
        }
        std::vector<float> out(h.size(), 99.f);
        sanitize_phase(h, numbers, out);
        for (std::size_t t = 0; t < out.size(); ++t) {
            EXPECT_NEAR(out[t], 0.f, 2e-5f) << "subcarrier " << numbers[t];
        }
    }
}

// What is not a straight line stays: a curvature that no line can take out
// (symmetric in the subcarrier number, of mean zero) comes out unchanged.
TEST(SanitisePhase, WhatIsNotLinearStays) {
    const auto numbers = numbers_without_dc(28);
    double mean_square = 0;
    for (int16_t s : numbers) {
        mean_square += s * s;
    }
    mean_square /= static_cast<double>(numbers.size());
    const double curvature = 0.002;
    std::vector<std::complex<float>> h;
    std::vector<double> expected;
    for (int16_t s : numbers) {
        const double bend = curvature * (s * s - mean_square);
        expected.push_back(bend);
        h.emplace_back(std::polar(50.0, -0.8 * s + 2.0 + bend));
    }
    std::vector<float> out(h.size());
    sanitize_phase(h, numbers, out);
    for (std::size_t t = 0; t < out.size(); ++t) {
        EXPECT_NEAR(out[t], expected[t], 2e-5) << "subcarrier " << numbers[t];
    }
}

// The header numpy parses: magic, version 1.0, the length, the dictionary
// padded with spaces and a newline to a multiple of 64 bytes.
TEST(NpyHeader, IsWhatNumpyWrites) {
    struct Case {
        std::string descr;
        std::vector<uint64_t> shape;
        std::string dict;
    };
    const std::vector<Case> cases = {
        {"<c8", {3, 1, 1, 2}, "{'descr': '<c8', 'fortran_order': False, 'shape': (3, 1, 1, 2), }"},
        {"<u4", {5}, "{'descr': '<u4', 'fortran_order': False, 'shape': (5,), }"},
        {"<U17", {}, "{'descr': '<U17', 'fortran_order': False, 'shape': (), }"},
        {"|i1", {0, 4}, "{'descr': '|i1', 'fortran_order': False, 'shape': (0, 4), }"},
    };
    for (const Case& c : cases) {
        const std::size_t total = c.dict.size() + 11 <= 64 ? 64 : 128;
        const std::size_t length = total - 10;
        std::string expected("\x93NUMPY\x01\x00", 8);
        expected += static_cast<char>(length);
        expected += '\0';
        expected += c.dict + std::string(length - c.dict.size() - 1, ' ') + "\n";
        EXPECT_EQ(npy_header(c.descr, c.shape), expected) << c.dict;
    }
}

// More records than columns: each column shows the mean of its records, so
// a step in the middle of 2000 records lands between columns 499 and 500 of
// 1000, and a column of two different records shows their mean.
TEST(Heatmap, BinsRecordsIntoAtMostAThousandColumns) {
    const int records = 2000;
    csiexport::HeatmapInput input(records, {-1, 1});
    for (int r = 0; r < records; ++r) {
        const float v = r < 1000 || r == 1999 ? 0.f : 10.f;
        const float values[2] = {v, v};
        input.add(static_cast<std::size_t>(r), r * 0.01, values);
    }
    const csiexport::Image image = csiexport::render_heatmap(input);
    // One pixel per column, 128 per row: (48 + 1000 + 72) x (24 + 256 + 32).
    ASSERT_EQ(image.width(), 1120);
    ASSERT_EQ(image.height(), 312);
    auto pixel = [&](int x, int y) {
        const uint8_t* p = image.row(y) + 3 * static_cast<std::size_t>(x);
        return csiexport::Rgb{p[0], p[1], p[2]};
    };
    const auto low = csiexport::palette_colour(csiexport::Palette::sequential, 0.0);
    const auto high = csiexport::palette_colour(csiexport::Palette::sequential, 1.0);
    EXPECT_EQ(pixel(48 + 0, 100), low);
    EXPECT_EQ(pixel(48 + 499, 100), low);
    EXPECT_EQ(pixel(48 + 500, 100), high);
    EXPECT_EQ(pixel(48 + 998, 100), high);
    // Column 999 holds records 1998 (10) and 1999 (0): the middle of the scale.
    const auto mixed = csiexport::palette_colour(csiexport::Palette::sequential, 0.5);
    EXPECT_EQ(pixel(48 + 999, 100), mixed);
    EXPECT_EQ(pixel(48 + 999, 200), mixed);
}

}  // namespace
