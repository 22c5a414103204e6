// camhost --measure end to end on the simulated ISP: the figures' JSON lines
// (every key, whatever the scene shows) and the option's errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "camhost_fixture.h"

namespace {

namespace fs = std::filesystem;
using camhost_test::read_file;
using nlohmann::json;

class CamhostMeasure : public camhost_test::CamhostFixture {};

std::vector<json> json_lines(const std::string& text) {
    std::vector<json> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(json::parse(line));
    }
    return lines;
}

// Every key README.md lists, each a number or null (arrays of them).
void expect_every_key(const json& j) {
    const struct {
        const char* group;
        const char* key;
        std::size_t elements;  // 0: a single value
    } keys[] = {{"colour", "delta_e2000", 24},
                {"colour", "mean_delta_e2000", 0},
                {"colour", "max_delta_e2000", 0},
                {"white_balance", "neutral_chroma", 6},
                {"white_balance", "mean_neutral_chroma", 0},
                {"noise", "grey_snr_db", 6},
                {"noise", "grey_sigma", 6},
                {"sharpness", "mtf50", 0},
                {"sharpness", "edge_angle_degrees", 0},
                {"shading", "corner_ratio", 4},
                {"shading", "min_corner_ratio", 0},
                {"shading", "mean_corner_ratio", 0},
                {"demosaic", "false_colour", 0},
                {"defects", "visible", 0}};
    for (const auto& k : keys) {
        ASSERT_TRUE(j.contains(k.group) && j[k.group].contains(k.key)) << k.group << "." << k.key;
        const json& v = j[k.group][k.key];
        if (k.elements == 0) {
            EXPECT_TRUE(v.is_number() || v.is_null()) << k.key;
        } else {
            ASSERT_TRUE(v.is_array()) << k.key;
            EXPECT_EQ(v.size(), k.elements) << k.key;
            for (const json& e : v) {
                EXPECT_TRUE(e.is_number() || e.is_null()) << k.key;
            }
        }
    }
    EXPECT_TRUE(j["black_offset"].is_number() || j["black_offset"].is_null());
    EXPECT_EQ(j["width"], camhost_test::kWidth);
    EXPECT_EQ(j["height"], camhost_test::kHeight);
    // The colour figures come from any picture with pixels in the patches.
    EXPECT_TRUE(j["colour"]["mean_delta_e2000"].is_number());
    EXPECT_TRUE(j["defects"]["visible"].is_number_unsigned());
}

TEST_F(CamhostMeasure, TheLastFrameGetsOneLineWithEveryKey) {
    const fs::path measure = dir_ / "iq.jsonl";
    const auto r = camhost({"-q", "-t", "1", "--measure", measure, tuning_file()}, options());
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = json_lines(read_file(measure));
    ASSERT_EQ(lines.size(), 1u);
    expect_every_key(lines[0]);
    EXPECT_GE(lines[0]["frame"].get<int>(), 1);
    EXPECT_NE(r.err.find("camhost: wrote " + measure.string()), std::string::npos) << r.err;
}

TEST_F(CamhostMeasure, EveryNthFrameGetsALine) {
    const auto r =
        camhost({"-t", "2", "--measure", "-", "--measure-every", "2", tuning_file()}, options());
    ASSERT_EQ(r.status, 0) << r.err;
    // Standard output holds the lines alone (progress goes to standard error).
    const auto lines = json_lines(r.out);
    ASSERT_GE(lines.size(), 1u) << r.out;
    int previous = 0;
    for (const json& j : lines) {
        expect_every_key(j);
        const int frame = j["frame"].get<int>();
        EXPECT_EQ(frame, previous + 2);
        previous = frame;
    }
}

TEST_F(CamhostMeasure, Errors) {
    const fs::path good = tuning_file();
    tuning_["OPT"]["outputs"][0]["format"] = 1;
    const fs::path not_nv12 = dir_ / "yuyv.json";
    camhost_test::write_file(not_nv12, tuning_.dump());
    const std::string d = dir_.string();
    const struct {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {"directory missing",
         {"--measure", d + "/no/such/iq.jsonl", good},
         5,
         "camhost: " + d + "/no/such/iq.jsonl: cannot create a file in " + d +
             "/no/such/: No such file or directory\n"},
        {"a directory in the way",
         {"--measure", d, good},
         5,
         "camhost: " + d + ": is a directory\n"},
        {"every 0",
         {"--measure", d + "/m", "--measure-every", "0", good},
         2,
         "camhost: bad --measure-every value '0' (a whole number of frames, 1 to 1000000)\n"},
        {"every not a number",
         {"--measure", d + "/m", "--measure-every", "x", good},
         2,
         "camhost: bad --measure-every value 'x'"},
        {"every negative",
         {"--measure", d + "/m", "--measure-every=-2", good},
         2,
         "camhost: bad --measure-every value '-2'"},
        {"every a fraction",
         {"--measure", d + "/m", "--measure-every", "1.5", good},
         2,
         "camhost: bad --measure-every value '1.5'"},
        {"every empty",
         {"--measure", d + "/m", "--measure-every", "", good},
         2,
         "camhost: bad --measure-every value ''"},
        {"every too large",
         {"--measure", d + "/m", "--measure-every", "1000001", good},
         2,
         "camhost: bad --measure-every value '1000001'"},
        {"every twice",
         {"--measure", d + "/m", "--measure-every", "2", "--measure-every", "3", good},
         2,
         "camhost: --measure-every given more than once\n"},
        {"every without measure",
         {"--measure-every", "2", good},
         2,
         "camhost: --measure-every needs --measure FILE\n"},
        {"measure twice",
         {"--measure", d + "/m", "-m", d + "/n", good},
         2,
         "camhost: --measure given more than once\n"},
        {"measure over the tuning file",
         {"--measure", good, good},
         2,
         "camhost: --measure names the same file as the tuning file\n"},
        {"main path not NV12",
         {"--measure", d + "/m", not_nv12},
         3,
         "camhost: " + not_nv12.string() +
             ": the main path's format is 1, not NV12 (0): no Y4M, PNG or measures from it\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir_ / "isp.log");
        const auto r = camhost(c.args, options());
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir_ / "isp.log")) << "no device call";
        EXPECT_FALSE(fs::exists(dir_ / "m"));
    }
}

}  // namespace
