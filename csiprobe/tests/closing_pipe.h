// Runs a program the way `program | head -N` does: its standard output goes
// into a pipe whose reader takes N lines and then closes its end, so every
// later write of the program fails. Environment, preload and emulator are
// handled as by the shared process runner.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vela_test {

struct ClosingPipeResult {
    int status = -1;   // exit status, or 128 + signal
    std::string head;  // the lines read before the pipe was closed
};

inline ClosingPipeResult run_into_closing_pipe(const std::vector<std::string>& argv,
                                               const std::vector<std::string>& env_extra,
                                               const std::string& preload, const std::string& cwd,
                                               int lines, int timeout_s = 120) {
    std::vector<std::string> full;
    std::istringstream emulator(VELA_TEST_EMULATOR);
    for (std::string word; emulator >> word;) {
        full.push_back(word);
    }
    const bool emulated = !full.empty();
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("WIFI_SIM_", 0) != 0 && entry.rfind("LD_PRELOAD=", 0) != 0) {
            env.push_back(entry);
        }
    }
    env.insert(env.end(), env_extra.begin(), env_extra.end());
    if (emulated) {
        full.insert(full.end(), {"-E", "LD_PRELOAD=" + preload});
    } else {
        env.push_back("LD_PRELOAD=" + preload);
    }
    full.insert(full.end(), argv.begin(), argv.end());

    int fds[2] = {-1, -1};
    ClosingPipeResult result;
    if (::pipe(fds) != 0) {
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<char*> args;
    std::vector<char*> envp;
    for (auto& a : full) {
        args.push_back(a.data());
    }
    args.push_back(nullptr);
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        return result;
    }
    // Take the first lines, then close the reading end as head does.
    char c = 0;
    for (int seen = 0; seen < lines && ::read(fds[0], &c, 1) == 1;) {
        result.head += c;
        seen += c == '\n' ? 1 : 0;
    }
    ::close(fds[0]);

    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, WNOHANG) != pid) {
        if (clock::now() - start > std::chrono::seconds(timeout_s)) {
            ::kill(pid, SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return result;
}

}  // namespace vela_test
