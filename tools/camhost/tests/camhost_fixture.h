// The shared set-up of camhost's end-to-end tests: a fresh folder with the
// simulator's proc file, the shipped tuning at a small frame size, and
// camhost run through the proc-file preload with the simulator's variables.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "process.h"
#include "test_dir.h"

namespace camhost_test {

// Small frames keep the runs quick under the sanitizers and qemu.
constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 240;

inline std::string read_file(const std::filesystem::path& path) {
    return vela_test::slurp(path);
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

class CamhostFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = vela_test::fresh_test_dir("camhost");
        write_file(dir_ / "isp_subdev0",
                   "i2c_bus_id : 3\nmipi_id : 1\ncsi_clock_rate : 594000000\n");
        shipped_ = nlohmann::json::parse(read_file(CAMHOST_TUNING));
        tuning_ = shipped_;
        for (int entry : {0, 2}) {
            tuning_["OPT"]["outputs"][entry]["width"] = kWidth;
            tuning_["OPT"]["outputs"][entry]["height"] = kHeight;
        }
        tuning_["RPT"]["level"] = 2;
    }
    void TearDown() override {
        if (!HasFailure()) {
            std::filesystem::remove_all(dir_);
        }
    }

    // The tuning as the test has changed it, written for this run.
    std::filesystem::path tuning_file() {
        const std::filesystem::path path = dir_ / "tuning.json";
        write_file(path, tuning_.dump());
        return path;
    }

    // In a sanitizer build camhost runs GStreamer, whose start-up block LeakSanitizer
    // would report (see the suppressions file); elsewhere these variables are unused.
    static std::string sanitizer_options() {
        const char* inherited = std::getenv("ASAN_OPTIONS");
        std::string options = "ASAN_OPTIONS=";
        if (inherited != nullptr && *inherited != '\0') {
            options += std::string(inherited) + ":";
        }
        return options + "fast_unwind_on_malloc=0";
    }

    vela_test::ProcessOptions options(std::vector<std::string> extra = {}) {
        vela_test::ProcessOptions o;
        o.preload = CAMHOST_PROC_LIBRARY;
        const std::vector<std::string> base = {
            "VELA_ISP_PROC=" + (dir_ / "isp_subdev0").string(),
            "VELA_ISP_FPS=200",
            "VELA_ISP_LOG=" + (dir_ / "isp.log").string(),
            "VELA_ISP_FAIL=",
            "VELA_ISP_DQ_TIMEOUT_MS=",
            "WAYLAND_DISPLAY=",
            "WAYLAND_SOCKET=",
            sanitizer_options(),
            "LSAN_OPTIONS=suppressions=" CAMHOST_LSAN_SUPPRESSIONS};
        // A variable given in `extra` replaces the one of the same name here.
        for (const auto& entry : base) {
            const std::string name = entry.substr(0, entry.find('=') + 1);
            bool replaced = false;
            for (const auto& e : extra) {
                replaced = replaced || e.rfind(name, 0) == 0;
            }
            if (!replaced) {
                o.env.push_back(entry);
            }
        }
        o.env.insert(o.env.end(), extra.begin(), extra.end());
        return o;
    }

    vela_test::ProcessResult camhost(std::vector<std::string> args,
                                     const vela_test::ProcessOptions& o) {
        args.insert(args.begin(), CAMHOST_PATH);
        return vela_test::run_program(args, o);
    }

    std::filesystem::path dir_;
    nlohmann::json shipped_;  // the shipped file as it stands
    nlohmann::json tuning_;   // what this run uses
};

}  // namespace camhost_test
