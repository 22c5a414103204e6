// The process runner: standard output into a pipe its reader closes early, as
// `| head -N` does, and the variables a program gets from the test's caller.
#include "process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "compositor.h"

namespace {

// The runner's caller may ignore SIGPIPE (as some shells and test drivers
// do); the program still starts with it at its default action.
class IgnoringSigpipe : public testing::Test {
  protected:
    void SetUp() override { previous_ = ::signal(SIGPIPE, SIG_IGN); }
    void TearDown() override { ::signal(SIGPIPE, previous_); }
    sighandler_t previous_ = SIG_DFL;
};

TEST_F(IgnoringSigpipe, HeadTakesItsLinesThenEveryWriteFails) {
    struct Case {
        int head_lines;
        const char* sigpipe;  // what the program does with SIGPIPE
        int status;
        const char* out;
    };
    const Case cases[] = {
        {2, "default", 128 + SIGPIPE, "line 1\nline 2\n"},
        {2, "ignore-sigpipe", 3, "line 1\nline 2\n"},
        {0, "default", 128 + SIGPIPE, ""},
        {0, "ignore-sigpipe", 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.head_lines) + " lines, SIGPIPE " + c.sigpipe);
        vela_test::ProcessOptions options;
        options.head_lines = c.head_lines;
        const auto r = vela_test::run_program({PROCESS_CHILD, "lines", c.sigpipe}, options);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(ProcessEnvironment, TheCallersSettingsAreLeftOutOrReplaced) {
    vela_test::ScopedEnvironment caller({"VELA_PROBE_SETTING=caller", "WIFI_SIM_PROBE=caller",
                                         "PROBE_GIVEN=caller", "PROBE_DROPPED_HERE=caller",
                                         "PROBE_KEPT=caller", "LD_PRELOAD=/nonexistent/caller.so"});
    vela_test::ProcessOptions options;
    options.env = {"PROBE_GIVEN=test"};
    options.not_inherited.push_back("PROBE_DROPPED_");
    const auto r =
        vela_test::run_program({PROCESS_CHILD, "env", "VELA_PROBE_SETTING", "WIFI_SIM_PROBE",
                                "PROBE_GIVEN", "PROBE_DROPPED_HERE", "PROBE_KEPT", "LD_PRELOAD"},
                               options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "VELA_PROBE_SETTING unset\n"
              "WIFI_SIM_PROBE unset\n"
              "PROBE_GIVEN=test\n"
              "PROBE_DROPPED_HERE unset\n"
              "PROBE_KEPT=caller\n"
              "LD_PRELOAD unset\n");
}

}  // namespace
