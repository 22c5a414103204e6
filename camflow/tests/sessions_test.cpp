// Session switches, their threads and counters, the report levels of the
// session messages, the path streaming the switches change, and the dump
// unit that switching the stream on runs last.
#include <chrono>
#include <thread>

#include "harness.h"

namespace camflow_test {
namespace {

using namespace std::chrono_literals;

// Each test starts with an initialised driver on injected input and with empty logs, so what it
// reads was caused by its own switches. A test that needs the sensor has to close this driver and
// open another.
class CamflowSessions : public Harness {
  protected:
    void SetUp() override {
        Harness::SetUp();
        user_input();
        open_driver();
        ASSERT_EQ(KalDriver_init(driver), 0);
        clear_calls();
        clear_traces();
    }

    // The session's thread changes these fields while the test polls them, so they are read
    // through atomic_ref. A plain read would be a data race.
    static bool running(KalDriverSession& s) { return std::atomic_ref<uint8_t>(s.running).load(); }
    // Counts every call of the loop function, whereas loops counts those that returned 0.
    static uint64_t passes(KalDriverSession& s) {
        return std::atomic_ref<uint64_t>(s.passes).load();
    }
    static uint64_t loops(KalDriverSession& s) { return std::atomic_ref<uint64_t>(s.loops).load(); }

    // Waits 500 times 10 ms, about 5 s, and then returns whether or not the session has stopped.
    // The caller has to check the flag or the counters itself.
    static void wait_until_stopped(KalDriverSession& s) {
        for (int i = 0; i < 500 && running(s); ++i) {
            std::this_thread::sleep_for(10ms);
        }
    }
};

// A loop function that succeeds twice, fails once, then ends its session.
std::atomic<int> g_calls{0};
KalStatus two_then_end(KalDriverUnits*) {
    // Counting comes first, so n is 1 on the first call: 1 and 2 succeed, 3 times out, 4 and later
    // end the session. A test sets g_calls to 0 before a start, or the session would end on its
    // first pass.
    const int n = ++g_calls;
    if (n <= 2) {
        return 0;
    }
    return n == 3 ? KAL_STATUS_TIMEOUT : KAL_STATUS_END;
}

TEST_F(CamflowSessions, RecordsAreSetUpAtOpen) {
    // The session number is the index into driver->sessions.
    struct Row {
        int number;
        const char* name;
        KalDriverUnitsLoop loop;
    };
    for (const Row& r : {Row{1, "Inject session", KalDriverUnits_loopInject},
                         Row{3, "Raw session", KalDriverUnits_loopRaw},
                         Row{4, "Statistics session", KalDriverUnits_loopStatistics},
                         Row{5, "Stream session", KalDriverUnits_loopStream}}) {
        EXPECT_STREQ(driver->sessions[r.number].name, r.name);
        EXPECT_EQ(driver->sessions[r.number].loop, r.loop);
    }
    // Slots 0 and 2 have no loop function, so code that walks the array must expect null here.
    EXPECT_EQ(driver->sessions[0].loop, nullptr);
    EXPECT_EQ(driver->sessions[2].loop, nullptr);
    // Channels are numbered like the sessions: 1 for inject, 3 for raw, 5 for stream.
    EXPECT_STREQ(driver->units->channels[1].name, "Inject channel");
    EXPECT_EQ(driver->units->channels[1].metaQueue, injectMetaQueue);
    EXPECT_EQ(driver->units->channels[3].queue, rawQueue);
    EXPECT_STREQ(driver->units->channels[5].name, "Stream channel");
    EXPECT_STREQ(driver->units->name, "Units");
}

TEST_F(CamflowSessions, SwitchingOnTwiceStartsOneThreadAndOffTwiceClosesOnce) {
    // Level 1 lets the start and stop messages through and holds back the message of each single
    // loop, which would make the count below depend on timing.
    rpt->level = 1;
    KalDriverSession& raw = driver->sessions[KAL_DRIVER_SESSION_RAW];
    EXPECT_EQ(KalDriver_raw(driver, 1), 0);
    // Switching on a running session succeeds without opening a second task.
    EXPECT_EQ(KalDriver_raw(driver, 1), 0);
    EXPECT_TRUE(running(raw));
    EXPECT_EQ(raw.driver, driver);
    EXPECT_EQ(fakes().tasks_opened, 1);
    EXPECT_EQ(KalDriver_raw(driver, 0), 0);
    // The first switch-off joined the thread and left the task null, so this one has nothing to
    // close and still returns 0.
    EXPECT_EQ(KalDriver_raw(driver, 0), 0);
    EXPECT_EQ(fakes().tasks_closed, 1);
    EXPECT_FALSE(running(raw));
    EXPECT_EQ(raw.task, nullptr);
    const auto info = trace_texts(1);
    ASSERT_EQ(info.size(), 2u);
    EXPECT_EQ(info[0], "Driver Raw session: start\n");
    // Finding the text at position 0 is a prefix test. The number behind the slash is the count of
    // passes, which depends on how long the thread ran, so it is left out.
    EXPECT_EQ(info[1].rfind("Driver Raw session: stop, loop 0 / ", 0), 0u) << info[1];
    // Raw frames of path 3: bit 3 of the streaming mask on, then off.
    const auto lines = calls();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "OrxCamDeviceGetPathStreaming(dev, out) = 0");
    // "4:08" is a four-byte mask with its trailing zero bytes left out: 08 is 1 << 3. The mask is
    // read before it is written.
    EXPECT_EQ(lines[1], "OrxCamDeviceSetPathStreaming(dev, 4:08) = 0");
    // The session's thread may log calls of its own in between, so the switch-off is looked up
    // from the end. Its "4:" is a mask of zero.
    EXPECT_EQ(lines[lines.size() - 2], "OrxCamDeviceGetPathStreaming(dev, out) = 0");
    EXPECT_EQ(lines.back(), "OrxCamDeviceSetPathStreaming(dev, 4:) = 0");
}

TEST_F(CamflowSessions, RawFromPath4SwitchesBit4) {
    ipt->rawPath4 = 1;
    // Calls the unit function directly, so no session thread is started and the second call is
    // sure to be the mask being set: 1 << 4 is 0x10.
    KalDriverUnits_raw(driver->units, 1);
    EXPECT_EQ(calls().at(1).rfind("OrxCamDeviceSetPathStreaming(dev, 4:10) = ", 0), 0u);
}

TEST_F(CamflowSessions, LoopStatusFourEndsTheSessionAndCountersTellPassesFromLoops) {
    // What one report level lets through: info holds the traces of level 1, detail those of level
    // 0.
    struct Case {
        uint32_t level;
        std::vector<std::string> info;
        std::vector<std::string> detail;
    };
    // A message appears when its own level is at least the report level. The loop messages give
    // loops / passes, hence 1 / 1 and 2 / 2. The stop message gives 2 / 4, because the timed-out
    // pass and the ending pass count as passes but not as loops.
    const Case cases[] = {
        {0,
         {"Driver Inject session: start\n", "Driver Inject session: stop, loop 2 / 4\n"},
         {"Driver Inject session: loop 1 / 1\n", "Driver Inject session: loop 2 / 2\n"}},
        {1, {"Driver Inject session: start\n", "Driver Inject session: stop, loop 2 / 4\n"}, {}},
        {2, {}, {}},
        {7, {}, {}},
    };
    KalDriverSession& inject = driver->sessions[KAL_DRIVER_SESSION_INJECT];
    // Replaced while the session is off, so no thread is reading the pointer.
    inject.loop = two_then_end;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        rpt->level = c.level;
        g_calls = 0;
        clear_traces();
        // The count runs on over the cases, so each case compares with its own starting value.
        const int closed = fakes().tasks_closed;
        // A start sets both counters back: without that, the second case would find 8 passes
        // instead of 4.
        ASSERT_EQ(KalDriver_inject(driver, 1), 0);
        wait_until_stopped(inject);
        EXPECT_FALSE(running(inject));
        EXPECT_EQ(passes(inject), 4u);
        EXPECT_EQ(loops(inject), 2u);
        EXPECT_EQ(trace_texts(1), c.info);
        EXPECT_EQ(trace_texts(0), c.detail);
        // The switch-off after the session ended by itself joins its thread once.
        EXPECT_EQ(KalDriver_inject(driver, 0), 0);
        // The task was closed by the first switch-off, so the count below rises by one and not by
        // two.
        EXPECT_EQ(KalDriver_inject(driver, 0), 0);
        EXPECT_EQ(fakes().tasks_closed, closed + 1);
        EXPECT_EQ(inject.task, nullptr);
        EXPECT_EQ(passes(inject), 4u);  // counters keep their values until the next start
    }
}

TEST_F(CamflowSessions, SessionThatEndedByItselfCanBeStartedAgain) {
    KalDriverSession& inject = driver->sessions[KAL_DRIVER_SESSION_INJECT];
    inject.loop = two_then_end;
    g_calls = 0;
    ASSERT_EQ(KalDriver_inject(driver, 1), 0);
    wait_until_stopped(inject);
    // Without this reset n would go on at 5 and the second run would end after one pass, not four.
    g_calls = 0;
    ASSERT_EQ(KalDriver_inject(driver, 1), 0);  // joins the old thread, starts a new one
    wait_until_stopped(inject);
    EXPECT_EQ(fakes().tasks_opened, 2);
    // Only the first run's task is closed at this point. The second has ended but stays unjoined
    // until a later switch or the closing of the driver.
    EXPECT_EQ(fakes().tasks_closed, 1);
    EXPECT_EQ(passes(inject), 4u);
}

TEST_F(CamflowSessions, InjectSessionOfASensorInputEndsByItself) {
    // The kind of input is set before the driver is opened, so the driver that SetUp made has to
    // go first.
    KalDriver_deinit(driver);
    KalDriver_close(&driver);
    sensor_input();
    open_driver();
    ASSERT_EQ(KalDriver_init(driver), 0);
    KalDriverSession& inject = driver->sessions[KAL_DRIVER_SESSION_INJECT];
    ASSERT_EQ(KalDriver_inject(driver, 1), 0);
    wait_until_stopped(inject);
    EXPECT_FALSE(running(inject));
    // With a sensor there is nothing to inject: the loop function ends the session on its first
    // call. This is a normal end, so no error is traced below.
    EXPECT_EQ(passes(inject), 1u);
    EXPECT_EQ(KalDriver_inject(driver, 0), 0);
    EXPECT_TRUE(trace_texts(3).empty());
}

TEST_F(CamflowSessions, StreamSwitchStartsTwoSessionsThenRunsTheDumpList) {
    KalDatabaseRegister entries[2] = {};
    std::strcpy(entries[0].address, "0x0000");
    // An entry with read set gets its value text filled in from the device. One with read left at
    // 0 writes its value to the device.
    entries[0].read = 1;
    std::strcpy(entries[1].address, "0x10");
    // Both texts are parsed as hexadecimal: the call log shows address 0x10 as 16 and 0xBEEF as
    // 48879.
    std::strcpy(entries[1].value, "0xBEEF");
    dump->entries = entries;
    dump->count = 2;
    ASSERT_EQ(KalDriver_stream(driver, 1), 0);
    EXPECT_TRUE(running(driver->sessions[KAL_DRIVER_SESSION_STATISTICS]));
    EXPECT_TRUE(running(driver->sessions[KAL_DRIVER_SESSION_STREAM]));
    // One switch opens two tasks, statistics and stream, and the switch-off closes both.
    EXPECT_EQ(fakes().tasks_opened, 2);
    EXPECT_STREQ(entries[0].value, "0x2A1F0300");
    ASSERT_EQ(KalDriver_stream(driver, 0), 0);
    EXPECT_EQ(fakes().tasks_closed, 2);
    std::vector<std::string> device;
    // The two session threads log calls of their own at times that vary. Keeping the streaming and
    // register calls leaves a list with a fixed order.
    for (const auto& line : calls()) {
        if (line.find("PathStreaming") != std::string::npos ||
            line.find("Register") != std::string::npos) {
            device.push_back(line);
        }
    }
    // Streaming goes on first (bit 0 of the mask), then the dump entries run in list order. The
    // switch-off clears the mask and does not run the dump again.
    EXPECT_EQ(device, (std::vector<std::string>{"OrxCamDeviceGetPathStreaming(dev, out) = 0",
                                                "OrxCamDeviceSetPathStreaming(dev, 4:01) = 0",
                                                "OrxCamDeviceReadRegister(dev, 0, out) = 0",
                                                "OrxCamDeviceWriteRegister(dev, 16, 48879) = 0",
                                                "OrxCamDeviceGetPathStreaming(dev, out) = 0",
                                                "OrxCamDeviceSetPathStreaming(dev, 4:) = 0"}));
    // The entries live on this test's stack, so the record must let go of them before the test
    // returns.
    dump->entries = nullptr;
    dump->count = 0;
}

TEST_F(CamflowSessions, FailingDumpEntryIsTheStreamSwitchStatusAndSessionsRunOn) {
    KalDatabaseRegister entries[3] = {};
    for (auto& e : entries) {
        e.read = 1;
    }
    std::strcpy(entries[0].address, "0x4");
    std::strcpy(entries[1].address, "0x3");  // not 4-byte aligned: refused
    std::strcpy(entries[2].address, "0x8");
    dump->entries = entries;
    dump->count = 3;
    const KalStatus status = KalDriver_stream(driver, 1);
    // The dump runs last in the switch, so its status is returned although the sessions have
    // already started. A failing status does not mean that the stream is off.
    EXPECT_EQ(status, ORX_CAM_ERR_ARGUMENT);
    EXPECT_TRUE(running(driver->sessions[KAL_DRIVER_SESSION_STREAM]));
    // Entry 0 was read before the failure. Entry 2 still has its empty text, because the list
    // stops at the first entry that fails.
    EXPECT_STREQ(entries[0].value, "0x0");
    EXPECT_STREQ(entries[2].value, "");
    // The same status is traced once at each level on its way up: register, dump, then the switch.
    EXPECT_EQ(trace_texts(3),
              (std::vector<std::string>{
                  "kal_driver_c/source/units/driver_units_register:41: "
                  "KalDriverUnits_register_process2(): device: invalid argument(-102)\n",
                  "kal_driver_c/source/units/driver_units_dump:37: KalDriverUnits_dump_process(): "
                  "device: invalid argument(-102)\n",
                  "kal_driver_c/source/kal_driver:288: KalDriver_stream(): device: invalid "
                  "argument(-102)\n"}));
    // The sessions survived the failed switch, so they have to be switched off as after a
    // successful one.
    EXPECT_EQ(KalDriver_stream(driver, 0), 0);
    dump->entries = nullptr;
    dump->count = 0;
}

TEST_F(CamflowSessions, FailingStreamingSwitchIsTracedUnderTheStepThenTheSwitch) {
    ::setenv("VELA_ISP_FAIL", "OrxCamDeviceSetPathStreaming=-103", 1);
    // The reset follows the setenv so that the simulator takes up the fault rule before the switch
    // is made.
    VelaIspSim_reset();
    EXPECT_EQ(KalDriver_raw(driver, 1), -103);
    ::unsetenv("VELA_ISP_FAIL");
    // The streaming step decides: when it fails, the switch leaves no session running.
    EXPECT_FALSE(running(driver->sessions[KAL_DRIVER_SESSION_RAW]));
    // Innermost first: the unit that made the call, the start step, then the public switch, all
    // with the same -103.
    EXPECT_EQ(
        trace_texts(3),
        (std::vector<std::string>{
            "kal_driver_c/source/kal_driver_units:330: KalDriverUnits_raw(): device: call out of "
            "order(-103)\n",
            "kal_driver_c/source/kal_driver:238: rawStart(): device: call out of order(-103)\n",
            "kal_driver_c/source/kal_driver:253: KalDriver_raw(): device: call out of "
            "order(-103)\n"}));
}

TEST_F(CamflowSessions, CloseSwitchesOffSessionsStillRunningAndDeinitialises) {
    ASSERT_EQ(KalDriver_raw(driver, 1), 0);
    ASSERT_EQ(KalDriver_inject(driver, 1), 0);
    // Called with both sessions on and without a deinit before it: close has to do both itself.
    EXPECT_EQ(KalDriver_close(&driver), 0);
    EXPECT_EQ(driver, nullptr);
    EXPECT_EQ(fakes().tasks_closed, 2);
    // The raw path's streaming goes off before the device comes down.
    std::vector<std::string> device;
    for (const auto& line : calls()) {
        if (line.find("PathStreaming") != std::string::npos ||
            line.find("Disconnect") != std::string::npos ||
            line.find("Destroy(") != std::string::npos) {
            device.push_back(line);
        }
    }
    // The one pair of streaming switches belongs to the raw session, since the inject session
    // changes no path. The zero mask has to come before the disconnect.
    EXPECT_EQ(device, (std::vector<std::string>{"OrxCamDeviceGetPathStreaming(dev, out) = 0",
                                                "OrxCamDeviceSetPathStreaming(dev, 4:08) = 0",
                                                "OrxCamDeviceGetPathStreaming(dev, out) = 0",
                                                "OrxCamDeviceSetPathStreaming(dev, 4:) = 0",
                                                "OrxCamDeviceDisconnectCamera(dev) = 0",
                                                "OrxCamDeviceDestroy(dev) = 0"}));
}

// Two host threads switching the same sessions on and off at once take turns
// on the driver's lock: every start is matched by one join, and no task is
// closed twice (run under ASan and ThreadSanitizer in those builds).
TEST_F(CamflowSessions, TwoHostThreadsSwitchingTheSameSessionsTakeTurns) {
    // A raw pass without frames waits 1 ms instead of 100 on the new device.
    ::setenv("VELA_ISP_DQ_TIMEOUT_MS", "1", 1);
    // A second init gives the driver a new device, which takes the shorter wait. The one from
    // SetUp was made before the variable was set.
    ASSERT_EQ(KalDriver_init(driver), 0);
    // Both threads run the same switches, so either may find a session already in the state it
    // asks for. That must return 0 as well.
    const auto host = [this] {
        for (int i = 0; i < 100; ++i) {
            EXPECT_EQ(KalDriver_raw(driver, 1), 0);
            EXPECT_EQ(KalDriver_inject(driver, 1), 0);
            if (i % 25 == 0) {  // a stream switch-off waits out a 300 ms pass
                // This happens at i = 0, 25, 50 and 75, which switches on, off, on and off. Each
                // thread's last stream switch is therefore an off.
                EXPECT_EQ(KalDriver_stream(driver, (i / 25) % 2 == 0 ? 1 : 0), 0);
            }
            EXPECT_EQ(KalDriver_raw(driver, 0), 0);
            EXPECT_EQ(KalDriver_inject(driver, 0), 0);
        }
    };
    std::thread first(host);
    std::thread second(host);
    first.join();
    second.join();
    ASSERT_EQ(KalDriver_stream(driver, 0), 0);
    // How many tasks are opened depends on how the threads interleave, so just the balance can be
    // checked.
    EXPECT_EQ(fakes().tasks_opened, fakes().tasks_closed);
    for (int s : {1, 3, 4, 5}) {
        EXPECT_FALSE(running(driver->sessions[s]));
        EXPECT_EQ(driver->sessions[s].task, nullptr);
    }
}

// A host thread switching sessions while another deinitialises and
// initialises the driver: the lock keeps deinit from tearing the device down
// under a switch half done, and deinit takes the sessions down with it.
TEST_F(CamflowSessions, SwitchesRacingDeinitAndInitLeaveNothingBehind) {
    std::atomic<bool> done{false};
    std::thread switcher([&] {
        // The statuses are ignored in this loop, because a switch may well meet a driver without a
        // device.
        while (!done.load()) {
            KalDriver_raw(driver, 1);  // fails while no device is up
            // This loop has no switch-off for the inject session, so it is up to deinit to stop
            // and join it.
            KalDriver_inject(driver, 1);
            KalDriver_raw(driver, 0);
        }
    });
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(KalDriver_deinit(driver), 0);
        EXPECT_EQ(KalDriver_init(driver), 0);
    }
    done.store(true);
    switcher.join();
    // The switcher may have stopped with a session still on. This last deinit runs with no other
    // thread about, so the counts after it are final.
    EXPECT_EQ(KalDriver_deinit(driver), 0);
    EXPECT_EQ(fakes().tasks_opened, fakes().tasks_closed);
    // The 20 devices since SetUp's init, and that one, all destroyed.
    const auto names = call_names();
    // SetUp cleared the log after its own init, so its device is missing from the creations but
    // counted among the destructions: 20 against 21.
    EXPECT_EQ(std::count(names.begin(), names.end(), "OrxCamDeviceCreate"), 20);
    const auto lines = calls();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "OrxCamDeviceDestroy(dev) = 0"), 21);
}

// Sessions running on the simulated sensor while the host switches them on
// and off from its own thread (run under ThreadSanitizer in the tsan build).
TEST_F(CamflowSessions, SessionsRunWhileTheHostSwitchesThem) {
    KalDriver_deinit(driver);
    KalDriver_close(&driver);
    ::setenv("VELA_ISP_FPS", "200", 1);
    sensor_input();
    open_driver();
    ASSERT_EQ(KalDriver_init(driver), 0);
    rpt->level = 0;
    for (int round = 0; round < 8; ++round) {
        ASSERT_EQ(KalDriver_raw(driver, 1), 0);
        ASSERT_EQ(KalDriver_stream(driver, 1), 0);
        ASSERT_EQ(KalDriver_inject(driver, 1), 0);
        // 20, 30 or 40 ms by turns, so that the switch-offs meet the sessions at different points
        // of a pass.
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + 10 * (round % 3)));
        // The host returns what it was given, as a host does.
        for (KalCommonBufferQueue* q : {rawQueue, statisticsQueue, streamQueue}) {
            KalCommonBuffer* b = nullptr;
            // A wait of 0 takes what is ready and stops when the queue is empty. Giving each
            // buffer back keeps the sessions supplied with free ones.
            while (KalCommonBufferQueue_outputPop(q, &b, 0) == 0) {
                KalCommonBufferQueue_inputPush(q, &b);
            }
        }
        // The session threads read the level while it changes, so it is stored atomically. Over
        // the rounds it takes the values 0, 1 and 2.
        std::atomic_ref<uint32_t>(rpt->level).store(static_cast<uint32_t>(round % 3));
        // Even rounds switch off here and once more below; odd rounds switch on a stream that is
        // already on. Both repeats must return 0.
        ASSERT_EQ(KalDriver_stream(driver, round % 2 == 0 ? 0 : 1), 0);
        ASSERT_EQ(KalDriver_raw(driver, 0), 0);
        ASSERT_EQ(KalDriver_inject(driver, 0), 0);
        ASSERT_EQ(KalDriver_stream(driver, 0), 0);
        for (int s : {1, 3, 4, 5}) {
            // With the sessions off and their threads joined, the counters are at rest. A loop is
            // a pass that returned 0, so there can't be more loops than passes.
            EXPECT_LE(loops(driver->sessions[s]), passes(driver->sessions[s]));
        }
    }
    // A start clears the counters, so this speaks for the last round alone.
    EXPECT_GT(passes(driver->sessions[KAL_DRIVER_SESSION_RAW]), 0u);
    EXPECT_EQ(fakes().tasks_opened, fakes().tasks_closed);
}

}  // namespace
}  // namespace camflow_test
