// camhost --measure end to end on the simulated ISP: the figures' JSON lines
// (every key, whatever the scene shows) and the option's errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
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

// A line that is not JSON, even an empty one, makes parse throw and so fails the test: stray
// output cannot slip through. The newline that ends the text adds no extra line.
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
    // The ASSERTs here leave only this helper, not the test that called it; the caller goes on to
    // its next check with the failure recorded.
    for (const auto& k : keys) {
        // Presence is checked before the lookup because operator[] on a const json must not be
        // given a missing key.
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
    // Unlike the other figures this count may not be null: a picture without defects has to say 0.
    // A negative or fractional value fails too.
    EXPECT_TRUE(j["defects"]["visible"].is_number_unsigned());
}

TEST_F(CamhostMeasure, TheLastFrameGetsOneLineWithEveryKey) {
    const fs::path measure = dir_ / "iq.jsonl";
    const auto r = camhost({"-q", "-t", "1", "--measure", measure, tuning_file()}, options());
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = json_lines(read_file(measure));
    // Without --measure-every a run writes one line, however many frames it took.
    ASSERT_EQ(lines.size(), 1u);
    expect_every_key(lines[0]);
    EXPECT_GE(lines[0]["frame"].get<int>(), 1);
    // The closing message is expected on standard error even under -q.
    EXPECT_NE(r.err.find("camhost: wrote " + measure.string()), std::string::npos) << r.err;
}

TEST_F(CamhostMeasure, EveryNthFrameGetsALine) {
    const auto r =
        camhost({"-t", "2", "--measure", "-", "--measure-every", "2", tuning_file()}, options());
    ASSERT_EQ(r.status, 0) << r.err;
    // Standard output holds the lines alone (progress goes to standard error).
    const auto lines = json_lines(r.out);
    // Without this an empty output would pass, as the loop below would check nothing.
    ASSERT_GE(lines.size(), 1u) << r.out;
    // Starting from 0 makes the first line frame 2, then 4, 6 and so on; a skipped, repeated or
    // out-of-order frame breaks the step of 2.
    int previous = 0;
    for (const json& j : lines) {
        expect_every_key(j);
        const int frame = j["frame"].get<int>();
        EXPECT_EQ(frame, previous + 2);
        previous = frame;
    }
}

// Each block acts on the picture where a tuning engineer would see it: the
// shipped tuning against the same tuning with one block off (or untuned),
// the figure of that block moving by a stated margin.
TEST_F(CamhostMeasure, EachBlockMovesItsFigure) {
    // One comparison: env holds for both runs, without edits the tuning for the second run only,
    // figure picks one number from the JSON line, and check gets the two numbers, shipped tuning
    // first.
    struct Case {
        const char* what;
        std::vector<std::string> env;
        std::function<void(json&)> without;
        std::function<double(const json&)> figure;
        std::function<void(double with_block, double without_block)> check;
    };
    // In this and the other getters get<double> throws on null, so a figure that could not be
    // measured fails the test instead of being compared as a number.
    auto mean_delta_e = [](const json& j) { return j["colour"]["mean_delta_e2000"].get<double>(); };
    auto corner = [](const json& j) { return j["shading"]["min_corner_ratio"].get<double>(); };
    auto chroma = [](const json& j) {
        return j["white_balance"]["mean_neutral_chroma"].get<double>();
    };
    auto defects = [](const json& j) { return j["defects"]["visible"].get<double>(); };
    auto mtf50 = [](const json& j) { return j["sharpness"]["mtf50"].get<double>(); };
    const Case cases[] = {
        {"defect correction takes out the sensor's defective pixels",
         {},
         [](json& t) { t["DPCC"]["unitMode"] = 0; },
         defects,
         [](double with, double without) {
             // Exact comparison is sound here because the figure is a whole count turned into a
             // double.
             EXPECT_EQ(with, 0.0);
             EXPECT_GE(without, 2.0);
         }},
        {"sharpening raises MTF50",
         {},
         [](json& t) { t["EE"]["unitMode"] = 0; },
         mtf50,
         [](double with, double without) { EXPECT_GT(with, without + 0.05); }},
        {"lens shading brings the corners up to the centre",
         {},
         [](json& t) { t["LSC"]["unitMode"] = 0; },
         corner,
         [](double with, double without) {
             // The two bounds leave a gap, 0.9 to 1.1 with the block and under 0.7 without it, so
             // the case also fails if the simulated lens stops darkening the corners.
             EXPECT_NEAR(with, 1.0, 0.1);
             EXPECT_LT(without, 0.7);
         }},
        {"the tuned colour matrix lowers the colour error against identity",
         {},
         [](json& t) { t["CCM"]["matrix"] = {1, 0, 0, 0, 1, 0, 0, 0, 1}; },
         mean_delta_e,
         [](double with, double without) { EXPECT_LT(with, without - 2.0); }},
        {"the gamma curve lifts the linear picture to the chart's lightness",
         {},
         [](json& t) { t["GC"]["unitMode"] = 0; },
         mean_delta_e,
         [](double with, double without) { EXPECT_LT(with, without - 5.0); }},
        {"automatic white balance takes the cast of 2800 K light out of the greys",
         {"VELA_ISP_LIGHT_K=2800"},
         [](json& t) {
             // Both blocks are edited together, so the second run has fixed gains in place of the
             // automatic ones. The 2800 K light stays on in both runs; only the tuning differs.
             t["AWB_3"]["mode"] = 0;
             t["WB"]["unitMode"] = 1;  // the daylight gains
         },
         chroma,
         [](double with, double without) {
             EXPECT_LT(with, 8.0);
             EXPECT_GT(without, 20.0);
         }},
    };
    // Kept apart because the edits below are made in tuning_ itself.
    const json shipped_small = tuning_;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        double figures[2] = {};
        for (int without = 0; without < 2; ++without) {
            // Restored before each run, or one case's switched-off block would still be off in the
            // next case and move its figure as well.
            tuning_ = shipped_small;
            if (without == 1) {
                c.without(tuning_);
            }
            const fs::path measure = dir_ / "iq.jsonl";
            // tuning_file() is called after the edit above, so the order of these steps matters.
            const auto r =
                camhost({"-q", "-t", "1", "--measure", measure, tuning_file()}, options(c.env));
            ASSERT_EQ(r.status, 0) << r.err;
            const auto lines = json_lines(read_file(measure));
            // All runs write to the same path, so a single line also shows that a new run replaces
            // the old file: appending would give two lines on the second run.
            ASSERT_EQ(lines.size(), 1u);
            figures[without] = c.figure(lines[0]);
        }
        // Runs only once both figures are in; a failed ASSERT above ends the whole test, and the
        // remaining cases are not tried.
        c.check(figures[0], figures[1]);
    }
}

TEST_F(CamhostMeasure, Errors) {
    // Taken before tuning_ is changed below; the altered tuning goes to a file of its own, so the
    // other cases keep a valid one.
    const fs::path good = tuning_file();
    tuning_["OPT"]["outputs"][0]["format"] = 1;
    const fs::path not_nv12 = dir_ / "yuyv.json";
    camhost_test::write_file(not_nv12, tuning_.dump());
    const std::string d = dir_.string();
    // The statuses fall into three groups: 2 for a bad command line, 3 for a tuning that cannot be
    // measured, 5 for an output path that cannot be written. The values 0 and 1000001 lie just
    // outside the accepted range, and -m counts as --measure when looking for repeats.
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
        // A log left by an earlier run would make the check for device calls below fail wrongly.
        // Removing a file that does not exist is no error.
        fs::remove(dir_ / "isp.log");
        const auto r = camhost(c.args, options());
        EXPECT_EQ(r.status, c.status) << r.err;
        // Searched for as a part of the output, so the rows whose message stops after the quoted
        // value leave the rest of the wording unchecked.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir_ / "isp.log")) << "no device call";
        // A refused run must not leave an output file behind, even where the --measure path itself
        // was good. Nothing deletes this file between cases, so once created it fails the later
        // ones too.
        EXPECT_FALSE(fs::exists(dir_ / "m"));
    }
}

}  // namespace
