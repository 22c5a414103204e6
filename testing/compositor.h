// A headless Wayland compositor for a test or a test suite: weston's headless
// backend with its GL renderer (NV12 surfaces need it; Mesa's software driver
// serves it here) in a fresh runtime directory of its own (mode 0700) on a
// socket of its own. The code under test reaches it through the variables
// client_environment() names (set in this process with ScopedEnvironment, or
// handed to a child through ProcessOptions::env).
//
// The compositor is stopped and reaped when the object goes, also when the
// test fails; if the test program dies instead, the kernel ends weston with
// it (PR_SET_PDEATHSIG), so no compositor outlives its test. Start it from
// the thread that runs the test: the kernel ties weston's life to that
// thread.
//
// weston runs natively only: in the cross build the tests run under qemu, and
// the arm64 sysroot has no compositor. VELA_SKIP_WITHOUT_COMPOSITOR() skips
// the test there with that reason.
//
//   TEST(Display, ShowsFrames) {
//       VELA_SKIP_WITHOUT_COMPOSITOR();
//       vela_test::HeadlessCompositor weston;
//       ASSERT_TRUE(weston.running()) << weston.error();
//       vela_test::ScopedEnvironment env(weston.client_environment());
//       ... code that connects to the compositor ...
//   }
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace vela_test {

#ifdef VELA_TEST_EMULATOR
inline constexpr bool kCompositorAvailable = sizeof(VELA_TEST_EMULATOR) <= 1;
#else
inline constexpr bool kCompositorAvailable = true;
#endif
inline constexpr const char* kNoCompositorReason =
    "needs a Wayland compositor, which runs natively only: this build's tests run under "
    "qemu, and the arm64 sysroot has none";

#define VELA_SKIP_WITHOUT_COMPOSITOR()                                       \
    do {                                                                     \
        if (!::vela_test::kCompositorAvailable) {                            \
            GTEST_SKIP() << "skipped: " << ::vela_test::kNoCompositorReason; \
        }                                                                    \
    } while (false)

struct CompositorOptions {
    std::string program = "weston";  // looked up in PATH unless it has a slash
    int width = 640;                 // of the headless output
    int height = 480;
    std::chrono::milliseconds start_timeout{20000};  // until the socket appears
    std::chrono::milliseconds stop_timeout{5000};    // after SIGTERM, then SIGKILL
};

// Sets variables (NAME=VALUE) in this process and puts back what was there
// before when it goes. Not for use while other threads read the environment.
class ScopedEnvironment {
  public:
    explicit ScopedEnvironment(const std::vector<std::string>& entries) {
        for (const auto& entry : entries) {
            const auto eq = entry.find('=');
            std::string name = entry.substr(0, eq);
            const char* old = ::getenv(name.c_str());
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            ::setenv(name.c_str(), eq == std::string::npos ? "" : entry.c_str() + eq + 1, 1);
        }
    }
    ~ScopedEnvironment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                ::unsetenv(it->first.c_str());
            }
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class HeadlessCompositor {
  public:
    explicit HeadlessCompositor(CompositorOptions options = {}) : options_(std::move(options)) {
        start();
    }
    ~HeadlessCompositor() { stop(); }
    HeadlessCompositor(const HeadlessCompositor&) = delete;
    HeadlessCompositor& operator=(const HeadlessCompositor&) = delete;

    // True while the compositor listens on its socket (it started and has
    // not ended since); after a failed start error() says why.
    bool running() const {
        if (pid_ <= 0 || !error_.empty()) {
            return false;
        }
        siginfo_t info{};
        // Looks without reaping, so stop() still collects the status.
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            return false;
        }
        return info.si_pid != pid_;
    }
    const std::string& error() const { return error_; }

    // The socket's name (WAYLAND_DISPLAY), its runtime directory
    // (XDG_RUNTIME_DIR) and its full path.
    const std::string& display() const { return display_; }
    const std::string& runtime_dir() const { return runtime_dir_; }
    std::string socket_path() const { return runtime_dir_ + "/" + display_; }
    pid_t pid() const { return pid_; }

    // What a Wayland client needs in its environment to reach this compositor.
    std::vector<std::string> client_environment() const {
        return {"XDG_RUNTIME_DIR=" + runtime_dir_, "WAYLAND_DISPLAY=" + display_};
    }

    // What weston wrote so far (its log goes to a file in the runtime dir).
    std::string log() const {
        std::ifstream in(log_path_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Stops the compositor (SIGTERM, then SIGKILL after stop_timeout), reaps
    // it and removes its runtime directory. Returns weston's exit status
    // (128 + signal when killed), or -1 when it was not running.
    int stop() {
        int status = -1;
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            status = wait_for_exit(options_.stop_timeout);
            if (status < 0) {
                ::kill(pid_, SIGKILL);
                status = wait_for_exit(std::chrono::milliseconds(-1));
            }
            pid_ = -1;
        }
        if (!runtime_dir_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(runtime_dir_, ignored);
        }
        return status;
    }

  private:
    void fail(const std::string& why) {
        error_ = why;
        const std::string text = log();
        if (!text.empty()) {
            // The end of the log says why weston gave up.
            constexpr std::size_t kTail = 2000;
            error_ += "\nweston's log ends with:\n" +
                      (text.size() > kTail ? text.substr(text.size() - kTail) : text);
        }
    }

    // Waits for the compositor to end, at most `limit` (forever if negative).
    // Returns its exit status (128 + signal), or -1 if it is still running.
    int wait_for_exit(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            int wstatus = 0;
            const pid_t done = ::waitpid(pid_, &wstatus, limit.count() < 0 ? 0 : WNOHANG);
            if (done == pid_) {
                return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
            }
            if (done < 0 && errno != EINTR) {
                return 0;  // not our child any more: nothing left to reap
            }
            if (limit.count() >= 0 && std::chrono::steady_clock::now() >= deadline) {
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    void start() {
        static std::atomic<int> counter{0};
        // Under /tmp whatever TMPDIR says: the socket's path must stay short
        // (108 bytes at most). mkdtemp makes the directory with mode 0700.
        char dir[] = "/tmp/vela-weston-XXXXXX";
        if (::mkdtemp(dir) == nullptr) {
            error_ = std::string("cannot make weston's runtime directory: ") + std::strerror(errno);
            return;
        }
        runtime_dir_ = dir;
        display_ = "vela-wayland-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        log_path_ = runtime_dir_ + "/weston.log";

        std::vector<std::string> args = {
            options_.program,
            "--backend=headless-backend.so",
            "--use-gl",
            // The kiosk shell starts no helper clients of its own, which
            // could outlive a compositor that had to be killed.
            "--shell=kiosk-shell.so",
            "--no-config",
            "--idle-time=0",
            "--width=" + std::to_string(options_.width),
            "--height=" + std::to_string(options_.height),
            "--socket=" + display_,
        };
        // The caller's own display, runtime directory and preload libraries
        // are not weston's.
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            if (name != "WAYLAND_DISPLAY" && name != "WAYLAND_SOCKET" && name != "DISPLAY" &&
                name != "XDG_RUNTIME_DIR" && name != "LD_PRELOAD") {
                env.push_back(entry);
            }
        }
        env.push_back("XDG_RUNTIME_DIR=" + runtime_dir_);

        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);

        const int log_fd =
            ::open(log_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (log_fd < 0 || null_fd < 0) {
            error_ = "cannot open weston's log or /dev/null: " + std::string(std::strerror(errno));
            if (log_fd >= 0)
                ::close(log_fd);
            if (null_fd >= 0)
                ::close(null_fd);
            return;
        }
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Only async-signal-safe calls from here on.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) {
                ::_exit(127);
            }
            ::dup2(null_fd, STDIN_FILENO);
            ::dup2(log_fd, STDOUT_FILENO);
            ::dup2(log_fd, STDERR_FILENO);
            ::execvpe(argv[0], argv.data(), envp.data());
            static constexpr char kExecFailed[] = "vela: cannot start weston\n";
            [[maybe_unused]] auto ignored =
                ::write(STDERR_FILENO, kExecFailed, sizeof kExecFailed - 1);
            ::_exit(127);
        }
        const int fork_errno = errno;
        ::close(log_fd);
        ::close(null_fd);
        if (pid < 0) {
            error_ = std::string("cannot fork for weston: ") + std::strerror(fork_errno);
            return;
        }
        pid_ = pid;

        const auto deadline = std::chrono::steady_clock::now() + options_.start_timeout;
        for (;;) {
            struct stat st {};
            if (::stat(socket_path().c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
                return;
            }
            const int status = wait_for_exit(std::chrono::milliseconds(0));
            if (status >= 0) {
                pid_ = -1;
                fail(status == 127
                         ? "weston (" + options_.program +
                               ") could not be started: run scripts/install-deps"
                         : "weston ended during start-up with status " + std::to_string(status));
                return;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                fail("weston did not open its socket " + socket_path() + " within " +
                     std::to_string(options_.start_timeout.count()) + " ms");
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    CompositorOptions options_;
    pid_t pid_ = -1;
    std::string runtime_dir_;
    std::string display_;
    std::string log_path_;
    std::string error_;
};

}  // namespace vela_test
