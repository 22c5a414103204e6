// Session switches and the common thread body. running, passes and loops are
// shared between the host's thread and the session's thread and are only
// touched atomically. A switch to the state a session is already in does
// nothing; a session that ended by itself (its loop returned 4) has its task
// closed by the next switch-off or start, so no thread is ever left unjoined.
#include "sessions.h"

#include <sys/types.h>

#include <atomic>
#include <cstring>

#include "camflow.h"
#include "orx_cam_device.h"
#include "trace.h"

namespace camflow {
namespace {

constexpr const char* kSource = "kal_driver_c/source/kal_driver";
constexpr const char* kUnitsSource = "kal_driver_c/source/kal_driver_units";

constexpr const char* kStartFormat = "%s %s: start\n";
constexpr const char* kLoopFormat = "%s %s: loop %zd / %zd\n";
constexpr const char* kStopFormat = "%s %s: stop, loop %zd / %zd\n";

namespace line {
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

constexpr uint32_t kStreamBit = 1u << 0;
constexpr uint32_t kRawBit = 1u << 3;
constexpr uint32_t kRaw4Bit = 1u << 4;

struct SessionKind {
    int number;
    const char* name;
    KalDriverUnitsLoop loop;
};

constexpr SessionKind kSessions[] = {
    {KAL_DRIVER_SESSION_INJECT, "Inject session", KalDriverUnits_loopInject},
    {KAL_DRIVER_SESSION_RAW, "Raw session", KalDriverUnits_loopRaw},
    {KAL_DRIVER_SESSION_STATISTICS, "Statistics session", KalDriverUnits_loopStatistics},
    {KAL_DRIVER_SESSION_STREAM, "Stream session", KalDriverUnits_loopStream},
};

bool flag(uint8_t byte) {
    return (byte & 1u) != 0;
}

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
    return on ? !is_running(session) : (is_running(session) || session.task != nullptr);
}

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
    return 0;
}

KalStatus twice(int inner_line, const char* inner, int outer_line, const char* outer,
                KalStatus status) {
    trace(kSource, inner_line, inner, status);
    return trace(kSource, outer_line, outer, status);
}

}  // namespace

void sessions_prepare(KalDriver* driver) {
    for (const SessionKind& kind : kSessions) {
        KalDriverSession& session = driver->sessions[kind.number];
        std::memset(&session, 0, sizeof session);
        std::strncpy(session.name, kind.name, sizeof session.name - 1);
        session.loop = kind.loop;
    }
}

void sessions_stop_all(KalDriver* driver) {
    for (KalDriverSession& session : driver->sessions) {
        stop(session);
    }
}

KalStatus sessionLoop(void* record) {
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
    shared(session.running).store(0);
    return 0;
}

}  // namespace camflow

using camflow::flag;

extern "C" {

KalStatus KalDriver_inject(KalDriver* driver, uint8_t on) {
    constexpr const char* kFunction = "KalDriver_inject";
    if (driver == nullptr) {
        return camflow::trace(camflow::kSource, camflow::line::kInject, kFunction,
                              KAL_STATUS_INVALID_ARGUMENT);
    }
    return camflow::guarded([&]() -> KalStatus {
        KalDriverSession& session = driver->sessions[KAL_DRIVER_SESSION_INJECT];
        if (flag(driver->params.inert) || !camflow::needs_switch(session, flag(on))) {
            return 0;
        }
        if (flag(on)) {
            if (const KalStatus status = camflow::start(driver, session)) {
                return camflow::twice(camflow::line::kInjectStart, "injectStart",
                                      camflow::line::kInject, kFunction, status);
            }
            return 0;
        }
        if (const KalStatus status = camflow::stop(session)) {
            return camflow::twice(camflow::line::kInjectStop, "injectStop", camflow::line::kInject,
                                  kFunction, status);
        }
        return 0;
    });
}

KalStatus KalDriver_raw(KalDriver* driver, uint8_t on) {
    constexpr const char* kFunction = "KalDriver_raw";
    if (driver == nullptr) {
        return camflow::trace(camflow::kSource, camflow::line::kRaw, kFunction,
                              KAL_STATUS_INVALID_ARGUMENT);
    }
    return camflow::guarded([&]() -> KalStatus {
        KalDriverSession& session = driver->sessions[KAL_DRIVER_SESSION_RAW];
        if (flag(driver->params.inert) || !camflow::needs_switch(session, flag(on))) {
            return 0;
        }
        const bool units = driver->params.mode == 1;
        if (flag(on)) {
            KalStatus status = units ? KalDriverUnits_raw(driver->units, 1) : 0;
            if (status == 0) {
                status = camflow::start(driver, session);
            }
            if (status != 0) {
                return camflow::twice(camflow::line::kRawStart, "rawStart", camflow::line::kRaw,
                                      kFunction, status);
            }
            return 0;
        }
        KalStatus status = camflow::stop(session);
        if (status == 0 && units) {
            status = KalDriverUnits_raw(driver->units, 0);
        }
        if (status != 0) {
            return camflow::twice(camflow::line::kRawStop, "rawStop", camflow::line::kRaw,
                                  kFunction, status);
        }
        return 0;
    });
}

KalStatus KalDriver_stream(KalDriver* driver, uint8_t on) {
    constexpr const char* kFunction = "KalDriver_stream";
    if (driver == nullptr) {
        return camflow::trace(camflow::kSource, camflow::line::kStream, kFunction,
                              KAL_STATUS_INVALID_ARGUMENT);
    }
    return camflow::guarded([&]() -> KalStatus {
        KalDriverSession& statistics = driver->sessions[KAL_DRIVER_SESSION_STATISTICS];
        KalDriverSession& stream = driver->sessions[KAL_DRIVER_SESSION_STREAM];
        if (flag(driver->params.inert)) {
            return 0;
        }
        if (flag(on) ? camflow::is_running(stream)
                     : !camflow::needs_switch(stream, false) && statistics.task == nullptr) {
            return 0;
        }
        const bool units = driver->params.mode == 1;
        if (flag(on)) {
            KalStatus status = units ? KalDriverUnits_stream(driver->units, 1) : 0;
            if (status == 0 && !camflow::is_running(statistics)) {
                status = camflow::start(driver, statistics);
            }
            if (status == 0) {
                status = camflow::start(driver, stream);
            }
            if (status != 0) {
                return camflow::twice(camflow::line::kStreamStart, "streamStart",
                                      camflow::line::kStream, kFunction, status);
            }
            if (!units) {
                return 0;  // no units object for the dump unit to work on
            }
            if (const KalStatus dump = KalDriverDump_process(driver)) {
                return camflow::trace(camflow::kSource, camflow::line::kDump, kFunction, dump);
            }
            return 0;
        }
        KalStatus status = 0;
        if (statistics.task != nullptr) {
            status = camflow::stop(statistics);
        }
        if (status == 0 && stream.task != nullptr) {
            status = camflow::stop(stream);
        }
        if (status == 0 && units) {
            status = KalDriverUnits_stream(driver->units, 0);
        }
        if (status != 0) {
            return camflow::twice(camflow::line::kStreamStop, "streamStop", camflow::line::kStream,
                                  kFunction, status);
        }
        return 0;
    });
}

KalStatus KalDriverUnits_raw(KalDriverUnits* units, uint8_t on) {
    if (units == nullptr || units->ipt == nullptr) {
        return camflow::trace(camflow::kUnitsSource, camflow::line::kGetStreaming,
                              "KalDriverUnits_raw", KAL_STATUS_INVALID_ARGUMENT);
    }
    return camflow::guarded([&] {
        const uint32_t bit = flag(units->ipt->rawPath4) ? camflow::kRaw4Bit : camflow::kRawBit;
        return camflow::switch_streaming(units, bit, flag(on), "KalDriverUnits_raw");
    });
}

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
