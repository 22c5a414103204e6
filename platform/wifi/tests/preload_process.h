// Runs a built program with a preload library and extra environment, under
// the cross build's emulator when there is one (the guest gets LD_PRELOAD
// through -E), and collects its exit status and output.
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

namespace wifi_sim_test {

// status stays -1 when the program could not be started.
struct RunResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// A file that cannot be opened reads as an empty string.
inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline RunResult run_preloaded(const std::string& preload, const std::vector<std::string>& argv,
                               const std::vector<std::string>& extra_env) {
    std::vector<std::string> full;
    // The setting is split at whitespace. If it yields no words, `full` stays empty, which below
    // selects the native way of passing the preload.
    std::istringstream emulator(VELA_TEST_EMULATOR);
    for (std::string word; emulator >> word;) {
        full.push_back(word);
    }
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        // The test's own environment must not configure the stand-in.
        if (std::string(*e).rfind("WIFI_SIM_", 0) != 0) {
            env.emplace_back(*e);
        }
    }
    // Added after the filter, so the WIFI_SIM_ settings a test asks for survive it.
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    if (full.empty()) {
        env.push_back("LD_PRELOAD=" + preload);
    } else {
        // In the plain environment the variable would act on the emulator process itself.
        full.push_back("-E");
        full.push_back("LD_PRELOAD=" + preload);
    }
    full.insert(full.end(), argv.begin(), argv.end());

    char out_path[] = "/tmp/wifi-sim-out-XXXXXX";
    char err_path[] = "/tmp/wifi-sim-err-XXXXXX";
    // mkstemp writes the chosen name back into the array, which is how slurp and unlink find the
    // file later.
    const int out_fd = ::mkstemp(out_path);
    const int err_fd = ::mkstemp(err_path);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
    std::vector<char*> args, envp;
    // args and envp point into these strings, so `full` and `env` must not change until the spawn
    // is done.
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
    // posix_spawnp returns 0 on success and looks args[0] up in PATH if it has no slash.
    if (::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A child killed by signal 11 gives 139.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_fd);
    ::close(err_fd);
    // Opening by path starts at offset 0, whereas out_fd shares its offset with the child and
    // would stand at the end.
    result.out = slurp(out_path);
    result.err = slurp(err_path);
    ::unlink(out_path);
    ::unlink(err_path);
    return result;
}

}  // namespace wifi_sim_test
