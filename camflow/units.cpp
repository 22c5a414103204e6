// The units object: the device handle, the database records that describe
// the ISP set-up, the channels that join device paths to the host's queues,
// the calibration image, and the JSON reader and semaphore of the sessions.
// Init brings the device up (creation, proc-file values, calibration, sensor,
// paths, 3A packages); deinit brings it down in the reverse order.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "camflow.h"
#include "display.h"
#include "orx_cam_device.h"
#include "trace.h"
#include "units_paths.h"
#include "units_shared.h"

namespace camflow {
namespace {

constexpr const char* kSource = "kal_driver_c/source/kal_driver_units";
constexpr const char* kUnitsName = "Units";
constexpr const char* kUserInputName = "UserInput";
constexpr const char* kProcPath = "/proc/orx/isp_subdev0";

constexpr const char* kOpenFailedFormat = "%s:%d: %s(): failed to open %s\n";
constexpr const char* kParseFormat = "Parse %s\n";
constexpr const char* kI2cFormat = "I2cBusId: %d\n";
constexpr const char* kMipiFormat = "MipiId: %d\n";
constexpr const char* kCsiFormat = "CsiClockRate: %d\n";

constexpr uint32_t kConnectValue = 8390672;
// An inputMode of 2 selects the sensor. Any other value is treated as user input, both in the
// creation record and where init decides whether to run sensor_setup.
constexpr uint32_t kSensorInput = 2;
constexpr std::size_t kProcLine = 128;  // 127 characters and the NUL

namespace line {
// These numbers are only printed in traces. They are fixed by hand and not taken from __LINE__, so
// moving code does not change them. Some mark more than one failure: kAllocate stands for bad
// arguments as well as a failed allocation.
constexpr int kAllocate = 88;
constexpr int kQuery = 104;
constexpr int kReaderOpen = 110;
constexpr int kSemaphoreOpen = 114;
constexpr int kSensorName = 131;
constexpr int kCreate = 158;
constexpr int kProcOpen = 172;
constexpr int kUpdate = 197;
constexpr int kCalibration = 212;
constexpr int kLoadCalibration = 216;
constexpr int kMapping = 231;
constexpr int kRegister = 235;
constexpr int kSensorOpen = 239;
constexpr int kTestPattern = 244;
constexpr int kDisplayRate = 248;
constexpr int kSetRate = 252;
constexpr int kGetRate = 256;
constexpr int kSensorQuery = 271;
constexpr int kValueCreate = 299;
constexpr int kSerialize = 303;
constexpr int kStringify = 307;
constexpr int kSensorSetup = 322;
constexpr int kSensorQueryWarn = 326;
constexpr int kInputPath = 330;
constexpr int kConnect = 334;
constexpr int kOutputPaths = 338;
constexpr int kRegisterAe = 342;
constexpr int kRegisterAf = 346;
constexpr int kRegisterAwb = 350;
constexpr int kStreamingOff = 369;
constexpr int kAwbDisable = 371;
constexpr int kAwbUnregister = 372;
constexpr int kAfDisable = 373;
constexpr int kAfUnregister = 374;
constexpr int kAeDisable = 375;
constexpr int kAeUnregister = 376;
constexpr int kDisconnect = 377;
constexpr int kPathsDeinit = 390;
constexpr int kDestroy = 394;
constexpr int kReaderClose = 412;
constexpr int kSemaphoreClose = 416;
constexpr int kCalibrationClean = 420;
}  // namespace line

// Ties an index in units->channels to the member that holds the channel's queue. The pointer to
// member lets one loop in open read a different queue field for each row.
struct ChannelSetup {
    int number;
    KalCommonBufferQueue* KalDriverUnits::*queue;
    const char* name;
};

constexpr ChannelSetup kChannels[] = {
    {KAL_DRIVER_SESSION_INJECT, &KalDriverUnits::injectQueue, "Inject channel"},
    {KAL_DRIVER_SESSION_RAW, &KalDriverUnits::rawQueue, "Raw channel"},
    {KAL_DRIVER_SESSION_STATISTICS, &KalDriverUnits::statisticsQueue, "Statistics channel"},
    {KAL_DRIVER_SESSION_STREAM, &KalDriverUnits::streamQueue, "Stream channel"},
};

// Builds the object in a fixed order: allocate, copy the host's record, wire the channels, look up
// the database records, then open the reader and the semaphore. The handle goes to *out straight
// after the allocation, so when a later step fails the caller still holds the object.
KalStatus open(const KalDriverUnitsOpen* record, KalDriverUnits** out) {
    constexpr const char* kFunction = "KalDriverUnits_open";
    if (record == nullptr || out == nullptr) {
        return trace(kSource, line::kAllocate, kFunction, KAL_STATUS_INVALID_ARGUMENT);
    }
    // The zero fill is relied on later: the name copies count on a zero last byte, and deinit
    // takes a null device to mean that there is nothing to bring down.
    auto* units = static_cast<KalDriverUnits*>(std::calloc(1, sizeof(KalDriverUnits)));
    *out = units;
    if (units == nullptr) {
        return trace(kSource, line::kAllocate, kFunction, KAL_STATUS_NO_MEMORY);
    }
    // The host's record has to match the leading part of KalDriverUnits, up to channels. The
    // assertion compares sizes only, so a field reordered in one struct must be reordered in the
    // other too.
    static_assert(sizeof(KalDriverUnitsOpen) == offsetof(KalDriverUnits, channels));
    std::memcpy(static_cast<void*>(units), record, sizeof(KalDriverUnitsOpen));

    // This has to follow the copy above, because the queue members read here were filled by it.
    for (const ChannelSetup& setup : kChannels) {
        KalDriverUnitsChannel& channel = units->channels[setup.number];
        channel.queue = units->*setup.queue;
        // Copying at most size - 1 characters leaves the last byte at zero, so a name that is too
        // long is cut but still terminated.
        std::strncpy(channel.name, setup.name, sizeof channel.name - 1);
    }
    units->channels[KAL_DRIVER_SESSION_INJECT].metaQueue = units->injectMetaQueue;

    // Each row pairs a database key with the address of the pointer it fills; the casts let one
    // loop serve pointers to different record types.
    const std::pair<const char*, void**> queries[] = {
        {"CLB", reinterpret_cast<void**>(&units->clb)},
        {"DVC", reinterpret_cast<void**>(&units->dvc)},
        {"IPT", reinterpret_cast<void**>(&units->ipt)},
        {"MT", reinterpret_cast<void**>(&units->mt)},
        {"OPT", reinterpret_cast<void**>(&units->opt)},
        {"SS", reinterpret_cast<void**>(&units->ss)},
        {"TL", reinterpret_cast<void**>(&units->tl)},
    };
    // The first key that fails ends open, so the pointers of the keys after it stay null.
    for (const auto& [key, pointer] : queries) {
        if (const KalStatus status = KalDatabase_query(units->database, key, pointer)) {
            return trace(kSource, line::kQuery, kFunction, status);
        }
    }
    if (const KalStatus status = KalJsonReader_open(&units->reader)) {
        return trace(kSource, line::kReaderOpen, kFunction, status);
    }
    const KalCommonSemaphoreAttributes attributes = 0;
    if (const KalStatus status = KalCommonSemaphore_open(&attributes, &units->semaphore)) {
        return trace(kSource, line::kSemaphoreOpen, kFunction, status);
    }
    std::strncpy(units->name, kUnitsName, sizeof units->name - 1);
    return 0;
}

// The creation record from "IPT", "SS", "DVC" and "TL". A sensor name that
// does not fit the 20-byte field with its terminator is refused.
KalStatus fill_creation(KalDriverUnits* units) {
    KalDriverUnitsCreation& c = units->creation;
    // init can run again on the same object, so the record is cleared first. Parameters skipped
    // below then reach the device as zero and not as leftovers of an earlier run.
    std::memset(&c, 0, sizeof c);
    // Reads the copy in units, not the "IPT" record, so init must store inputMode before it calls
    // this.
    const bool sensor = units->inputMode == kSensorInput;
    c.sourceKind = sensor ? ORX_CAM_SOURCE_SENSOR : ORX_CAM_SOURCE_USER_INPUT;
    if (sensor) {
        const char* name = units->ss->name;
        // The search is bounded by the source field, so a name without a terminator is not read
        // past its end. A name of 19 characters fits with its NUL; one of 20 gives
        // KAL_STATUS_OVERFLOW.
        if (::strnlen(name, sizeof units->ss->name) >= sizeof c.sensorName) {
            return KAL_STATUS_OVERFLOW;
        }
        std::strcpy(c.sensorName, name);
    } else {
        std::strcpy(c.sensorName, kUserInputName);
    }
    c.deviceMode = units->dvc->mode;
    // Mode 1 sends deviceParam1 only, mode 2 sends both parameters, and any other mode leaves both
    // at zero.
    if (c.deviceMode == 1 || c.deviceMode == 2) {
        c.deviceParam1 = units->dvc->value2;
    }
    if (c.deviceMode == 2) {
        c.deviceParam0 = units->dvc->value0;
    }
    const KalDatabaseTile& t = *units->tl;
    // The order is not one to one: the record's t3 goes first, and t0 to t2 move up by one place.
    c.tiles[0] = t.t3;
    c.tiles[1] = t.t0;
    c.tiles[2] = t.t1;
    c.tiles[3] = t.t2;
    c.instance = 1;
    return 0;
}

// A key line changes its value only when it matches its pattern and the
// number fits the value's width.
void scan_line(const char* text, uint8_t& i2c, uint8_t& mipi, uint32_t& csi) {
    unsigned value = 0;
    if (std::strncmp(text, "i2c_bus_id", 10) == 0) {
        // A space in the pattern matches any run of white space, even none, so "i2c_bus_id : 5"
        // and "i2c_bus_id:5" both give 5. A value of 300 does not fit the byte and leaves i2c as
        // it was.
        if (std::sscanf(text, "i2c_bus_id : %u", &value) == 1 && value <= 255) {
            i2c = static_cast<uint8_t>(value);
        }
    } else if (std::strncmp(text, "mipi_id", 7) == 0) {
        if (std::sscanf(text, "mipi_id : %u", &value) == 1 && value <= 255) {
            mipi = static_cast<uint8_t>(value);
        }
    } else if (std::strncmp(text, "csi_clock_rate", 14) == 0) {
        if (std::sscanf(text, "csi_clock_rate : %u", &value) == 1) {
            csi = value;
        }
    }
}

// Lets unique_ptr close the proc file on every way out of load_sensor_info.
struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

// Reads the bus, MIPI and clock values from the proc file and passes them to the device, which
// init must have created and stored before. A file that cannot be opened fails the step.
KalStatus load_sensor_info(KalDriverUnits* units) {
    constexpr const char* kStep = "LoadSensorInfo";
    std::unique_ptr<FILE, FileCloser> file(std::fopen(kProcPath, "re"));
    if (!file) {
        // The path is printed in a line of its own, since the common trace format has no place for
        // it; the status trace follows.
        KalCommonTracer_print(KalCommonTracerHandle, kError, kOpenFailedFormat, kSource,
                              line::kProcOpen, kStep, kProcPath);
        return trace(kSource, line::kProcOpen, kStep, KAL_DRIVER_STATUS_FILE);
    }
    // A key that is missing or refused by scan_line keeps this zero, and the zero is passed on to
    // the device. If a key appears twice, the last accepted value wins.
    uint8_t i2c = 0;
    uint8_t mipi = 0;
    uint32_t csi = 0;
    char text[kProcLine];
    bool line_start = true;
    while (std::fgets(text, sizeof text, file.get()) != nullptr) {
        // fgets returns a long line in pieces, and only the first piece may be scanned. A line of
        // 200 characters arrives as 127 and then 73; the first has no newline, so line_start is
        // false for the second and a key name inside it is not taken for a key line.
        if (line_start) {
            scan_line(text, i2c, mipi, csi);
        }
        line_start = std::strchr(text, '\n') != nullptr;
    }
    KalCommonTracer_print(KalCommonTracerHandle, kInfo, kParseFormat, kProcPath);
    KalCommonTracer_print(KalCommonTracerHandle, kInfo, kI2cFormat, static_cast<int>(i2c));
    KalCommonTracer_print(KalCommonTracerHandle, kInfo, kMipiFormat, static_cast<int>(mipi));
    KalCommonTracer_print(KalCommonTracerHandle, kInfo, kCsiFormat, static_cast<int>(csi));
    // Closes the file before the device call, since nothing more is read from it.
    file.reset();
    if (const KalStatus status = OrxCamDeviceUpdate(device_of(units), i2c, mipi, csi)) {
        return trace(kSource, line::kUpdate, kStep, status);
    }
    return 0;
}

// Copies the sensor's modes from the device into the "SS" record, then stores the same record as
// JSON text in its json field. The modes come first because the serializer reads them. If a later
// step fails, the new modes stay in the record while json keeps its old text.
KalStatus sensor_query(KalDriverUnits* units) {
    constexpr const char* kStep = "sensorQuery";
    OrxCamSensorQuery query;
    std::memset(&query, 0, sizeof query);
    if (const KalStatus status = OrxCamDeviceSensorQuery(device_of(units), &query)) {
        return trace(kSource, line::kSensorQuery, kStep, status);
    }
    KalDatabaseSensor& ss = *units->ss;
    // The record has room for 12 modes; a larger count is cut to what fits.
    constexpr uint32_t kModes = KAL_DATABASE_SENSOR_MODES;
    const uint32_t count = query.count < kModes ? query.count : kModes;
    // Stores the cut count, so that it matches the entries written below: a device that reports 15
    // modes gives 12 here. Entries past the count are not cleared.
    ss.modeCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        const OrxCamSensorMode& w = query.modes[i];
        KalDatabaseSensorMode& m = ss.modes[i];
        m.index = static_cast<uint16_t>(w.index);                // w16
        m.dataType = static_cast<uint16_t>(w.dataType);          // w14
        m.frameRate = w.frameRate;                               // w10
        // Any non-zero flag from the device is stored as 1.
        m.hdr = w.hdr != 0 ? 1 : 0;                              // w11
        m.width = w.width;                                       // w12
        m.height = w.height;                                     // w13
        m.binning = static_cast<uint16_t>(w.binning);            // w15
        m.bayerPattern = static_cast<uint16_t>(w.bayerPattern);  // w9
        m.bitDepth = w.bitDepth;                                 // w6
        m.minExposureUs = w.minExposureUs;                       // w4
        m.maxExposureUs = w.maxExposureUs;                       // w3
        m.maxGainMilli = w.maxGainMilli;                         // w5
        m.lanes = static_cast<uint16_t>(w.lanes);                // w8
        m.secondRaw = w.secondRaw;                               // w7
    }
    KalJsonValue value = nullptr;
    if (const KalStatus status = KalJsonValue_create(KAL_JSON_EMPTY, &value)) {
        return trace(kSource, line::kValueCreate, kStep, status);
    }
    // Starts as null so that the free below is harmless when serializing fails before any text
    // exists.
    char* text = nullptr;
    // From here on failures are traced but do not return at once, so that the text and the JSON
    // value are released on every path.
    KalStatus status = KalDatabaseSensor_serialize(&ss, value);
    if (status != 0) {
        trace(kSource, line::kSerialize, kStep, status);
    } else if ((status = KalJsonWriter_stringify(units->writer, value, &text)) != 0) {
        trace(kSource, line::kStringify, kStep, status);
    } else {
        // Text longer than the field is cut, and the next line ends it. The cut is not reported as
        // an error.
        std::strncpy(ss.json, text, sizeof ss.json - 1);
        ss.json[sizeof ss.json - 1] = '\0';
    }
    std::free(text);
    KalJsonValue_delete(&value);
    return status;
}

// Brings the sensor up in the order lookup by name, driver registration, open in the chosen mode,
// test pattern, frame rate. Each call but the last is required, and its failure ends init.
KalStatus sensor_setup(KalDriverUnits* units) {
    constexpr const char* kStep = "sensorSetup";
    OrxCamDeviceHandle device = device_of(units);
    const OrxCamSensorDriver* driver = nullptr;
    if (const KalStatus status = OrxCamDeviceSensorMapping(device, units->ss->name, &driver)) {
        return trace(kSource, line::kMapping, kStep, status);
    }
    if (const KalStatus status = OrxCamDeviceSensorDrvHandleRegister(device, driver)) {
        return trace(kSource, line::kRegister, kStep, status);
    }
    if (const KalStatus status = OrxCamDeviceSensorOpen(device, units->ss->modeIndex)) {
        return trace(kSource, line::kSensorOpen, kStep, status);
    }
    // The pattern is value-initialized, so its members without a default of their own are zero.
    const OrxCamTestPattern pattern{};
    if (const KalStatus status = OrxCamDeviceSensorSetTestPattern(device, &pattern)) {
        return trace(kSource, line::kTestPattern, kStep, status);
    }
    // This must stay ahead of the set call below: the display pipeline gets the rate the sensor
    // reports before the host's rate is applied.
    if (const KalStatus status = OrxCamDeviceSensorGetFrameRate(device, &gstPipeline.frameRate)) {
        return trace(kSource, line::kDisplayRate, kStep, status);
    }
    if (const KalStatus status = OrxCamDeviceSensorSetFrameRate(device, &units->ipt->frameRate)) {
        return trace(kSource, line::kSetRate, kStep, status);
    }
    // Reads the rate back over the requested one, so the "IPT" record ends up with what the device
    // reports. A later init starts from that value unless the record is written again.
    if (const KalStatus status = OrxCamDeviceSensorGetFrameRate(device, &units->ipt->frameRate)) {
        return trace(kSource, line::kGetRate, kStep, status);
    }
    // The mode list is not needed to run the camera, so a failure here is traced as a warning and
    // the set-up still succeeds.
    if (const KalStatus status = sensor_query(units)) {
        trace(kSource, line::kSensorQueryWarn, kStep, status, kWarning);
    }
    return 0;
}

// Each step that deinit has to undo selectively sets its bit in upSteps only after it succeeded. A
// failure returns at once without undoing anything; the caller runs deinit, which reads those
// bits.
KalStatus init(KalDriverUnits* units) {
    constexpr const char* kFunction = "KalDriverUnits_init";
    OrxCamDeviceHandle device = nullptr;
    shared(units->inputMode).store(units->ipt->inputMode);
    if (const KalStatus status = fill_creation(units)) {
        return trace(kSource, line::kSensorName, kFunction, status);
    }
    // The record is handed over by a cast, so the layout of KalDriverUnitsCreation has to stay the
    // same as that of OrxCamDeviceCreation.
    if (const KalStatus status = OrxCamDeviceCreate(
            reinterpret_cast<const OrxCamDeviceCreation*>(&units->creation), &device)) {
        return trace(kSource, line::kCreate, kFunction, status);
    }
    // Stored only once creation has succeeded, and before the helpers below, which get the device
    // through units. From here on a failed init leaves a device for deinit to destroy.
    shared(units->device).store(device);
    units->upSteps = 0;
    units->streaming = 0;
    if (const KalStatus status = load_sensor_info(units)) {
        return trace(kSource, line::kProcOpen, kFunction, status);
    }
    // Bit 0 of present decides whether there is calibration to load. The image has to be built
    // before the device is given it.
    if ((units->clb->present & 1u) != 0) {
        if (const KalStatus status = KalDriverUnits_calibration_process(units)) {
            return trace(kSource, line::kCalibration, kFunction, status);
        }
        if (const KalStatus status = OrxCamDeviceLoadCalibration(device, 1, &units->calibration)) {
            return trace(kSource, line::kLoadCalibration, kFunction, status);
        }
    }
    if (units->inputMode == kSensorInput) {
        if (const KalStatus status = sensor_setup(units)) {
            return trace(kSource, line::kSensorSetup, kFunction, status);
        }
    }
    // The input path is set up before the camera is connected, and the output paths after it.
    if (const KalStatus status = paths_init_input(units)) {
        return trace(kSource, line::kInputPath, kFunction, status);
    }
    if (const KalStatus status = OrxCamDeviceConnectCamera(device, &kConnectValue)) {
        return trace(kSource, line::kConnect, kFunction, status);
    }
    units->upSteps |= KAL_DRIVER_UNITS_UP_CONNECTED;
    if (const KalStatus status = paths_init_outputs(units)) {
        return trace(kSource, line::kOutputPaths, kFunction, status);
    }
    if (const KalStatus status = OrxCamDeviceRegisterAeLib(device, &Orx3aAeLib)) {
        return trace(kSource, line::kRegisterAe, kFunction, status);
    }
    units->upSteps |= KAL_DRIVER_UNITS_UP_AE;
    if (const KalStatus status = OrxCamDeviceAfRegister(device, &Orx3aAfLib)) {
        return trace(kSource, line::kRegisterAf, kFunction, status);
    }
    units->upSteps |= KAL_DRIVER_UNITS_UP_AF;
    if (const KalStatus status = OrxCamDeviceRegisterAwbLib(device, &Orx3aAwbLib)) {
        return trace(kSource, line::kRegisterAwb, kFunction, status);
    }
    units->upSteps |= KAL_DRIVER_UNITS_UP_AWB;
    return 0;
}

// Path streaming that camflow switched on and no switch took off again (the
// driver's switches take it off with their sessions; a raw switch whose
// session could not start leaves it on): the camera would refuse to
// disconnect and the paths to be torn down.
KalStatus streaming_off(KalDriverUnits* units) {
    if (units->streaming == 0) {
        return 0;
    }
    uint32_t mask = 0;
    if (const KalStatus status = OrxCamDeviceGetPathStreaming(device_of(units), &mask)) {
        return status;
    }
    // Clears only the paths recorded in units->streaming and keeps the others. With a device mask
    // of 0b1101 and a recorded 0b0100, 0b1001 is written back.
    mask &= ~static_cast<uint32_t>(units->streaming);
    if (const KalStatus status = OrxCamDeviceSetPathStreaming(device_of(units), &mask)) {
        return status;
    }
    // Cleared only after the device took the new mask, so a deinit that failed here tries again on
    // the next call.
    units->streaming = 0;
    return 0;
}

// Stops at the first failure and keeps the device handle and the remaining upSteps bits, so a
// second call carries on from the step that failed. The display is released only when the device
// is gone.
KalStatus deinit(KalDriverUnits* units) {
    constexpr const char* kFunction = "KalDriverUnits_deinit";
    OrxCamDeviceHandle device = device_of(units);
    if (device == nullptr) {
        display_release();
        return 0;  // init did not get as far as creating the device
    }
    if (const KalStatus status = streaming_off(units)) {
        return trace(kSource, line::kStreamingOff, kFunction, status);
    }
    // Steps that init did not get to are not undone (after a failed init the
    // device would refuse them, and deinit would stop before the paths).
    using Call = int32_t (*)(OrxCamDeviceHandle);
    // One call of the teardown: the function, the line number for its trace, and the upSteps bit
    // that must be set for it to run.
    struct Step {
        Call call;
        int at;
        uint32_t needs;
    };
    // The reverse of init: AWB, AF, AE, then the connection. Within each pair the package is
    // disabled before it is unregistered.
    const Step steps[] = {
        {OrxCamDeviceAwbDisable, line::kAwbDisable, KAL_DRIVER_UNITS_UP_AWB},
        {OrxCamDeviceUnRegisterAwbLib, line::kAwbUnregister, KAL_DRIVER_UNITS_UP_AWB},
        {OrxCamDeviceAfDisable, line::kAfDisable, KAL_DRIVER_UNITS_UP_AF},
        {OrxCamDeviceAfUnRegister, line::kAfUnregister, KAL_DRIVER_UNITS_UP_AF},
        {OrxCamDeviceAeDisable, line::kAeDisable, KAL_DRIVER_UNITS_UP_AE},
        {OrxCamDeviceUnRegisterAeLib, line::kAeUnregister, KAL_DRIVER_UNITS_UP_AE},
        {OrxCamDeviceDisconnectCamera, line::kDisconnect, KAL_DRIVER_UNITS_UP_CONNECTED},
    };
    for (const Step& step : steps) {
        if ((units->upSteps & step.needs) == 0) {
            continue;
        }
        if (const KalStatus status = step.call(device)) {
            return trace(kSource, step.at, kFunction, status);
        }
        // A disable and its unregister share one bit, so it may be cleared only after the
        // unregister; clearing it earlier would skip that call. If AfUnRegister fails, the AWB bit
        // is already gone and the AF bit remains, so the next deinit begins with AfDisable again.
        if (step.call == OrxCamDeviceUnRegisterAwbLib || step.call == OrxCamDeviceAfUnRegister ||
            step.call == OrxCamDeviceUnRegisterAeLib || step.call == OrxCamDeviceDisconnectCamera) {
            units->upSteps &= ~step.needs;
        }
    }
    // Not tied to an upSteps bit, so it also runs after an init that failed before or between the
    // path steps.
    if (const KalStatus status = paths_deinit(units)) {
        return trace(kSource, line::kPathsDeinit, kFunction, status);
    }
    if (const KalStatus status = OrxCamDeviceDestroy(device)) {
        return trace(kSource, line::kDestroy, kFunction, status);
    }
    // A null handle makes a repeated deinit take the early return above, so the device is not
    // destroyed twice.
    shared(units->device).store(nullptr);
    units->upSteps = 0;
    units->streaming = 0;
    display_release();
    return 0;
}

// Releases what open acquired, plus the calibration image. It does not touch the device, so deinit
// has to come first. A failing step returns with the object and *handle still in place.
KalStatus close(KalDriverUnits** handle) {
    constexpr const char* kFunction = "KalDriverUnits_close";
    KalDriverUnits* units = *handle;
    if (const KalStatus status = KalJsonReader_close(&units->reader)) {
        return trace(kSource, line::kReaderClose, kFunction, status);
    }
    if (const KalStatus status = KalCommonSemaphore_close(&units->semaphore)) {
        return trace(kSource, line::kSemaphoreClose, kFunction, status);
    }
    if (const KalStatus status = KalDriverUnits_calibration_clean(units)) {
        return trace(kSource, line::kCalibrationClean, kFunction, status);
    }
    // Reached only when all three steps above succeeded. Clearing the caller's handle next turns a
    // second close into a no-op.
    std::free(units);
    *handle = nullptr;
    return 0;
}

}  // namespace
}  // namespace camflow

extern "C" {

// The null checks are made inside open, whereas the other three entry points check their arguments
// before they enter guarded.
KalStatus KalDriverUnits_open(const KalDriverUnitsOpen* record, KalDriverUnits** units) {
    return camflow::guarded([&] { return camflow::open(record, units); });
}

KalStatus KalDriverUnits_init(KalDriverUnits* units) {
    // ipt is null until open has looked up "IPT", and init reads the input mode through it in its
    // first step.
    if (units == nullptr || units->ipt == nullptr) {
        return camflow::trace(camflow::kSource, camflow::line::kCreate, "KalDriverUnits_init",
                              KAL_STATUS_INVALID_ARGUMENT);
    }
    return camflow::guarded([&] { return camflow::init(units); });
}

KalStatus KalDriverUnits_deinit(KalDriverUnits* units) {
    if (units == nullptr) {
        return camflow::trace(camflow::kSource, camflow::line::kDestroy, "KalDriverUnits_deinit",
                              KAL_STATUS_INVALID_ARGUMENT);
    }
    return camflow::guarded([&] { return camflow::deinit(units); });
}

KalStatus KalDriverUnits_close(KalDriverUnits** units) {
    if (units == nullptr) {
        return camflow::trace(camflow::kSource, camflow::line::kReaderClose, "KalDriverUnits_close",
                              KAL_STATUS_INVALID_ARGUMENT);
    }
    // Closing a handle that is already null counts as success and prints no trace.
    if (*units == nullptr) {
        return 0;
    }
    return camflow::guarded([&] { return camflow::close(units); });
}

}  // extern "C"
