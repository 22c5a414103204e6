// The driver object's lifecycle: inert drivers, drivers that do not drive the
// ISP, repeated init and deinit, a database without "RPT", a failing units
// init, and the error traces of each.
#include "harness.h"

namespace camflow_test {
namespace {

// Adds nothing to Harness; the driver pointer, the records and the fakes the tests share come from
// outside this class.
class CamflowDriver : public Harness {};

TEST_F(CamflowDriver, InertDriverDoesNothingAndCloseReleasesIt) {
    user_input();
    KalDriverParams p = params();
    // Has to be set before the open, which decides from it what the driver gets: here just a
    // writer and a name, with the record pointers left null.
    p.inert = 1;
    ASSERT_EQ(KalDriver_open(&p, &driver), 0);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->units, nullptr);
    EXPECT_EQ(driver->ipt, nullptr);
    EXPECT_EQ(driver->rpt, nullptr);
    EXPECT_NE(driver->writer, nullptr);
    EXPECT_STREQ(driver->name, "Driver");
    // With no loop bound to the session, the stream call below has nothing to run, yet still
    // returns 0.
    EXPECT_EQ(driver->sessions[KAL_DRIVER_SESSION_STREAM].loop, nullptr);

    EXPECT_EQ(KalDriver_init(driver), 0);
    // The flag follows init and deinit even though an inert driver has no units to bring up.
    EXPECT_EQ(driver->initialised, 1);
    EXPECT_EQ(KalDriver_inject(driver, 1), 0);
    EXPECT_EQ(KalDriver_raw(driver, 1), 0);
    EXPECT_EQ(KalDriver_stream(driver, 1), 0);
    EXPECT_EQ(KalDriver_pipeline(driver), 0);
    EXPECT_EQ(KalDriverDump_process(driver), 0);
    EXPECT_EQ(KalDriver_deinit(driver), 0);
    EXPECT_EQ(driver->initialised, 0);
    // Two separate proofs of idleness: no session thread was started and the simulator logged no
    // device call.
    EXPECT_EQ(fakes().tasks_opened, 0);
    EXPECT_TRUE(calls().empty());

    // Released (the writer and the object): the pointer is cleared, and the
    // leak checker of the sanitizer build finds nothing left.
    EXPECT_EQ(KalDriver_close(&driver), 0);
    EXPECT_EQ(driver, nullptr);
}

TEST_F(CamflowDriver, ModeOtherThanOneQueriesRecordsAndTouchesNoDevice) {
    user_input();
    // 0 and 2 are the neighbours of 1. 0xffffffff has its lowest bit set, so a driver testing that
    // bit instead of comparing with 1 would fail here.
    for (uint32_t mode : {0u, 2u, 0xffffffffu}) {
        SCOPED_TRACE(mode);
        clear_calls();
        open_driver(mode);
        EXPECT_EQ(driver->units, nullptr);
        // Unlike an inert driver, this one looks its records up at open; only the units are left
        // out.
        EXPECT_EQ(driver->ipt, ipt);
        EXPECT_EQ(driver->opt, opt);
        EXPECT_EQ(driver->rpt, rpt);
        EXPECT_EQ(driver->ss, ss);
        EXPECT_EQ(KalDriver_init(driver), 0);
        EXPECT_EQ(driver->initialised, 1);
        EXPECT_EQ(KalDriver_inject(driver, 1), 0);
        EXPECT_EQ(KalDriver_raw(driver, 1), 0);
        EXPECT_EQ(KalDriver_stream(driver, 1), 0);
        EXPECT_EQ(KalDriver_stream(driver, 0), 0);
        EXPECT_EQ(KalDriver_deinit(driver), 0);
        EXPECT_EQ(fakes().tasks_opened, 0);
        EXPECT_TRUE(calls().empty());
        EXPECT_EQ(KalDriver_close(&driver), 0);
        EXPECT_EQ(driver, nullptr);
    }
}

TEST_F(CamflowDriver, SecondInitDeinitsFirstAndDeinitTwiceWorksOnce) {
    user_input();
    opt->outputs[0].enable = 0;  // no display in this test
    open_driver();
    ASSERT_EQ(KalDriver_init(driver), 0);
    // The driver is still initialised here, so this init has to destroy the first device before it
    // creates its own.
    ASSERT_EQ(KalDriver_init(driver), 0);
    ASSERT_EQ(KalDriver_deinit(driver), 0);
    // The flag is already clear, so this call returns 0 and must not reach the device.
    ASSERT_EQ(KalDriver_deinit(driver), 0);
    // Keeps only creation and destruction, in log order, so the calls between them can change
    // without touching this test.
    std::vector<std::string> lifecycle;
    for (const auto& name : call_names()) {
        if (name == "OrxCamDeviceCreate" || name == "OrxCamDeviceDestroy") {
            lifecycle.push_back(name);
        }
    }
    // A first device left alive would show as two creations in a row, and a second deinit that did
    // work would add a third destruction.
    EXPECT_EQ(lifecycle, (std::vector<std::string>{"OrxCamDeviceCreate", "OrxCamDeviceDestroy",
                                                   "OrxCamDeviceCreate", "OrxCamDeviceDestroy"}));
    // The units object outlives deinit; only its device pointer is cleared.
    EXPECT_EQ(driver->units->device, nullptr);
}

TEST_F(CamflowDriver, MissingRptFailsOpenAfterTheUnitsAndCloseStillReleases) {
    fakes().refused_keys = {"RPT"};
    const KalDriverParams p = params();
    EXPECT_EQ(KalDriver_open(&p, &driver), KAL_STATUS_NOT_FOUND);
    // A failed open still hands the object over, so the caller has to close it.
    ASSERT_NE(driver, nullptr);
    EXPECT_NE(driver->units, nullptr);
    EXPECT_EQ(driver->ipt, ipt);
    EXPECT_EQ(driver->opt, opt);
    EXPECT_EQ(driver->rpt, nullptr);
    // Null although its own key was not refused: open stops at the first record it cannot find,
    // and this one comes after "RPT".
    EXPECT_EQ(driver->ss, nullptr);
    // Just one error, from the driver itself, because the units had already opened.
    EXPECT_EQ(trace_texts(3),
              (std::vector<std::string>{"kal_driver_c/source/kal_driver:109: KalDriver_open(): "
                                        "not found(3)\n"}));
    EXPECT_EQ(KalDriver_close(&driver), 0);
    EXPECT_EQ(driver, nullptr);
}

TEST_F(CamflowDriver, MissingUnitsRecordFailsOpenWithTheUnitsTrace) {
    fakes().refused_keys = {"MT"};
    const KalDriverParams p = params();
    EXPECT_EQ(KalDriver_open(&p, &driver), KAL_STATUS_NOT_FOUND);
    ASSERT_NE(driver, nullptr);
    // The units stay attached half filled: the record found before the refused key is set, the
    // refused one is null.
    ASSERT_NE(driver->units, nullptr);
    EXPECT_EQ(driver->units->ipt, ipt);
    EXPECT_EQ(driver->units->mt, nullptr);
    // Each layer reports the same status as it passes up, so the units' line comes before the
    // driver's.
    EXPECT_EQ(trace_texts(3),
              (std::vector<std::string>{
                  "kal_driver_c/source/kal_driver_units:104: KalDriverUnits_open(): not found(3)\n",
                  "kal_driver_c/source/kal_driver:96: KalDriver_open(): not found(3)\n"}));
    EXPECT_EQ(KalDriver_close(&driver), 0);
}

TEST_F(CamflowDriver, FailingUnitsInitLeavesDriverInitialisedForDeinit) {
    user_input();
    opt->outputs[0].enable = 0;
    open_driver();
    ::setenv("VELA_ISP_FAIL", "OrxCamDeviceConnectCamera=-103", 1);
    // The simulator is reset after the variable changes so that the new rule applies to the init
    // below.
    VelaIspSim_reset();
    EXPECT_EQ(KalDriver_init(driver), -103);
    // Stays set despite the error; with a clear flag the deinit below would return without tearing
    // anything down.
    EXPECT_EQ(driver->initialised, 1);
    EXPECT_EQ(trace_texts(3),
              (std::vector<std::string>{
                  "kal_driver_c/source/kal_driver_units:334: KalDriverUnits_init(): "
                  "device: call out of order(-103)\n",
                  "kal_driver_c/source/kal_driver:141: KalDriver_init(): device: call out of "
                  "order(-103)\n"}));
    ::unsetenv("VELA_ISP_FAIL");
    // Leaves only deinit's own calls in the log for the checks that follow.
    clear_calls();
    // The input path set up before the failure is torn down by deinit.
    EXPECT_EQ(KalDriver_deinit(driver), 0);
    const auto names = call_names();
    EXPECT_NE(std::find(names.begin(), names.end(), "OrxCamDeviceReleaseBufMgmt"), names.end());
    // The destruction has to come last, since the other teardown calls still need the device.
    EXPECT_EQ(names.back(), "OrxCamDeviceDestroy");
    EXPECT_EQ(ipt->inputs[0].active, 0);
}

// The lifecycle swept through sessions left running, failing deinits and
// close without deinit. After every step: the status, the initialised bit,
// the devices alive (created minus destroyed in the simulator's call log;
// each has its producer thread) and the session threads alive (started
// minus joined).
TEST_F(CamflowDriver, LifecycleSweepLeavesNoDeviceOrThreadBehind) {
    // RawOn goes through the driver and starts a session thread; RawPathOn switches the units
    // directly and starts none. The last three only change the simulator's failure rule.
    enum class Step {
        Init,
        StreamOn,
        RawOn,
        InjectOn,
        RawPathOn,
        Deinit,
        Close,
        FailDisconnect,
        FailConnect,
        Heal
    };
    constexpr int kClosed = -1;  // no driver left to look at
    // What must hold after the step. Devices and threads are totals, not changes: StreamOn gives 2
    // threads, and RawOn after it gives 3.
    struct Row {
        Step step;
        KalStatus status;
        int initialised;
        int devices;
        int threads;
    };
    struct Case {
        const char* name;
        std::vector<Row> rows;
    };
    // In the failed deinit case the raw thread is joined first (1 to 0), then the disconnect fails
    // with -105, so the device and the flag stay at 1. Once healed, the next deinit finishes the
    // job and both drop to 0.
    const Case cases[] = {
        {"sessions still on at deinit",
         {{Step::Init, 0, 1, 1, 0},
          {Step::StreamOn, 0, 1, 1, 2},
          {Step::RawOn, 0, 1, 1, 3},
          {Step::Deinit, 0, 0, 0, 0},
          {Step::Deinit, 0, 0, 0, 0},
          {Step::Close, 0, kClosed, 0, 0}}},
        {"only the inject session on at deinit",
         {{Step::Init, 0, 1, 1, 0},
          {Step::InjectOn, 0, 1, 1, 1},
          {Step::Deinit, 0, 0, 0, 0},
          {Step::Close, 0, kClosed, 0, 0}}},
        {"a failed deinit is done by the next",
         {{Step::Init, 0, 1, 1, 0},
          {Step::RawOn, 0, 1, 1, 1},
          {Step::FailDisconnect, 0, 1, 1, 1},
          {Step::Deinit, ORX_CAM_ERR_BUSY, 1, 1, 0},
          {Step::Heal, 0, 1, 1, 0},
          {Step::Deinit, 0, 0, 0, 0},
          {Step::Close, 0, kClosed, 0, 0}}},
        {"a raw path streaming without its session",
         {{Step::Init, 0, 1, 1, 0},
          {Step::RawPathOn, 0, 1, 1, 0},
          {Step::Deinit, 0, 0, 0, 0},
          {Step::Close, 0, kClosed, 0, 0}}},
        {"close without deinit",
         {{Step::Init, 0, 1, 1, 0},
          {Step::StreamOn, 0, 1, 1, 2},
          {Step::RawOn, 0, 1, 1, 3},
          {Step::InjectOn, 0, 1, 1, 4},
          {Step::Close, 0, kClosed, 0, 0}}},
        {"close after a failed init",
         {{Step::FailConnect, 0, 0, 0, 0},
          {Step::Init, ORX_CAM_ERR_STATE, 1, 1, 0},
          {Step::Heal, 0, 1, 1, 0},
          {Step::Close, 0, kClosed, 0, 0}}},
        {"init again while streaming restarts the device",
         {{Step::Init, 0, 1, 1, 0},
          {Step::StreamOn, 0, 1, 1, 2},
          {Step::Init, 0, 1, 1, 0},
          {Step::StreamOn, 0, 1, 1, 2},
          {Step::Close, 0, kClosed, 0, 0}}},
        {"close whose deinit fails keeps the driver",
         {{Step::Init, 0, 1, 1, 0},
          {Step::FailDisconnect, 0, 1, 1, 0},
          {Step::Close, ORX_CAM_ERR_BUSY, 1, 1, 0},
          {Step::Heal, 0, 1, 1, 0},
          {Step::Close, 0, kClosed, 0, 0}}},
    };
    // Sets the failure rule, or removes it for null. It returns 0 so that these steps fit the
    // status column. The reset must leave the call log alone, because live devices are counted
    // from it: FailDisconnect still expects 1.
    const auto fail = [](const char* rule) {
        if (rule == nullptr) {
            ::unsetenv("VELA_ISP_FAIL");
        } else {
            ::setenv("VELA_ISP_FAIL", rule, 1);
        }
        VelaIspSim_reset();
        return 0;
    };
    const auto run = [&](Step step) -> KalStatus {
        switch (step) {
            case Step::Init:
                return KalDriver_init(driver);
            case Step::StreamOn:
                return KalDriver_stream(driver, 1);
            case Step::RawOn:
                return KalDriver_raw(driver, 1);
            case Step::InjectOn:
                return KalDriver_inject(driver, 1);
            case Step::RawPathOn:
                // Bypasses the driver's session, so deinit has to stop a path that no session
                // thread accounts for.
                return KalDriverUnits_raw(driver->units, 1);
            case Step::Deinit:
                return KalDriver_deinit(driver);
            case Step::Close:
                return KalDriver_close(&driver);
            case Step::FailDisconnect:
                return fail("OrxCamDeviceDisconnectCamera=-105");
            case Step::FailConnect:
                return fail("OrxCamDeviceConnectCamera=-103");
            case Step::Heal:
                return fail(nullptr);
        }
        // Each step returns inside the switch; this only gives the lambda a value on every path.
        return KAL_STATUS_INVALID_ARGUMENT;
    };
    const auto live_devices = [&] {
        int live = 0;
        for (const auto& line : calls()) {
            // Matched by its start and end because the arguments between them are not fixed. The
            // ending leaves out failed creations: ") = -103" adds nothing.
            if (line.rfind("OrxCamDeviceCreate(", 0) == 0 && line.ends_with(") = 0")) {
                ++live;
            } else if (line == "OrxCamDeviceDestroy(dev) = 0") {
                --live;
            }
        }
        return live;
    };
    user_input();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The thread counters and the call log both start afresh, so every row's totals count from
        // zero within its own case.
        fakes().reset();
        clear_calls();
        open_driver();
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            const Row& row = c.rows[i];
            // The index tells repeated steps apart: one case has Init at both step 0 and step 2.
            SCOPED_TRACE("step " + std::to_string(i));
            EXPECT_EQ(run(row.step), row.status);
            if (row.initialised == kClosed) {
                EXPECT_EQ(driver, nullptr);
            } else {
                // Ends the test here on null, since the next check reads through the pointer.
                ASSERT_NE(driver, nullptr);
                EXPECT_EQ(driver->initialised, row.initialised);
            }
            EXPECT_EQ(live_devices(), row.devices);
            EXPECT_EQ(fakes().tasks_opened - fakes().tasks_closed, row.threads);
        }
        // Lifted before the cleanup, or a rule left by a case that stopped early would make the
        // deinit below fail too and carry over into the next case.
        fail(nullptr);
        if (driver != nullptr) {  // what a failing case left
            KalDriver_deinit(driver);
            KalDriver_close(&driver);
        }
    }
}

}  // namespace
}  // namespace camflow_test
