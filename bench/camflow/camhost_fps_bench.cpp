// camhost end to end: frames per second delivered against the simulator's
// frame rate. For each rate camhost runs the raw and stream sessions for a
// few seconds on the simulated 1080p camera (display off, nothing written);
// its closing progress line gives the raw frames it received and the stream
// passes done (each a main-path frame copied and offered to the display).
// Prints both per second and as a ratio of the simulator's rate.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr double kSeconds = 4.0;
constexpr int kRates[] = {30, 120, 300, 1000};

struct Result {
    bool ok = false;
    double seconds = 0;
    unsigned long long raw_frames = 0, stream_done = 0;
};

Result run_camhost(int rate, const std::string& proc) {
    char out_path[] = "/tmp/bench-camhost-out-XXXXXX";
    const int out_fd = ::mkstemp(out_path);
    std::vector<std::string> args = {
        BENCH_CAMHOST, "-n", "-s", "raw,stream", "-t", std::to_string(kSeconds), BENCH_TUNING};
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("VELA_ISP_", 0) != 0 && entry.rfind("LD_PRELOAD=", 0) != 0) {
            env.push_back(entry);
        }
    }
    env.push_back("VELA_ISP_PROC=" + proc);
    env.push_back("VELA_ISP_FPS=" + std::to_string(rate));
    env.push_back(std::string("LD_PRELOAD=") + BENCH_PROC_LIBRARY);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    Result result;
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        std::ifstream in(out_path);
        std::string line, last;
        while (std::getline(in, line)) {
            last = line;
        }
        unsigned long long main = 0, stats = 0, injected = 0, stream_all = 0;
        result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                    std::sscanf(last.c_str(),
                                "camhost: %lf s | frames: main %llu, raw %llu, statistics %llu, "
                                "injected %llu | passes done/all: stream %llu/%llu",
                                &result.seconds, &main, &result.raw_frames, &stats, &injected,
                                &result.stream_done, &stream_all) == 7;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_fd);
    ::unlink(out_path);
    return result;
}

}  // namespace

int main() {
    char proc[] = "/tmp/bench-camhost-proc-XXXXXX";
    const int proc_fd = ::mkstemp(proc);
    std::ofstream(proc) << "i2c_bus_id : 3\nmipi_id : 1\ncsi_clock_rate : 594000000\n";
    ::close(proc_fd);
    std::printf("camhost, 1920x1080 sensor, raw and stream sessions, %.0f s per rate\n", kSeconds);
    std::printf("%10s %14s %8s %18s %8s\n", "sim fps", "raw frames/s", "ratio", "stream passes/s",
                "ratio");
    for (const int rate : kRates) {
        const Result r = run_camhost(rate, proc);
        if (!r.ok || r.seconds <= 0) {
            std::printf("%10d   camhost failed\n", rate);
            continue;
        }
        const double raw = r.raw_frames / r.seconds;
        const double stream = r.stream_done / r.seconds;
        std::printf("%10d %14.1f %8.2f %18.1f %8.2f\n", rate, raw, raw / rate, stream,
                    stream / rate);
    }
    ::unlink(proc);
    return 0;
}
