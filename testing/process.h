// Runs a built program for an end-to-end test: under the cross build's
// emulator when there is one, with an optional preload library (handed to
// the guest with -E under the emulator), extra environment, a working
// directory, a file on standard input, standard output into a pipe that its
// reader closes early, and an interrupt after a delay. The program starts
// with SIGPIPE at its default action, as from a shell, whatever the test
// runner ignores. Collects the exit status, standard output and standard
// error.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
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
    // When not negative, standard output goes into a pipe whose reader takes
    // this many lines into out and then closes its end, as `program | head -N`
    // does: every later write of the program fails. 0 closes the reading end
    // before the program starts, as behind a head that has already gone.
    int head_lines = -1;
    int interrupt_after_ms = -1;  // send SIGINT after this delay, if not negative
    // When not empty, the delay counts from the moment this text first shows
    // in the program's standard output or error (the program is up), not
    // from the start, so a slow start on a loaded machine cannot eat it.
    std::string interrupt_after_text;
    int interrupts = 1;  // how many SIGINTs, 100 ms apart
    // The signal sent as the interrupt (SIGTERM: as a service manager stops
    // a program; SIGHUP: as a closing terminal does).
    int interrupt_signal = SIGINT;
    int timeout_s = 120;  // killed after this
    // Inherited variables left out, by name prefix: the stand-ins' and the
    // tools' settings come from the test alone, never from the environment
    // the tests were started in. Variables in env replace inherited ones of
    // the same name, and LD_PRELOAD is never inherited.
    std::vector<std::string> not_inherited = {"WIFI_SIM_", "VELA_", "MORVEN_"};
    // A program of the machine the tests run on (python3 as an independent
    // reader, say), started as it is, never under the cross build's emulator.
    bool host_program = false;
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
    std::istringstream emulator(options.host_program ? "" : VELA_TEST_EMULATOR);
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
    // The head's pipe: both ends close on exec, so the program holds only
    // its standard output and never a reading end of its own.
    int head[2] = {-1, -1};
    if (options.head_lines >= 0 && ::pipe2(head, O_CLOEXEC) == 0) {
        if (options.head_lines == 0) {
            ::close(head[0]);
            head[0] = -1;
        } else {
            ::fcntl(head[0], F_SETFL, O_NONBLOCK);
        }
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.head_lines >= 0) {
        posix_spawn_file_actions_adddup2(&actions, head[1], STDOUT_FILENO);
    } else if (options.output.empty()) {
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
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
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
    // Takes what the pipe holds, up to the head's lines, without waiting;
    // closes the reading end once they are read or the output has ended.
    int lines_read = 0;
    auto take_head = [&] {
        char c = 0;
        while (head[0] >= 0 && lines_read < options.head_lines) {
            const ssize_t n = ::read(head[0], &c, 1);
            if (n == 1) {
                result.out += c;
                lines_read += c == '\n' ? 1 : 0;
            } else if (n < 0 && errno == EAGAIN) {
                return;
            } else if (n == 0 || errno != EINTR) {
                break;
            }
        }
        if (head[0] >= 0) {
            ::close(head[0]);
            head[0] = -1;
        }
    };
    auto output_shows = [&](const std::string& text) {
        const std::string out = options.head_lines >= 0 ? result.out : slurp(out_path);
        return out.find(text) != std::string::npos ||
               slurp(err_path).find(text) != std::string::npos;
    };
    pid_t pid = -1;
    const int spawned =
        ::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), envp.data());
    if (head[1] >= 0) {
        ::close(head[1]);
    }
    if (spawned == 0) {
        using clock = std::chrono::steady_clock;
        const auto start = clock::now();
        auto interrupt_start = start;
        bool up = options.interrupt_after_text.empty();
        int sent = 0;
        int wstatus = 0;
        for (int round = 0;; ++round) {
            take_head();
            const pid_t done = ::waitpid(pid, &wstatus, WNOHANG);
            if (done == pid) {
                break;
            }
            const auto now = clock::now();
            if (!up && round % 4 == 0 && output_shows(options.interrupt_after_text)) {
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
                ::kill(pid, options.interrupt_signal);
                ++sent;
            }
            if (elapsed > 1000L * options.timeout_s) {
                ::kill(pid, SIGKILL);
            }
            if (head[0] >= 0) {
                pollfd readable = {head[0], POLLIN, 0};
                ::poll(&readable, 1, 5);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    }
    // The lines the program wrote before it ended, if the head still wants
    // them; a child of its own may still hold the pipe, so this does not wait.
    take_head();
    if (head[0] >= 0) {
        ::close(head[0]);
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_fd);
    ::close(err_fd);
    if (options.head_lines < 0) {
        result.out = slurp(out_path);
    }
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
