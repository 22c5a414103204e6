// A simulated board for provtool end to end: a scratch key-store directory,
// flash backing files and the trusted application's chip state, and the real
// binary run against them (the simulated flash preloaded, the TEE stand-in
// linked in). The rename fault library is preloaded too; it does nothing
// unless a test sets VELA_FS_FAIL_RENAME.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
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
        options.not_inherited.push_back("VELA_FS_");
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
    // closed before it starts, as behind "| head -1" once head has gone, and
    // SIGPIPE at its default action: the exit status, or 128 + the signal
    // that ended it. Standard error goes to /dev/null.
    int provtool_into_closed_pipe(const std::vector<std::string>& args) const {
        const vela_test::ProcessOptions options = board_options({});
        std::vector<std::string> argv;
        std::istringstream emulator(VELA_TEST_EMULATOR);
        for (std::string word; emulator >> word;) {
            argv.push_back(word);
        }
        std::vector<std::string> env = {"PATH=/usr/bin:/bin"};
        env.insert(env.end(), options.env.begin(), options.env.end());
        if (!argv.empty()) {
            argv.insert(argv.end(), {"-E", "LD_PRELOAD=" + options.preload});
        } else {
            env.push_back("LD_PRELOAD=" + options.preload);
        }
        argv.push_back(PROVTOOL_PATH);
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> argp, envp;
        for (std::string& a : argv) {
            argp.push_back(a.data());
        }
        argp.push_back(nullptr);
        for (std::string& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);

        int fds[2];
        if (::pipe(fds) != 0) {
            return -1;
        }
        ::close(fds[0]);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        pid_t pid = -1;
        const int spawned =
            ::posix_spawnp(&pid, argp[0], &actions, &attributes, argp.data(), envp.data());
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        int status = 0;
        if (spawned != 0 || ::waitpid(pid, &status, 0) != pid) {
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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
