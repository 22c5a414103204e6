// The driver object: the one handle a host holds. It copies the host's open
// parameters, opens the JSON writer, owns the units object (which does the
// device work) and the four session records, and looks up the records it
// reads itself. Init, deinit and close hold the driver's lock like the
// session switches. Deinit switches running sessions off before the device
// goes and leaves the driver initialised when it fails, so a retry does the
// work; close deinitialises a driver that is still initialised.
#include <cstdlib>
#include <cstring>

#include "camflow.h"
#include "pipeline.h"
#include "sessions.h"
#include "trace.h"

namespace {

constexpr const char* kSource = "kal_driver_c/source/kal_driver";
constexpr const char* kDriverName = "Driver";
constexpr uint32_t kWriterFlags = 6;  // replace invalid bytes, ASCII only, compact

// Lines of the failing steps.
namespace line {
constexpr int kAllocate = 61;
constexpr int kWriterOpen = 68;
constexpr int kUnitsOpen = 96;
constexpr int kQueryIpt = 101;
constexpr int kQueryOpt = 105;
constexpr int kQueryRpt = 109;
constexpr int kQuerySs = 113;
constexpr int kInitDeinit = 128;
constexpr int kUnitsInit = 141;
constexpr int kSessionsOff = 161;
constexpr int kUnitsDeinit = 163;
constexpr int kCloseDeinit = 176;
constexpr int kUnitsClose = 180;
constexpr int kWriterClose = 186;
}  // namespace line

bool flag(uint8_t byte) {
    return (byte & 1u) != 0;
}

bool drives_isp(const KalDriver* driver) {
    return driver->params.mode == 1;
}

KalStatus query(KalDatabase database, const char* key, void** record, int at,
                const char* function) {
    *record = nullptr;
    const KalStatus status = KalDatabase_query(database, key, record);
    return status == 0 ? 0 : camflow::trace(kSource, at, function, status);
}

KalStatus open(const KalDriverParams* parameters, KalDriver** out) {
    constexpr const char* kFunction = "KalDriver_open";
    if (parameters == nullptr || out == nullptr) {
        return camflow::trace(kSource, line::kAllocate, kFunction, KAL_STATUS_INVALID_ARGUMENT);
    }
    auto* driver = static_cast<KalDriver*>(std::calloc(1, sizeof(KalDriver)));
    *out = driver;
    if (driver == nullptr) {
        return camflow::trace(kSource, line::kAllocate, kFunction, KAL_STATUS_NO_MEMORY);
    }
    std::memcpy(&driver->params, parameters, sizeof(KalDriverParams));
    std::strncpy(driver->name, kDriverName, sizeof driver->name - 1);

    KalJsonWriterOptions options{};
    options.flags = kWriterFlags;
    if (const KalStatus status =
            KalJsonWriter_open(&options, &driver->writer, driver->params.writerParameter)) {
        return camflow::trace(kSource, line::kWriterOpen, kFunction, status);
    }
    if (flag(driver->params.inert)) {
        return 0;
    }
    if (drives_isp(driver)) {
        camflow::sessions_prepare(driver);
        KalDriverUnitsOpen record{};
        record.injectQueue = driver->params.injectQueue;
        record.injectMetaQueue = driver->params.injectMetaQueue;
        record.rawQueue = driver->params.rawQueue;
        record.statisticsQueue = driver->params.statisticsQueue;
        record.streamQueue = driver->params.streamQueue;
        record.device = nullptr;
        record.database = driver->params.database;
        record.writer = driver->writer;
        record.logger = driver->params.logger;
        record.unitsWord = driver->params.unitsWord;
        if (const KalStatus status = KalDriverUnits_open(&record, &driver->units)) {
            return camflow::trace(kSource, line::kUnitsOpen, kFunction, status);
        }
        driver->units->noDisplay = driver->params.noDisplay & 1;  // the open record has no room
    }
    KalDatabase database = driver->params.database;
    if (const KalStatus status = query(database, "IPT", reinterpret_cast<void**>(&driver->ipt),
                                       line::kQueryIpt, kFunction)) {
        return status;
    }
    if (const KalStatus status = query(database, "OPT", reinterpret_cast<void**>(&driver->opt),
                                       line::kQueryOpt, kFunction)) {
        return status;
    }
    if (const KalStatus status = query(database, "RPT", reinterpret_cast<void**>(&driver->rpt),
                                       line::kQueryRpt, kFunction)) {
        return status;
    }
    return query(database, "SS", reinterpret_cast<void**>(&driver->ss), line::kQuerySs, kFunction);
}

KalStatus deinit(KalDriver* driver) {
    constexpr const char* kFunction = "KalDriver_deinit";
    if (!flag(driver->initialised)) {
        return 0;
    }
    if (flag(driver->params.inert) || !drives_isp(driver)) {
        driver->initialised &= static_cast<uint8_t>(~1u);
        return 0;
    }
    // The device cannot go while a path streams, nor from under a session:
    // the sessions are switched off first. A failure here or in the units
    // keeps the driver initialised, so that the next deinit, init or close
    // does the rest.
    if (const KalStatus status = camflow::sessions_switch_off(driver)) {
        return camflow::trace(kSource, line::kSessionsOff, kFunction, status);
    }
    if (const KalStatus status = KalDriverUnits_deinit(driver->units)) {
        return camflow::trace(kSource, line::kUnitsDeinit, kFunction, status);
    }
    driver->initialised &= static_cast<uint8_t>(~1u);
    return 0;
}

KalStatus init(KalDriver* driver) {
    constexpr const char* kFunction = "KalDriver_init";
    if (flag(driver->initialised)) {
        if (const KalStatus status = deinit(driver)) {
            return camflow::trace(kSource, line::kInitDeinit, kFunction, status);
        }
    }
    driver->initialised |= 1u;
    if (flag(driver->params.inert) || !drives_isp(driver)) {
        return 0;
    }
    if (const KalStatus status = KalDriverUnits_init(driver->units)) {
        return camflow::trace(kSource, line::kUnitsInit, kFunction, status);
    }
    if (!flag(driver->params.skipPipeline)) {
        KalDriver_pipeline(driver);
    }
    return 0;
}

// Everything but releasing the object. An initialised driver is
// deinitialised first, so closing never leaves a device or its thread behind;
// when that fails the object stays for another close.
KalStatus close(KalDriver* driver) {
    constexpr const char* kFunction = "KalDriver_close";
    if (const KalStatus status = deinit(driver)) {
        return camflow::trace(kSource, line::kCloseDeinit, kFunction, status);
    }
    camflow::sessions_stop_all(driver);  // no worker thread outlives the object
    if (driver->units != nullptr) {
        if (const KalStatus status = KalDriverUnits_close(&driver->units)) {
            return camflow::trace(kSource, line::kUnitsClose, kFunction, status);
        }
    }
    if (const KalStatus status = KalJsonWriter_close(&driver->writer)) {
        return camflow::trace(kSource, line::kWriterClose, kFunction, status);
    }
    return 0;
}

}  // namespace

extern "C" {

KalStatus KalDriver_open(const KalDriverParams* parameters, KalDriver** driver) {
    return camflow::guarded([&] { return open(parameters, driver); });
}

KalStatus KalDriver_init(KalDriver* driver) {
    if (driver == nullptr) {
        return camflow::trace(kSource, line::kUnitsInit, "KalDriver_init",
                              KAL_STATUS_INVALID_ARGUMENT);
    }
    return camflow::guarded([&] {
        const camflow::DriverLock lock(driver);
        return init(driver);
    });
}

KalStatus KalDriver_deinit(KalDriver* driver) {
    if (driver == nullptr) {
        return camflow::trace(kSource, line::kUnitsDeinit, "KalDriver_deinit",
                              KAL_STATUS_INVALID_ARGUMENT);
    }
    return camflow::guarded([&] {
        const camflow::DriverLock lock(driver);
        return deinit(driver);
    });
}

// Close releases an inert driver too (its writer and the object): an inert
// driver is still a heap object the host can only give back here.
KalStatus KalDriver_close(KalDriver** handle) {
    if (handle == nullptr) {
        return camflow::trace(kSource, line::kUnitsClose, "KalDriver_close",
                              KAL_STATUS_INVALID_ARGUMENT);
    }
    KalDriver* driver = *handle;
    if (driver == nullptr) {
        return 0;
    }
    const KalStatus status = camflow::guarded([&] {
        const camflow::DriverLock lock(driver);
        return close(driver);
    });
    if (status == 0) {
        std::free(driver);  // after the lock, which lives in the object, is let go
        *handle = nullptr;
    }
    return status;
}

}  // extern "C"
