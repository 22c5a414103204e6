// The conversions of picture.h against values worked out by hand.
#include "picture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using camhost::FrameSize;

// A 4x2 NV12 frame: luma 0..7, chroma pairs (Cb, Cr) = (10, 20), (30, 40).
const std::vector<uint8_t> kNv12 = {0, 1, 2, 3, 4, 5, 6, 7, 10, 20, 30, 40};

TEST(Picture, Y4mFrameSplitsTheChromaPairsIntoPlanes) {
    std::vector<uint8_t> out;
    camhost::y4m_frame(kNv12, FrameSize{4, 2}, out);
    const std::vector<uint8_t> expected = {'F', 'R', 'A', 'M', 'E', '\n', 0,  1,  2,
                                           3,   4,   5,   6,   7,   10,   30, 20, 40};
    EXPECT_EQ(out, expected);
}

TEST(Picture, Y4mHeaderNamesSizeRateAndLayout) {
    EXPECT_EQ(camhost::y4m_header(FrameSize{320, 240}, 3, 1),
              "YUV4MPEG2 W320 H240 F3:1 Ip A1:1 C420jpeg XCOLORRANGE=FULL\n");
}

TEST(Picture, RgbFromFullRangeBt601) {
    // Each case: Y, Cb, Cr and the RGB worked out from the documented formula.
    struct Case {
        uint8_t y, cb, cr;
        uint8_t r, g, b;
    };
    const Case cases[] = {
        {128, 128, 128, 128, 128, 128},  // grey stays grey
        {100, 90, 200, 201, 62, 33},     // R 200.94, G 61.66, B 32.66
        {60, 150, 110, 35, 65, 99},      // R 34.76, G 65.28, B 98.98
        {255, 255, 255, 255, 121, 255},  // R, B clamped; G 255 - 43.7 - 90.7
        {0, 0, 0, 0, 135, 0},            // R -179.5 -> 0, G 44.05 + 91.41, B -226.8 -> 0
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> nv12 = {c.y, c.y, c.y, c.y, c.cb, c.cr};
        std::vector<uint8_t> rgb;
        camhost::nv12_to_rgb(nv12, FrameSize{2, 2}, rgb);
        ASSERT_EQ(rgb.size(), 12u);
        for (int px = 0; px < 4; ++px) {
            EXPECT_EQ(rgb[px * 3 + 0], c.r) << int(c.y) << " pixel " << px;
            EXPECT_EQ(rgb[px * 3 + 1], c.g) << int(c.y) << " pixel " << px;
            EXPECT_EQ(rgb[px * 3 + 2], c.b) << int(c.y) << " pixel " << px;
        }
    }
}

TEST(Picture, EachChromaPairServesItsTwoByTwoBlock) {
    // 4x2: left block grey, right block Cr high (reddish).
    const std::vector<uint8_t> nv12 = {128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 228};
    std::vector<uint8_t> rgb;
    camhost::nv12_to_rgb(nv12, FrameSize{4, 2}, rgb);
    for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 4; ++col) {
            const uint8_t* px = &rgb[(row * 4 + col) * 3];
            if (col < 2) {
                EXPECT_EQ(px[0], 128) << row << "," << col;
            } else {
                EXPECT_EQ(px[0], 255) << row << "," << col;  // 128 + 140.2
                EXPECT_EQ(px[1], 57) << row << "," << col;   // 128 - 71.41
            }
        }
    }
}

}  // namespace
