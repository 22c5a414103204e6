// The driver object: the one handle a host holds. It copies the host's open
// parameters, opens the JSON writer, owns the units object (which does the
// device work) and the four session records, and looks up the records it
// reads itself.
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
constexpr int kUnitsDeinit = 163;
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

}  // namespace

extern "C" {

KalStatus KalDriver_open(const KalDriverParams* parameters, KalDriver** driver) {
    return camflow::guarded([&] { return open(parameters, driver); });
}

KalStatus KalDriver_init(KalDriver* driver) {
    constexpr const char* kFunction = "KalDriver_init";
    if (driver == nullptr) {
        return camflow::trace(kSource, line::kUnitsInit, kFunction, KAL_STATUS_INVALID_ARGUMENT);
    }
    return camflow::guarded([&]() -> KalStatus {
        if (flag(driver->initialised)) {
            if (const KalStatus status = KalDriver_deinit(driver)) {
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
    });
}

KalStatus KalDriver_deinit(KalDriver* driver) {
    constexpr const char* kFunction = "KalDriver_deinit";
    if (driver == nullptr) {
        return camflow::trace(kSource, line::kUnitsDeinit, kFunction, KAL_STATUS_INVALID_ARGUMENT);
    }
    return camflow::guarded([&]() -> KalStatus {
        if (!flag(driver->initialised)) {
            return 0;
        }
        driver->initialised &= static_cast<uint8_t>(~1u);
        if (flag(driver->params.inert) || !drives_isp(driver)) {
            return 0;
        }
        if (const KalStatus status = KalDriverUnits_deinit(driver->units)) {
            return camflow::trace(kSource, line::kUnitsDeinit, kFunction, status);
        }
        return 0;
    });
}

// Close releases an inert driver too (its writer and the object): an inert
// driver is still a heap object the host can only give back here.
KalStatus KalDriver_close(KalDriver** handle) {
    constexpr const char* kFunction = "KalDriver_close";
    if (handle == nullptr) {
        return camflow::trace(kSource, line::kUnitsClose, kFunction, KAL_STATUS_INVALID_ARGUMENT);
    }
    KalDriver* driver = *handle;
    if (driver == nullptr) {
        return 0;
    }
    return camflow::guarded([&]() -> KalStatus {
        camflow::sessions_stop_all(driver);  // no worker thread outlives the object
        if (driver->units != nullptr) {
            if (const KalStatus status = KalDriverUnits_close(&driver->units)) {
                return camflow::trace(kSource, line::kUnitsClose, kFunction, status);
            }
        }
        if (const KalStatus status = KalJsonWriter_close(&driver->writer)) {
            return camflow::trace(kSource, line::kWriterClose, kFunction, status);
        }
        std::free(driver);
        *handle = nullptr;
        return 0;
    });
}

}  // extern "C"
