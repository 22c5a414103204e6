// A simulated board for provtool end to end: a scratch key-store directory,
// flash backing files and the trusted application's chip state, and the real
// binary run against them (the simulated flash preloaded, the TEE stand-in
// linked in). The rename fault library is preloaded too; it does nothing
// unless a test sets VELA_FS_FAIL_RENAME.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "process.h"

namespace provtool_test {

namespace fs = std::filesystem;

class Board : public testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("provtool-board-" + std::to_string(::getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(keystore());
        fs::create_directories(flash());
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path keystore() const { return root_ / "ks"; }
    fs::path flash() const { return root_ / "flash"; }
    fs::path tee_state() const { return root_ / "chip.txt"; }
    std::string path(const std::string& name) const { return (root_ / name).string(); }

    static void write(const fs::path& file, const std::string& content) {
        std::ofstream(file, std::ios::binary) << content;
    }
    static std::string read(const fs::path& file) { return vela_test::slurp(file.string()); }

    // The board's environment and preloads; env entries override the board's.
    vela_test::ProcessOptions board_options(const std::vector<std::string>& env) const {
        vela_test::ProcessOptions options;
        options.env = {"MORVEN_KEYSTORE_PATH=" + keystore().string(),
                       "VELA_MTD_DIR=" + flash().string(), "VELA_TEE_STATE=" + tee_state().string(),
                       "VELA_MTD12_SIZE=0x20000", "VELA_MTD13_SIZE=0x20000"};
        for (const std::string& e : env) {
            const std::string name = e.substr(0, e.find('=') + 1);
            std::erase_if(options.env, [&](const std::string& o) { return o.rfind(name, 0) == 0; });
            options.env.push_back(e);
        }
        options.preload = std::string(MTD_SIM_LIBRARY) + ":" + RENAME_FAULT_LIBRARY;
        return options;
    }

    // provtool with the given arguments; env entries override the board's.
    vela_test::ProcessResult provtool(const std::vector<std::string>& args,
                                      const std::vector<std::string>& env = {}) const {
        std::vector<std::string> argv = {PROVTOOL_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        return vela_test::run_program(argv, board_options(env));
    }

    // provtool with its standard output on a pipe whose reading end is
    // closed before it starts, as behind "| head -1" once head has gone: the
    // exit status, or 128 + the signal that ended it.
    int provtool_into_closed_pipe(const std::vector<std::string>& args) const {
        vela_test::ProcessOptions options = board_options({});
        options.head_lines = 0;
        std::vector<std::string> argv = {PROVTOOL_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        return vela_test::run_program(argv, options).status;
    }

    // The names in the key-store directory.
    std::set<std::string> keystore_names() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(keystore())) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    // The layout the simulated chip has burnt, from its state file.
    std::string burnt_layout() const {
        std::ifstream in(tee_state());
        std::string layout;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("layout 0x", 0) != 0) {
                continue;
            }
            const std::string hex = line.substr(line.rfind(' ') + 1);
            for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
                layout += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
            }
        }
        return layout;
    }

    std::string state_line(const std::string& key) const {
        std::ifstream in(tee_state());
        for (std::string line; std::getline(in, line);) {
            if (line.rfind(key + " ", 0) == 0) {
                return line;
            }
        }
        return "";
    }

    fs::path root_;
};

}  // namespace provtool_test
