// Runs a built program, under the cross build's emulator when there is one,
// optionally with a preload library and extra environment, and collects its
// exit status, standard output and standard error.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace provtool_test {

struct RunResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

struct RunOptions {
    std::string preload;           // library for LD_PRELOAD, or empty
    std::vector<std::string> env;  // NAME=VALUE added to the environment
};

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline RunResult run_program(const std::vector<std::string>& argv, const RunOptions& options = {}) {
    std::vector<std::string> full;
    std::istringstream emulator(VELA_TEST_EMULATOR);
    for (std::string word; emulator >> word;) {
        full.push_back(word);
    }
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        env.emplace_back(*e);
    }
    env.insert(env.end(), options.env.begin(), options.env.end());
    if (!options.preload.empty()) {
        // Under qemu-user the guest gets the preload through -E; the host
        // emulator must not try to load an aarch64 library itself.
        if (full.empty()) {
            env.push_back("LD_PRELOAD=" + options.preload);
        } else {
            full.push_back("-E");
            full.push_back("LD_PRELOAD=" + options.preload);
        }
    }
    full.insert(full.end(), argv.begin(), argv.end());

    char out_path[] = "/tmp/provtool-out-XXXXXX";
    char err_path[] = "/tmp/provtool-err-XXXXXX";
    const int out_fd = ::mkstemp(out_path);
    const int err_fd = ::mkstemp(err_path);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
    std::vector<char*> args, envp;
    for (auto& a : full) {
        args.push_back(a.data());
    }
    args.push_back(nullptr);
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    RunResult result;
    pid_t pid = -1;
    if (::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_fd);
    ::close(err_fd);
    result.out = slurp(out_path);
    result.err = slurp(err_path);
    ::unlink(out_path);
    ::unlink(err_path);
    return result;
}

}  // namespace provtool_test
