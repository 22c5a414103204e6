// Session switches and the common thread body. running, passes and loops are
// shared between the host's thread and the session's thread and are only
// touched atomically. A switch to the state a session is already in does
// nothing; a session that ended by itself (its loop returned 4) has its task
// closed by the next switch-off or start, so no thread is ever left unjoined.
// Each exported switch holds the driver's lock, so two host threads switching
// the same session cannot both start it or both close its task.
#include "sessions.h"

#include <sys/types.h>

#include <atomic>
#include <cstring>

#include "camflow.h"
#include "orx_cam_device.h"
#include "trace.h"

namespace camflow {
namespace {

// Turns the driver's worker loops on and off and keeps the device's path streaming in step with
// them. An exported switch goes through locked_switch to inject, raw or stream, which use start
// and stop to open and close the task whose thread runs sessionLoop. When the driver's mode is 1,
// raw and stream also switch their path on the device through the units functions, before the
// threads start and after they are joined. sessions_prepare has to fill the session records first,
// because start takes the loop function from them.
constexpr const char* kSource = "kal_driver_c/source/kal_driver";
constexpr const char* kUnitsSource = "kal_driver_c/source/kal_driver_units";

constexpr const char* kStartFormat = "%s %s: start\n";
// The first number counts the passes that returned 0, the second all passes begun. Both are
// printed with %zd, hence the ssize_t casts at the calls.
constexpr const char* kLoopFormat = "%s %s: loop %zd / %zd\n";
constexpr const char* kStopFormat = "%s %s: stop, loop %zd / %zd\n";

namespace line {
// Handed to trace beside the source name. They are fixed values, so moving code in this file does
// not change what a trace reports.
constexpr int kInjectStart = 212;
constexpr int kInjectStop = 217;
constexpr int kInject = 221;
constexpr int kRawStart = 238;
constexpr int kRawStop = 249;
constexpr int kRaw = 253;
constexpr int kStreamStart = 271;
constexpr int kStreamStop = 294;
constexpr int kStream = 298;
constexpr int kDump = 288;
constexpr int kGetStreaming = 320;
constexpr int kSetStreaming = 330;
}  // namespace line

// Bits of the device's path streaming mask, combined by OR: the stream path with the raw path
// gives 1 | 8 = 9, with the other raw path 1 | 16 = 17.
constexpr uint32_t kStreamBit = 1u << 0;
constexpr uint32_t kRawBit = 1u << 3;
constexpr uint32_t kRaw4Bit = 1u << 4;

struct SessionKind {
    int number;
    const char* name;
    KalDriverUnitsLoop loop;
};

// The number is the index into driver->sessions, so it must stay within that array.
constexpr SessionKind kSessions[] = {
    {KAL_DRIVER_SESSION_INJECT, "Inject session", KalDriverUnits_loopInject},
    {KAL_DRIVER_SESSION_RAW, "Raw session", KalDriverUnits_loopRaw},
    {KAL_DRIVER_SESSION_STATISTICS, "Statistics session", KalDriverUnits_loopStatistics},
    {KAL_DRIVER_SESSION_STREAM, "Stream session", KalDriverUnits_loopStream},
};

// Only the lowest bit counts: 1 and 3 mean on, 0 and 2 mean off.
bool flag(uint8_t byte) {
    return (byte & 1u) != 0;
}

// Without a report record the level is 2, which keeps sessionLoop silent: its start and stop lines
// need 1 or less, its line for each loop needs 0.
uint32_t report_level(const KalDriver* driver) {
    if (driver->rpt == nullptr) {
        return 2;
    }
    return std::atomic_ref<const uint32_t>(driver->rpt->level).load(std::memory_order_relaxed);
}

bool is_running(KalDriverSession& session) {
    return shared(session.running).load() != 0;
}

// Joins the thread of a session whose loop ended by itself.
KalStatus reap(KalDriverSession& session) {
    if (session.task != nullptr && !is_running(session)) {
        return KalCommonTask_close(&session.task);
    }
    return 0;
}

// The order matters. The old thread is joined first, since its last act is to clear running and
// that could otherwise end the new run. The counters, driver and running are set before the task
// opens because the new thread reads them at once; with running still 0 it would leave without a
// pass. If the open fails, running goes back to 0 so that a later switch-on is not taken for a
// repeat.
KalStatus start(KalDriver* driver, KalDriverSession& session) {
    if (session.loop == nullptr) {
        return 0;  // a driver that does not drive the ISP has nothing to run
    }
    if (const KalStatus status = reap(session)) {
        return status;
    }
    shared(session.passes).store(0);
    shared(session.loops).store(0);
    session.driver = driver;
    shared(session.running).store(1);
    const KalCommonTaskDescriptor descriptor{nullptr, sessionLoop, &session};
    const KalStatus status = KalCommonTask_open(&descriptor, &session.task);
    if (status != 0) {
        shared(session.running).store(0);
    }
    return status;
}

// Clears running before closing the task, because the close waits for a thread that leaves only
// when it sees 0. The flag is read between passes, so a pass under way is finished first.
KalStatus stop(KalDriverSession& session) {
    shared(session.running).store(0);
    if (session.task == nullptr) {
        return 0;
    }
    return KalCommonTask_close(&session.task);
}

// Whether a switch to `on` has work to do: switching on a session that is
// not running, or switching off one that runs or still has a thread to join
// (it ended by itself).
bool needs_switch(KalDriverSession& session, bool on) {
    // After a loop has ended by itself, running is 0 and task is still set, so both directions
    // have work: on joins and restarts, off only joins.
    return on ? !is_running(session) : (is_running(session) || session.task != nullptr);
}

// Reads the mask, changes one bit and writes it back, so the other paths keep their state: with 1
// set, raw on gives 9 and raw off gives 1 again. The two device calls are not one atomic step and
// no lock is taken here, so callers must not overlap; the driver's switches ensure that with their
// lock.
KalStatus switch_streaming(KalDriverUnits* units, uint32_t bit, bool on, const char* function) {
    uint32_t mask = 0;
    if (const KalStatus status =
            OrxCamDeviceGetPathStreaming(static_cast<OrxCamDeviceHandle>(units->device), &mask)) {
        return trace(kUnitsSource, line::kGetStreaming, function, status);
    }
    mask = on ? (mask | bit) : (mask & ~bit);
    if (const KalStatus status =
            OrxCamDeviceSetPathStreaming(static_cast<OrxCamDeviceHandle>(units->device), &mask)) {
        return trace(kUnitsSource, line::kSetStreaming, function, status);
    }
    // Remembered for deinit, which cannot disconnect a camera that streams.
    units->streaming =
        static_cast<uint8_t>(on ? (units->streaming | bit) : (units->streaming & ~bit));
    return 0;
}

// Traces one failure at two levels, the failing step first and then the switch that called it.
KalStatus twice(int inner_line, const char* inner, int outer_line, const char* outer,
                KalStatus status) {
    trace(kSource, inner_line, inner, status);
    return trace(kSource, outer_line, outer, status);
}

// The switches' work, with the driver's lock held by the caller.

KalStatus inject(KalDriver* driver, bool on) {
    constexpr const char* kFunction = "KalDriver_inject";
    KalDriverSession& session = driver->sessions[KAL_DRIVER_SESSION_INJECT];
    if (flag(driver->params.inert) || !needs_switch(session, on)) {
        return 0;
    }
    if (on) {
        if (const KalStatus status = start(driver, session)) {
            return twice(line::kInjectStart, "injectStart", line::kInject, kFunction, status);
        }
        return 0;
    }
    if (const KalStatus status = stop(session)) {
        return twice(line::kInjectStop, "injectStop", line::kInject, kFunction, status);
    }
    return 0;
}

KalStatus raw(KalDriver* driver, bool on) {
    constexpr const char* kFunction = "KalDriver_raw";
    KalDriverSession& session = driver->sessions[KAL_DRIVER_SESSION_RAW];
    if (flag(driver->params.inert) || !needs_switch(session, on)) {
        return 0;
    }
    const bool units = driver->params.mode == 1;
    if (on) {
        // The path streams before the thread that works on it starts; switching off goes the other
        // way round.
        KalStatus status = units ? KalDriverUnits_raw(driver->units, 1) : 0;
        if (status == 0) {
            status = start(driver, session);
        }
        if (status != 0) {
            return twice(line::kRawStart, "rawStart", line::kRaw, kFunction, status);
        }
        return 0;
    }
    KalStatus status = stop(session);
    if (status == 0 && units) {
        status = KalDriverUnits_raw(driver->units, 0);
    }
    if (status != 0) {
        return twice(line::kRawStop, "rawStop", line::kRaw, kFunction, status);
    }
    return 0;
}

KalStatus stream(KalDriver* driver, bool on) {
    constexpr const char* kFunction = "KalDriver_stream";
    KalDriverSession& statistics = driver->sessions[KAL_DRIVER_SESSION_STATISTICS];
    KalDriverSession& frames = driver->sessions[KAL_DRIVER_SESSION_STREAM];
    if (flag(driver->params.inert)) {
        return 0;
    }
    // Switching on looks at the frame session alone. Switching off also goes ahead when only the
    // statistics session still has a task, so that its thread is joined too.
    if (on ? is_running(frames) : !needs_switch(frames, false) && statistics.task == nullptr) {
        return 0;
    }
    const bool units = driver->params.mode == 1;
    if (on) {
        KalStatus status = units ? KalDriverUnits_stream(driver->units, 1) : 0;
        // A statistics session that still runs is kept: starting it again would reset its counters
        // and overwrite the handle of its live task.
        if (status == 0 && !is_running(statistics)) {
            status = start(driver, statistics);
        }
        if (status == 0) {
            status = start(driver, frames);
        }
        if (status != 0) {
            return twice(line::kStreamStart, "streamStart", line::kStream, kFunction, status);
        }
        if (!units) {
            return 0;  // no units object for the dump unit to work on
        }
        // Runs last, with both sessions started; a failure here is returned but leaves them
        // running.
        if (const KalStatus dump = KalDriverDump_process(driver)) {
            return trace(kSource, line::kDump, kFunction, dump);
        }
        return 0;
    }
    KalStatus status = 0;
    // Tests the task rather than running, so a thread whose loop ended by itself is joined as
    // well.
    if (statistics.task != nullptr) {
        status = stop(statistics);
    }
    if (status == 0 && frames.task != nullptr) {
        status = stop(frames);
    }
    if (status == 0 && units) {
        status = KalDriverUnits_stream(driver->units, 0);
    }
    if (status != 0) {
        return twice(line::kStreamStop, "streamStop", line::kStream, kFunction, status);
    }
    return 0;
}

// An exported switch: the driver's lock around the switch's work.
template <KalStatus (*Switch)(KalDriver*, bool)>
KalStatus locked_switch(KalDriver* driver, uint8_t on, int at, const char* function) {
    // Checked before locking, because the lock word lies in the driver.
    if (driver == nullptr) {
        return trace(kSource, at, function, KAL_STATUS_INVALID_ARGUMENT);
    }
    return guarded([&] {
        const DriverLock lock(driver);
        return Switch(driver, flag(on));
    });
}

}  // namespace

// Must not run while a session has a thread, since clearing the record loses its task handle. The
// cleared last byte keeps the name terminated, as strncpy copies at most one byte less than the
// field holds.
void sessions_prepare(KalDriver* driver) {
    for (const SessionKind& kind : kSessions) {
        KalDriverSession& session = driver->sessions[kind.number];
        std::memset(&session, 0, sizeof session);
        std::strncpy(session.name, kind.name, sizeof session.name - 1);
        session.loop = kind.loop;
    }
}

KalStatus sessions_switch_off(KalDriver* driver) {
    KalStatus first = 0;
    // Calls the inner functions, not the exported switches: those would wait forever for the lock
    // the caller already holds.
    for (auto* const off : {stream, raw, inject}) {
        const KalStatus status = off(driver, false);
        if (first == 0) {
            first = status;
        }
    }
    return first;
}

void sessions_stop_all(KalDriver* driver) {
    // Covers the entire array, including entries that sessions_prepare does not fill, so their
    // task must be null.
    for (KalDriverSession& session : driver->sessions) {
        stop(session);
    }
}

KalStatus sessionLoop(void* record) {
    // The record is the session that start passed in, so it must outlive the thread.
    auto& session = *static_cast<KalDriverSession*>(record);
    KalDriver* driver = session.driver;
    const uint32_t level = report_level(driver);
    if (level <= 1) {
        KalCommonTracer_print(KalCommonTracerHandle, kInfo, kStartFormat, driver->name,
                              session.name);
    }
    while (is_running(session)) {
        shared(session.passes).fetch_add(1);
        const KalStatus status = session.loop(driver->units);
        if (status == KAL_STATUS_END) {
            break;
        }
        // A status other than 0 and KAL_STATUS_END does not end the session; it counts as a pass
        // but not as a loop. After ten passes with one such failure the stop line shows 9 / 10.
        if (status == 0) {
            const uint64_t loops = shared(session.loops).fetch_add(1) + 1;
            if (report_level(driver) == 0) {
                KalCommonTracer_print(KalCommonTracerHandle, kDetail, kLoopFormat, driver->name,
                                      session.name, static_cast<ssize_t>(loops),
                                      static_cast<ssize_t>(shared(session.passes).load()));
            }
        }
    }
    if (report_level(driver) <= 1) {
        KalCommonTracer_print(KalCommonTracerHandle, kInfo, kStopFormat, driver->name, session.name,
                              static_cast<ssize_t>(shared(session.loops).load()),
                              static_cast<ssize_t>(shared(session.passes).load()));
    }
    // Needed when the loop ended by itself: running is still 1 then, and the next switch-on would
    // do nothing.
    shared(session.running).store(0);
    return 0;
}

DriverLock::DriverLock(KalDriver* driver) : word_(driver->lock) {
    // An exchange that returns 0 has taken the lock. A woken waiter tries again, as another thread
    // may have been faster. The lock is not recursive.
    while (word_.exchange(1, std::memory_order_acquire) != 0) {
        word_.wait(1, std::memory_order_relaxed);
    }
}

DriverLock::~DriverLock() {
    // The word is freed before the wake-up, or the woken thread would find 1 and sleep again.
    // Waking one is enough, since only one can take the lock.
    word_.store(0, std::memory_order_release);
    word_.notify_one();
}

}  // namespace camflow

using camflow::flag;

extern "C" {

KalStatus KalDriver_inject(KalDriver* driver, uint8_t on) {
    return camflow::locked_switch<camflow::inject>(driver, on, camflow::line::kInject,
                                                   "KalDriver_inject");
}

KalStatus KalDriver_raw(KalDriver* driver, uint8_t on) {
    return camflow::locked_switch<camflow::raw>(driver, on, camflow::line::kRaw, "KalDriver_raw");
}

KalStatus KalDriver_stream(KalDriver* driver, uint8_t on) {
    return camflow::locked_switch<camflow::stream>(driver, on, camflow::line::kStream,
                                                   "KalDriver_stream");
}

KalStatus KalDriverUnits_raw(KalDriverUnits* units, uint8_t on) {
    if (units == nullptr || units->ipt == nullptr) {
        return camflow::trace(camflow::kUnitsSource, camflow::line::kGetStreaming,
                              "KalDriverUnits_raw", KAL_STATUS_INVALID_ARGUMENT);
    }
    return camflow::guarded([&] {
        // The bit is chosen anew at each call, so rawPath4 must not change between on and off, or
        // off would clear the other path's bit.
        const uint32_t bit = flag(units->ipt->rawPath4) ? camflow::kRaw4Bit : camflow::kRawBit;
        return camflow::switch_streaming(units, bit, flag(on), "KalDriverUnits_raw");
    });
}

// The bit is fixed here, so unlike KalDriverUnits_raw this does not need units->ipt.
KalStatus KalDriverUnits_stream(KalDriverUnits* units, uint8_t on) {
    if (units == nullptr) {
        return camflow::trace(camflow::kUnitsSource, camflow::line::kGetStreaming,
                              "KalDriverUnits_stream", KAL_STATUS_INVALID_ARGUMENT);
    }
    return camflow::guarded([&] {
        return camflow::switch_streaming(units, camflow::kStreamBit, flag(on),
                                         "KalDriverUnits_stream");
    });
}

}  // extern "C"
