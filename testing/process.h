// Runs a built program for an end-to-end test: under the cross build's
// emulator when there is one, with an optional preload library (handed to
// the guest with -E under the emulator), extra environment, a working
// directory, a file on standard input and an interrupt after a delay.
// Collects the exit status, standard output and standard error.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vela_test {

struct ProcessResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

struct ProcessOptions {
    std::vector<std::string> env;  // NAME=VALUE, added to (or replacing) the test's own
    std::string preload;           // a library to preload, or empty
    std::string cwd;               // working directory, or empty
    std::string input;             // a file for standard input (else /dev/null)
    std::string output;            // a file for standard output (else collected in out)
    int interrupt_after_ms = -1;   // send SIGINT after this delay, if not negative
    // When not empty, the delay counts from the moment this text first shows
    // in the program's standard output or error (the program is up), not
    // from the start, so a slow start on a loaded machine cannot eat it.
    std::string interrupt_after_text;
    int interrupts = 1;   // how many SIGINTs, 100 ms apart
    int timeout_s = 120;  // killed after this
    // The stand-ins' settings come from the test alone, never from the
    // environment the tests were started in.
    std::vector<std::string> not_inherited = {"WIFI_SIM_", "VELA_MTD", "VELA_TEE_", "VELA_ISP_",
                                              "MORVEN_"};
};

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline ProcessResult run_program(const std::vector<std::string>& argv,
                                 const ProcessOptions& options = {}) {
    std::vector<std::string> full;
    std::istringstream emulator(VELA_TEST_EMULATOR);
    for (std::string word; emulator >> word;) {
        full.push_back(word);
    }
    const bool emulated = !full.empty();

    std::vector<std::string> env;
    auto overridden = [&](const std::string& entry) {
        const std::string name = entry.substr(0, entry.find('=') + 1);
        for (const auto& e : options.env) {
            if (e.rfind(name, 0) == 0) {
                return true;
            }
        }
        for (const auto& prefix : options.not_inherited) {
            if (entry.rfind(prefix, 0) == 0) {
                return true;
            }
        }
        return name == "LD_PRELOAD=";
    };
    for (char** e = environ; *e != nullptr; ++e) {
        if (!overridden(*e)) {
            env.emplace_back(*e);
        }
    }
    env.insert(env.end(), options.env.begin(), options.env.end());
    if (!options.preload.empty()) {
        if (emulated) {
            full.insert(full.end(), {"-E", "LD_PRELOAD=" + options.preload});
        } else {
            env.push_back("LD_PRELOAD=" + options.preload);
        }
    }
    full.insert(full.end(), argv.begin(), argv.end());

    char out_path[] = "/tmp/vela-out-XXXXXX";
    char err_path[] = "/tmp/vela-err-XXXXXX";
    const int out_fd = ::mkstemp(out_path);
    const int err_fd = ::mkstemp(err_path);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.output.empty()) {
        posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.output.c_str(), O_WRONLY,
                                         0);
    }
    posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO,
                                     options.input.empty() ? "/dev/null" : options.input.c_str(),
                                     O_RDONLY, 0);
    if (!options.cwd.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
    }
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

    ProcessResult result;
    pid_t pid = -1;
    if (::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0) {
        using clock = std::chrono::steady_clock;
        const auto start = clock::now();
        auto interrupt_start = start;
        bool up = options.interrupt_after_text.empty();
        int sent = 0;
        int wstatus = 0;
        for (int round = 0;; ++round) {
            const pid_t done = ::waitpid(pid, &wstatus, WNOHANG);
            if (done == pid) {
                break;
            }
            const auto now = clock::now();
            if (!up && round % 4 == 0 &&
                (slurp(out_path).find(options.interrupt_after_text) != std::string::npos ||
                 slurp(err_path).find(options.interrupt_after_text) != std::string::npos)) {
                up = true;
                interrupt_start = now;
            }
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
            const auto since =
                std::chrono::duration_cast<std::chrono::milliseconds>(now - interrupt_start)
                    .count();
            if (up && options.interrupt_after_ms >= 0 && sent < options.interrupts &&
                since >= options.interrupt_after_ms + 100 * sent) {
                ::kill(pid, SIGINT);
                ++sent;
            }
            if (elapsed > 1000L * options.timeout_s) {
                ::kill(pid, SIGKILL);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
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

// The old short form: a program and a file for standard input.
inline ProcessResult run_program(const std::vector<std::string>& argv, const std::string& input) {
    ProcessOptions options;
    options.input = input;
    return run_program(argv, options);
}

}  // namespace vela_test
