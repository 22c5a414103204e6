// The headless compositor helper: its own socket in its own private runtime
// directory, nothing left behind when it goes (not even when the test
// program dies), and start-up failures that say why within the bounded wait.
#include "compositor.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>

#include "test_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Gone, or a zombie waiting for a parent that is not us.
bool process_gone(pid_t pid) {
    // The line begins like "1234 (weston) S 1", so the third word read is the state letter.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_field, comm, state;
    // A pid without a /proc entry leaves the stream unopened, the extraction fails, and the
    // process counts as gone.
    if (!(stat >> pid_field >> comm >> state)) {
        return true;
    }
    return state == "Z" || state == "X";
}

// Polls instead of calling waitpid, so it also works for a process that is not a child of the
// caller. The process is looked at before the clock, so even a zero limit gets one look.
bool wait_gone(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!process_gone(pid)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// True only when something is listening: a socket file left behind by a dead server still exists,
// but connecting to it is refused.
bool can_connect(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // std::string::copy adds no terminator. The zeroed address and the byte held back supply it,
    // and a longer path is cut short instead of running past the array.
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

TEST(HeadlessCompositor, ListensOnItsOwnSocketAndLeavesNothingBehind) {
    VELA_SKIP_WITHOUT_COMPOSITOR();
    // What the caller's environment says about displays is not the helper's.
    vela_test::ScopedEnvironment caller(
        {"WAYLAND_DISPLAY=wayland-0", "XDG_RUNTIME_DIR=/nonexistent", "DISPLAY=:99"});
    // Declared after the caller's environment, so it starts and is destroyed while the misleading
    // variables are still set.
    vela_test::HeadlessCompositor weston;
    ASSERT_TRUE(weston.running()) << weston.error();

    struct stat st {};
    ASSERT_EQ(::stat(weston.runtime_dir().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask drops the file type bits but keeps setuid, setgid and sticky, so the directory must
    // be exactly owner-only.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(weston.socket_path(), weston.runtime_dir() + "/" + weston.display());
    EXPECT_TRUE(can_connect(weston.socket_path()));
    EXPECT_EQ(weston.client_environment(),
              (std::vector<std::string>{"XDG_RUNTIME_DIR=" + weston.runtime_dir(),
                                        "WAYLAND_DISPLAY=" + weston.display()}));
    // The GL renderer is the one that takes NV12.
    EXPECT_NE(weston.log().find("gl-renderer"), std::string::npos) << weston.log();

    // A compositor that ended by itself is no longer running.
    {
        vela_test::HeadlessCompositor other;
        ASSERT_TRUE(other.running()) << other.error();
        ::kill(other.pid(), SIGKILL);
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        // kill() returns before the process has necessarily ended, so running() is polled up to
        // the deadline.
        while (other.running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_FALSE(other.running());
        // SIGKILL is 9, so the status is 137, reported although running() has already turned
        // false.
        EXPECT_EQ(other.stop(), 128 + SIGKILL) << "still reaped by stop()";
    }

    const pid_t pid = weston.pid();
    EXPECT_EQ(weston.stop(), 0) << "weston ends cleanly on SIGTERM";
    EXPECT_TRUE(process_gone(pid));
    // process_gone() also accepts a zombie. This tells the two apart: waitpid would return the pid
    // for an unreaped child, and gives -1 once no such child is left.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1) << "already reaped";
    EXPECT_FALSE(fs::exists(weston.runtime_dir()));
    EXPECT_FALSE(weston.running());
    EXPECT_EQ(weston.stop(), -1) << "a second stop does nothing";
}

TEST(HeadlessCompositor, TwoSideBySideAreIndependent) {
    VELA_SKIP_WITHOUT_COMPOSITOR();
    vela_test::HeadlessCompositor first;
    vela_test::HeadlessCompositor second;
    ASSERT_TRUE(first.running()) << first.error();
    ASSERT_TRUE(second.running()) << second.error();
    EXPECT_NE(first.display(), second.display());
    EXPECT_NE(first.runtime_dir(), second.runtime_dir());
    first.stop();
    EXPECT_TRUE(can_connect(second.socket_path()));
}

// A test program that dies without running its destructors takes its
// compositor with it.
TEST(HeadlessCompositor, EndsWithATestProgramThatDies) {
    VELA_SKIP_WITHOUT_COMPOSITOR();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The compositor becomes a grandchild of this process, which therefore cannot wait for it and
    // has to watch /proc through wait_gone().
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        vela_test::HeadlessCompositor weston;
        // The -1 travels through the pipe as an ordinary value and is caught by the parent's check
        // that the pid is positive.
        const pid_t pid = weston.running() ? weston.pid() : -1;
        // The fixed-size pid goes first and the path of unknown length last; the parent reads them
        // in the same order.
        [[maybe_unused]] auto n = ::write(fds[1], &pid, sizeof pid);
        n = ::write(fds[1], weston.runtime_dir().data(), weston.runtime_dir().size());
        ::_exit(0);  // no destructors: as if the program crashed
    }
    ::close(fds[1]);
    pid_t weston_pid = -1;
    ASSERT_EQ(::read(fds[0], &weston_pid, sizeof weston_pid),
              static_cast<ssize_t>(sizeof weston_pid));
    std::string runtime_dir(256, '\0');
    const ssize_t got = ::read(fds[0], runtime_dir.data(), runtime_dir.size());
    // A failed or empty read leaves an empty string, which does not match the prefix below, so
    // nothing is removed.
    runtime_dir.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    ::close(fds[0]);
    // The child is known to be dead from here on, so the wait that follows measures only how long
    // the compositor outlives it.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    ASSERT_GT(weston_pid, 0) << "the compositor did not start in the child";
    EXPECT_TRUE(wait_gone(weston_pid, 5000ms)) << "weston " << weston_pid << " outlived its test";
    // Nobody was left to tidy up after the killed compositor.
    if (runtime_dir.rfind("/tmp/vela-weston-", 0) == 0) {
        fs::remove_all(runtime_dir);
    }
}

struct StartFailure {
    // Also becomes the suffix of the test's name, so it must be unique among the cases and hold
    // only letters, digits or underscores.
    const char* name;
    const char* script;  // the stand-in for weston, or nullptr for a missing program
    // Text that must occur somewhere in error(), not the whole message.
    const char* expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the struct's namespace;
// without it a failure would show the parameter as raw bytes.
void PrintTo(const StartFailure& failure, std::ostream* out) {
    *out << failure.name;
}

class HeadlessCompositorStart : public testing::TestWithParam<StartFailure> {};

TEST_P(HeadlessCompositorStart, FailsWithTheReasonWithinTheWait) {
    VELA_SKIP_WITHOUT_COMPOSITOR();
    const auto& failure = GetParam();
    const auto dir = vela_test::fresh_test_dir("vela-compositor");
    vela_test::CompositorOptions options;
    options.start_timeout = 500ms;
    options.stop_timeout = 500ms;
    // A path inside the fresh directory, so without a script the file is certain not to exist.
    options.program = (dir / "weston").string();
    if (failure.script != nullptr) {
        // The temporary stream closes at the end of the statement, so the script is complete and
        // no longer open for writing when it is run; Linux refuses to execute a file that is still
        // open for writing.
        std::ofstream(options.program) << "#!/bin/sh\n" << failure.script << "\n";
        fs::permissions(options.program, fs::perms::owner_all);
    }

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    std::string runtime_dir;
    {
        // The inner block destroys the helper before the checks for leftovers, so the pid and
        // directory are copied out first.
        vela_test::HeadlessCompositor weston(options);
        EXPECT_FALSE(weston.running());
        EXPECT_NE(weston.error().find(failure.expected), std::string::npos) << weston.error();
        pid = weston.pid();
        runtime_dir = weston.runtime_dir();
    }
    // Far above the two 500 ms timeouts, to allow for a loaded machine while still catching a wait
    // that is not bounded.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    if (pid > 0) {
        EXPECT_TRUE(process_gone(pid)) << "the stand-in " << pid << " was left running";
    }
    EXPECT_FALSE(fs::exists(runtime_dir));
    fs::remove_all(dir);
}

// In NeverListens the ignored SIGTERM survives exec, and sleep takes over the shell's pid, so the
// pid checked afterwards is that of the sleep itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeadlessCompositorStart,
    testing::Values(
        StartFailure{"Missing", nullptr, "could not be started: run scripts/install-deps"},
        StartFailure{"EndsEarly", "echo 'fatal: no backend' >&2; exit 3",
                     "weston ended during start-up with status 3\nweston's log ends with:\n"
                     "fatal: no backend"},
        // Never opens its socket, and ignores SIGTERM as well.
        StartFailure{"NeverListens", "trap '' TERM; exec sleep 30", "did not open its socket"}),
    [](const testing::TestParamInfo<StartFailure>& param_info) { return param_info.param.name; });

TEST(ScopedEnvironment, PutsBackWhatWasThere) {
    ::setenv("VELA_SCOPED_SET", "before", 1);
    ::unsetenv("VELA_SCOPED_UNSET");
    {
        // The first variable is given twice: the later entry wins inside the block, yet the value
        // put back must be "before", not "during". The second is set to an empty value, which
        // differs from unset.
        vela_test::ScopedEnvironment env(
            {"VELA_SCOPED_SET=during", "VELA_SCOPED_UNSET=", "VELA_SCOPED_SET=again"});
        EXPECT_STREQ(::getenv("VELA_SCOPED_SET"), "again");
        EXPECT_STREQ(::getenv("VELA_SCOPED_UNSET"), "");
    }
    EXPECT_STREQ(::getenv("VELA_SCOPED_SET"), "before");
    // A null pointer, not an empty string: a variable that did not exist must be removed again.
    EXPECT_EQ(::getenv("VELA_SCOPED_UNSET"), nullptr);
    ::unsetenv("VELA_SCOPED_SET");
}

}  // namespace
