// The shipped tuning file on the simulated camera, through camhost: its
// black level leaves the sensor's black black, its manual exposure values are
// ones the sensor takes, and switched to frame injection it streams. Each test
// changes only what it names in a copy of the file (and the frame sizes).
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "camhost_fixture.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using camhost_test::kHeight;
using camhost_test::kWidth;
using camhost_test::write_file;
constexpr std::size_t kLumaBytes = kWidth * kHeight;
constexpr std::size_t kNv12Bytes = kLumaBytes * 3 / 2;

// The last frame of a Y4M file (planar 4:2:0: luma, then Cb, then Cr).
std::string last_y4m_frame(const std::string& file) {
    const std::size_t at = file.rfind("FRAME\n");
    if (at == std::string::npos || file.size() - at - 6 != kNv12Bytes) {
        ADD_FAILURE() << "no whole frame in " << file.size() << " bytes";
        return std::string(kNv12Bytes, '\0');
    }
    return file.substr(at + 6);
}

struct Sample {
    int y, cb, cr;
};
Sample sample(const std::string& frame, uint32_t x, uint32_t y) {
    const auto at = [&](std::size_t i) { return static_cast<int>(static_cast<uint8_t>(frame[i])); };
    const std::size_t chroma = std::size_t{y / 2} * (kWidth / 2) + x / 2;
    return {at(std::size_t{y} * kWidth + x), at(kLumaBytes + chroma),
            at(kLumaBytes + kLumaBytes / 4 + chroma)};
}

class ShippedTuning : public camhost_test::CamhostFixture {
  protected:
    // camhost, quiet and without a display, on the tuning as changed.
    vela_test::ProcessResult camhost(std::vector<std::string> args) {
        args.insert(args.begin(), {"-q", "-n"});
        args.push_back(tuning_file());
        return CamhostFixture::camhost(args, options());
    }
};

// The colour-bar test pattern: the last of its eight bars is the sensor's
// black, which the shipped black level takes away entirely; the first is
// white.
TEST_F(ShippedTuning, ColourBarsKeepBlackAndWhite) {
    tuning_["SS"]["testPattern"] = 1;
    tuning_["SS"]["testPatternNumber"] = 1;
    const fs::path y4m = dir_ / "bars.y4m";
    const auto r = camhost({"-t", "1", "--y4m", y4m});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string frame = last_y4m_frame(vela_test::slurp(y4m));
    for (uint32_t y : {kHeight / 2, kHeight - 2}) {
        for (uint32_t x = kWidth * 7 / 8 + 2; x < kWidth; x += 6) {
            const Sample black = sample(frame, x, y);
            ASSERT_EQ((std::vector<int>{black.y, black.cb, black.cr}),
                      (std::vector<int>{0, 128, 128}))
                << "at " << x << "," << y;
        }
        EXPECT_EQ(sample(frame, kWidth / 16, y).y, 255);
    }
}

// "EC_2" switched to manual with the shipped values: every raw frame's
// metadata (group B: exposure in µs, analogue and digital gain) shows the
// sensor running at them, not at its start (10000 µs, gains 1).
TEST_F(ShippedTuning, ManualExposureTakesTheShippedValues) {
    tuning_["EC_2"]["unitMode"] = 1;
    // Entries a tuning file leaves out are zero.
    const auto entry = [&](const char* field, std::size_t i) {
        const json& values = shipped_["EC_2"][field];
        return i < values.size() ? values[i].get<double>() : 0.0;
    };
    const double exposure_us = entry("sensorExposure", 0);
    const double analogue = entry("sensorGain", 1);
    const double digital = entry("sensorGain", 5);
    EXPECT_TRUE(exposure_us != 10000.0 || analogue != 1.0 || digital != 1.0) << "a change to see";
    const fs::path stats = dir_ / "stats.jsonl";
    const auto r = camhost({"-t", "0.6", "--stats", stats});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string log = vela_test::slurp(dir_ / "isp.log");
    EXPECT_NE(log.find("OrxCamDeviceAeDisable(dev1) = 0"), std::string::npos) << log;
    EXPECT_EQ(log.find(") = -102"), std::string::npos) << "nothing refused:\n" << log;
    std::istringstream lines(vela_test::slurp(stats));
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        const json group = json::parse(line)["groupB"];
        ASSERT_EQ((std::vector<double>{group[0], group[1], group[2]}),
                  (std::vector<double>{exposure_us, analogue, digital}))
            << line;
    }
    EXPECT_GT(count, 0);
}

// Switched to injection on its input path (RAW12): the stream starts, and
// injected samples at the sensor's black level (256) come out black, full
// scale white.
TEST_F(ShippedTuning, SwitchedToInjectionStreamsInjectedRawFrames) {
    tuning_["IPT"]["inputMode"] = 0;
    tuning_["IPT"]["inputs"][0]["width"] = kWidth;
    tuning_["IPT"]["inputs"][0]["height"] = kHeight;
    ASSERT_EQ(tuning_["IPT"]["inputs"][0]["format"], 12) << "RAW12 as the README says";
    std::string frame;
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            const uint16_t v = x < kWidth / 2 ? 256 : 4095;
            frame.push_back(static_cast<char>(v & 0xFF));
            frame.push_back(static_cast<char>(v >> 8));
        }
    }
    const fs::path frames = dir_ / "in.raw12";
    write_file(frames, frame);
    const fs::path y4m = dir_ / "main.y4m";
    const auto r = camhost({"-t", "1", "--inject", frames, "--y4m", y4m});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string picture = last_y4m_frame(vela_test::slurp(y4m));
    for (uint32_t y : {0u, kHeight / 2, kHeight - 1}) {
        const Sample black = sample(picture, 10, y);
        EXPECT_EQ((std::vector<int>{black.y, black.cb, black.cr}), (std::vector<int>{0, 128, 128}))
            << "row " << y;
        EXPECT_EQ(sample(picture, kWidth - 10, y).y, 255) << y;
    }
}

}  // namespace
