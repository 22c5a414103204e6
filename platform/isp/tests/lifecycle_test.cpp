// The device's lifecycle as camflow drives it, and every call made out of
// order: each fails with its status and leaves the device usable.
#include <functional>

#include "isp_fixture.h"

namespace {

using isp_test::Device;
using isp_test::Memories;

// How far a device is brought before the call under test.
enum class Stage {
    // A created_user device is built without a sensor and takes no further steps; the stages after
    // it build on one created with a sensor.
    created_user,
    created_sensor,
    mapped,
    registered,
    sensor_open,
    connected,
    path0_formatted,
    path0_pooled,
    path0_managed,
    streaming,
    // Listed after streaming but not reached through it: bring_up branches off from path0_managed,
    // so path 0 has its buffers and nothing streams.
    lib_enabled
};

// Walks the normal set-up order and returns as soon as the wanted stage is reached, so each later
// stage includes the steps of the earlier ones except where a branch leaves the line. A new stage
// has to sit at the right place in this sequence, not just in the enum. The ASSERT macros need a
// function that returns void, and a failed one leaves only this helper, not the test that called
// it.
void bring_up(Device& d, Stage stage, Memories& m) {
    if (stage == Stage::created_user) {
        d.create(false);
        return;
    }
    d.create(true);
    if (stage == Stage::created_sensor) {
        return;
    }
    // The device hands out the driver pointer here, and the registration below must give back that
    // same pointer: a foreign one is refused with ORX_CAM_ERR_ARGUMENT.
    const OrxCamSensorDriver* driver = nullptr;
    ASSERT_EQ(OrxCamDeviceSensorMapping(d.h, "VSIM2M", &driver), 0);
    if (stage == Stage::mapped) {
        return;
    }
    ASSERT_EQ(OrxCamDeviceSensorDrvHandleRegister(d.h, driver), 0);
    if (stage == Stage::registered) {
        return;
    }
    ASSERT_EQ(OrxCamDeviceSensorOpen(d.h, 0), 0);
    if (stage == Stage::sensor_open) {
        return;
    }
    d.connect();
    if (stage == Stage::connected) {
        return;
    }
    // The chain has to exist before the format, since a format without a chain fails with
    // ORX_CAM_ERR_STATE. At 320x240 in NV12 a frame takes 320 * 240 * 3 / 2 = 115200 bytes.
    const OrxCamOutFormat f = isp_test::out_format(320, 240, ORX_CAM_FMT_NV12);
    ASSERT_EQ(OrxCamDeviceInitBufChain(d.h, 0, &isp_test::kChain), 0);
    ASSERT_EQ(OrxCamDeviceSetOutFormat(d.h, 0, &f), 0);
    if (stage == Stage::path0_formatted) {
        return;
    }
    // The memories are allocated at the size the device reports, so that the pool below passes its
    // size checks. Their ids stay in the caller's Memories, where a case can name one of them
    // later.
    uint32_t size = 0;
    ASSERT_EQ(OrxCamDeviceGetBufferSize(d.h, 0, &size), 0);
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(OrxCamDeviceAllocResMemory(d.h, size, &m.ids[i], &m.addresses[i]), 0);
    }
    // The leading 1 goes with memories supplied by the caller, by id and address;
    // DevicePoolWithoutCallerMemories passes 0 and null arrays instead.
    OrxCamBufPool pool{1, 4, size, 0, m.ids, 1, 0, m.addresses};
    ASSERT_EQ(OrxCamDeviceCreateBufPool(d.h, 0, &pool), 0);
    if (stage == Stage::path0_pooled) {
        return;
    }
    ASSERT_EQ(OrxCamDeviceSetupBufMgmt(d.h, 0), 0);
    if (stage == Stage::path0_managed) {
        return;
    }
    // The exposure package can be registered because the camera is already connected, and it has
    // to be registered before it is enabled.
    if (stage == Stage::lib_enabled) {
        ASSERT_EQ(OrxCamDeviceRegisterAeLib(d.h, &Orx3aAeLib), 0);
        ASSERT_EQ(OrxCamDeviceAeEnable(d.h), 0);
        return;
    }
    // Only Stage::streaming gets this far. The argument is a mask with one bit per path, so 1
    // starts path 0 alone.
    d.stream(1);
}

// One row of the table: the stage to reach, the single call to make there and the exact status it
// must return. The text is used only to name the row when it fails.
struct OutOfOrder {
    const char* what;
    Stage stage;
    // Takes the Memories as well, because a case may need the id of a memory that bring_up
    // allocated.
    std::function<int32_t(OrxCamDeviceHandle, Memories&)> call;
    int32_t status;
};

// Gives a non-null pointer that no mapping ever returned. There is only an int behind it, so it
// serves as an address to compare and must not be read as a driver. The int is static so that the
// address stays valid after the return.
const OrxCamSensorDriver* foreign_driver() {
    static const int dummy = 0;
    return reinterpret_cast<const OrxCamSensorDriver*>(&dummy);
}

// The table is built once, on the first call. connect_value and nv12 are static so that the
// lambdas can use them without a capture; as plain locals they would need one, and a reference to
// them would dangle once this function returns.
const std::vector<OutOfOrder>& cases() {
    static const uint32_t connect_value = isp_test::kConnectValue;
    static const OrxCamOutFormat nv12 = isp_test::out_format(320, 240, ORX_CAM_FMT_NV12);
    static const std::vector<OutOfOrder> table = {
        {"sensor mapping on a user-input device", Stage::created_user,
         [](auto h, auto&) {
             // The pointer gets no initial value because the call is expected to fail and nothing
             // reads it afterwards.
             const OrxCamSensorDriver* d;
             return OrxCamDeviceSensorMapping(h, "VSIM2M", &d);
         },
         ORX_CAM_ERR_STATE},
        {"mapping of an unknown sensor", Stage::created_sensor,
         [](auto h, auto&) {
             // The device is in the right state for a mapping here, so the name alone causes the
             // failure.
             const OrxCamSensorDriver* d;
             return OrxCamDeviceSensorMapping(h, "NOSUCH", &d);
         },
         ORX_CAM_ERR_NOT_FOUND},
        {"driver registered before the mapping", Stage::created_sensor,
         [](auto h, auto&) { return OrxCamDeviceSensorDrvHandleRegister(h, foreign_driver()); },
         ORX_CAM_ERR_STATE},
        {"a driver the mapping did not hand out", Stage::mapped,
         [](auto h, auto&) { return OrxCamDeviceSensorDrvHandleRegister(h, foreign_driver()); },
         ORX_CAM_ERR_ARGUMENT},
        {"sensor opened before its driver is registered", Stage::mapped,
         [](auto h, auto&) { return OrxCamDeviceSensorOpen(h, 0); }, ORX_CAM_ERR_STATE},
        {"sensor mode out of range", Stage::registered,
         [](auto h, auto&) { return OrxCamDeviceSensorOpen(h, 3); }, ORX_CAM_ERR_ARGUMENT},
        {"sensor opened twice", Stage::sensor_open,
         [](auto h, auto&) { return OrxCamDeviceSensorOpen(h, 0); }, ORX_CAM_ERR_STATE},
        {"sensor query before open", Stage::registered,
         [](auto h, auto&) {
             // The driver is registered at this stage but the sensor is not open, which is the one
             // step the query still lacks.
             OrxCamSensorQuery q{};
             return OrxCamDeviceSensorQuery(h, &q);
         },
         ORX_CAM_ERR_STATE},
        {"frame rate before open", Stage::registered,
         [](auto h, auto&) {
             float f;
             return OrxCamDeviceSensorGetFrameRate(h, &f);
         },
         ORX_CAM_ERR_STATE},
        {"camera connected before the sensor is open", Stage::registered,
         [](auto h, auto&) { return OrxCamDeviceConnectCamera(h, &connect_value); },
         ORX_CAM_ERR_STATE},
        {"camera connected twice", Stage::connected,
         [](auto h, auto&) { return OrxCamDeviceConnectCamera(h, &connect_value); },
         ORX_CAM_ERR_STATE},
        {"disconnect before connect", Stage::sensor_open,
         [](auto h, auto&) { return OrxCamDeviceDisconnectCamera(h); }, ORX_CAM_ERR_STATE},
        {"update on a connected camera", Stage::connected,
         [](auto h, auto&) { return OrxCamDeviceUpdate(h, 1, 0, 400000000); }, ORX_CAM_ERR_STATE},
        {"calibration on a connected camera", Stage::connected,
         [](auto h, auto&) {
             // CamflowOrderUpAndDownTwice loads an equally zeroed calibration with the same
             // arguments before connecting and gets 0, so the status here comes from the connected
             // state and not from the data.
             static uint8_t c[ORX_CAM_CALIBRATION_SIZE];
             return OrxCamDeviceLoadCalibration(h, 1, c);
         },
         ORX_CAM_ERR_STATE},
        {"exposure package before connect", Stage::sensor_open,
         [](auto h, auto&) { return OrxCamDeviceRegisterAeLib(h, &Orx3aAeLib); },
         ORX_CAM_ERR_STATE},
        {"focus package given as the exposure package", Stage::connected,
         [](auto h, auto&) { return OrxCamDeviceRegisterAeLib(h, &Orx3aAfLib); },
         ORX_CAM_ERR_ARGUMENT},
        {"white-balance package unregistered before registration", Stage::connected,
         [](auto h, auto&) { return OrxCamDeviceUnRegisterAwbLib(h); }, ORX_CAM_ERR_STATE},
        {"automatic exposure enabled without its package", Stage::connected,
         [](auto h, auto&) { return OrxCamDeviceAeEnable(h); }, ORX_CAM_ERR_STATE},
        {"exposure package unregistered while enabled", Stage::lib_enabled,
         [](auto h, auto&) { return OrxCamDeviceUnRegisterAeLib(h); }, ORX_CAM_ERR_BUSY},
        {"output chain before connect", Stage::sensor_open,
         [](auto h, auto&) { return OrxCamDeviceInitBufChain(h, 0, &isp_test::kChain); },
         ORX_CAM_ERR_STATE},
        {"output format without a chain", Stage::connected,
         [](auto h, auto&) { return OrxCamDeviceSetOutFormat(h, 0, &nv12); }, ORX_CAM_ERR_STATE},
        {"buffer size without a format", Stage::connected,
         [](auto h, auto&) {
             // The path has no chain either at this stage; bring_up stops before both the chain
             // and the format.
             uint32_t s;
             return OrxCamDeviceGetBufferSize(h, 0, &s);
         },
         ORX_CAM_ERR_STATE},
        {"buffer management without a pool", Stage::path0_formatted,
         [](auto h, auto&) { return OrxCamDeviceSetupBufMgmt(h, 0); }, ORX_CAM_ERR_STATE},
        {"format changed under a pool", Stage::path0_pooled,
         [](auto h, auto&) { return OrxCamDeviceSetOutFormat(h, 0, &nv12); }, ORX_CAM_ERR_STATE},
        {"chain torn down under a pool", Stage::path0_pooled,
         [](auto h, auto&) { return OrxCamDeviceDeInitBufChain(h, 0); }, ORX_CAM_ERR_BUSY},
        {"memory freed under a pool", Stage::path0_pooled,
         [](auto h, auto& m) { return OrxCamDeviceFreeResMemory(h, m.ids[2]); }, ORX_CAM_ERR_BUSY},
        {"pool destroyed under buffer management", Stage::path0_managed,
         [](auto h, auto&) { return OrxCamDeviceDestroyBufPool(h, 0); }, ORX_CAM_ERR_BUSY},
        {"streaming a path without buffer management", Stage::path0_pooled,
         [](auto h, auto&) {
             // Bit 0 selects path 0, which has a pool at this stage but no buffer management yet.
             const uint32_t mask = 1;
             return OrxCamDeviceSetPathStreaming(h, &mask);
         },
         ORX_CAM_ERR_STATE},
        {"streaming an input path", Stage::path0_managed,
         [](auto h, auto&) {
             // Bit 6 selects path 6, an input path. Path 0 is fully prepared, so the refusal is
             // about the kind of path and not about missing set-up.
             const uint32_t mask = 1u << 6;
             return OrxCamDeviceSetPathStreaming(h, &mask);
         },
         ORX_CAM_ERR_UNSUPPORTED},
        {"dequeue from a path that does not stream", Stage::path0_managed,
         [](auto h, auto&) {
             // Everything but the streaming itself is in place for path 0, so the dequeue must
             // fail at once with a status.
             OrxCamBuffer* b;
             return OrxCamDeviceDeQueBuffer(h, 0, &b);
         },
         ORX_CAM_ERR_STATE},
        {"buffer management released while streaming", Stage::streaming,
         [](auto h, auto&) { return OrxCamDeviceReleaseBufMgmt(h, 0); }, ORX_CAM_ERR_BUSY},
        {"disconnect while streaming", Stage::streaming,
         [](auto h, auto&) { return OrxCamDeviceDisconnectCamera(h); }, ORX_CAM_ERR_BUSY},
        {"unknown memory freed", Stage::connected,
         [](auto h, auto&) { return OrxCamDeviceFreeResMemory(h, 999); }, ORX_CAM_ERR_NOT_FOUND},
    };
    return table;
}

// Each row gets its own device, so one case can't influence the next. The statuses are checked
// with EXPECT, which lets the remaining rows run after a mismatch.
TEST(Lifecycle, CallsOutOfOrderFailAndChangeNothing) {
    for (const OutOfOrder& c : cases()) {
        SCOPED_TRACE(c.what);
        Device d;
        Memories m;
        bring_up(d, c.stage, m);
        EXPECT_EQ(c.call(d.h, m), c.status);
        // The device still answers: nothing was broken by the refused call.
        uint32_t mask = 0;
        EXPECT_EQ(OrxCamDeviceGetPathStreaming(d.h, &mask), ORX_CAM_OK);
        // A refused release or disconnect must leave path 0 running, so the mask is still 1.
        // Streaming is then stopped, which also shows that the device still accepts changes, and
        // the device goes out of scope with no path running.
        if (c.stage == Stage::streaming) {
            EXPECT_EQ(mask, 1u);
            const uint32_t off = 0;
            EXPECT_EQ(OrxCamDeviceSetPathStreaming(d.h, &off), ORX_CAM_OK);
        }
    }
}

// The order camflow's init and deinit use, with every path it sets up.
TEST(Lifecycle, CamflowOrderUpAndDownTwice) {
    // The second round repeats the whole sequence on a new device, which would fail if the first
    // one left something behind after its destruction.
    for (int round = 0; round < 2; ++round) {
        Device d;
        d.create(true);
        // The update and the calibration have to come before connect: both fail with
        // ORX_CAM_ERR_STATE on a connected camera.
        ASSERT_EQ(OrxCamDeviceUpdate(d.h, 3, 1, 594000000), 0);
        uint8_t calibration[ORX_CAM_CALIBRATION_SIZE] = {};
        ASSERT_EQ(OrxCamDeviceLoadCalibration(d.h, 1, calibration), 0);
        const OrxCamSensorDriver* driver = nullptr;
        ASSERT_EQ(OrxCamDeviceSensorMapping(d.h, "VSIM2M", &driver), 0);
        ASSERT_EQ(OrxCamDeviceSensorDrvHandleRegister(d.h, driver), 0);
        ASSERT_EQ(OrxCamDeviceSensorOpen(d.h, 0), 0);
        const OrxCamTestPattern pattern{};
        ASSERT_EQ(OrxCamDeviceSensorSetTestPattern(d.h, &pattern), 0);
        float display_rate = 0;
        ASSERT_EQ(OrxCamDeviceSensorGetFrameRate(d.h, &display_rate), 0);
        EXPECT_EQ(display_rate, 30.0f);
        float ipt_rate = 50.0f;  // more than the mode gives: the sensor runs at its best
        ASSERT_EQ(OrxCamDeviceSensorSetFrameRate(d.h, &ipt_rate), 0);
        // Reads back into the variable that held the request, so the 50 must be replaced by the 30
        // the mode really gives.
        ASSERT_EQ(OrxCamDeviceSensorGetFrameRate(d.h, &ipt_rate), 0);
        EXPECT_EQ(ipt_rate, 30.0f);
        OrxCamSensorQuery query{};
        ASSERT_EQ(OrxCamDeviceSensorQuery(d.h, &query), 0);
        d.connect();
        // One set of memories for each path with a pool, kept until teardown_path gets it back.
        Memories m0, m3, m4;
        // Path 5 gets a chain and nothing more, because it carries no pictures: setting an output
        // format on it is unsupported.
        ASSERT_EQ(OrxCamDeviceInitBufChain(d.h, 5, &isp_test::kChain), 0);
        d.setup_output(0, isp_test::out_format(1920, 1080, ORX_CAM_FMT_NV12), m0);
        d.setup_output(3, isp_test::out_format(1920, 1080, ORX_CAM_FMT_RAW10, 10), m3);
        // Path 4 works only because the sensor was opened in mode 0, the mode that feeds the
        // second raw output.
        d.setup_output(4, isp_test::out_format(1920, 1080, ORX_CAM_FMT_RAW10, 10), m4);
        // The packages are registered after d.connect(), since registering the exposure package
        // earlier fails with ORX_CAM_ERR_STATE.
        ASSERT_EQ(OrxCamDeviceRegisterAeLib(d.h, &Orx3aAeLib), 0);
        ASSERT_EQ(OrxCamDeviceAfRegister(d.h, &Orx3aAfLib), 0);
        ASSERT_EQ(OrxCamDeviceRegisterAwbLib(d.h, &Orx3aAwbLib), 0);

        // None of the three was enabled in this test, and disabling must still return 0. Disabling
        // comes before unregistering because a package that is enabled can't be removed.
        ASSERT_EQ(OrxCamDeviceAwbDisable(d.h), 0);
        ASSERT_EQ(OrxCamDeviceUnRegisterAwbLib(d.h), 0);
        ASSERT_EQ(OrxCamDeviceAfDisable(d.h), 0);
        ASSERT_EQ(OrxCamDeviceAfUnRegister(d.h), 0);
        ASSERT_EQ(OrxCamDeviceAeDisable(d.h), 0);
        ASSERT_EQ(OrxCamDeviceUnRegisterAeLib(d.h), 0);
        // No path was started, so the disconnect isn't refused as busy. The paths keep their pools
        // across it and are taken down afterwards.
        ASSERT_EQ(OrxCamDeviceDisconnectCamera(d.h), 0);
        d.teardown_path(3, m3);
        d.teardown_path(4, m4);
        d.teardown_path(0, m0);
        // Path 5 keeps its chain: destroying the device ends it.
        ASSERT_EQ(OrxCamDeviceDestroy(d.h), 0);
        // d.h still holds the old value, so these two calls show that a destroyed handle is
        // recognised and refused.
        EXPECT_EQ(OrxCamDeviceDestroy(d.h), ORX_CAM_ERR_HANDLE);
        EXPECT_EQ(OrxCamDeviceDisconnectCamera(d.h), ORX_CAM_ERR_HANDLE);
        // Leaves the fixture without the dead handle when it goes out of scope at the end of the
        // round.
        d.h = nullptr;
    }
}

// Each row spoils one field of a good record, so the refusal can be traced to that field.
TEST(Lifecycle, CreationRecordIsChecked) {
    struct Case {
        const char* what;
        void (*edit)(OrxCamDeviceCreation&);
    };
    const Case bad[] = {
        {"source kind 0", [](OrxCamDeviceCreation& c) { c.sourceKind = 0; }},
        {"source kind 3", [](OrxCamDeviceCreation& c) { c.sourceKind = 3; }},
        {"device mode 3", [](OrxCamDeviceCreation& c) { c.deviceMode = 3; }},
        {"name without terminator",
         [](OrxCamDeviceCreation& c) { std::memset(c.sensorName, 'A', 20); }},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.what);
        OrxCamDeviceCreation record = isp_test::creation(true);
        c.edit(record);
        // Starts as null so that the check after the call shows that no handle was given out on
        // failure.
        OrxCamDeviceHandle h = nullptr;
        EXPECT_EQ(OrxCamDeviceCreate(&record, &h), ORX_CAM_ERR_ARGUMENT);
        EXPECT_EQ(h, nullptr);
    }
    OrxCamDeviceHandle h = nullptr;
    // A missing record counts as a bad argument, while a null device handle has a status of its
    // own.
    EXPECT_EQ(OrxCamDeviceCreate(nullptr, &h), ORX_CAM_ERR_ARGUMENT);
    EXPECT_EQ(OrxCamDeviceUpdate(nullptr, 0, 0, 0), ORX_CAM_ERR_HANDLE);
}

TEST(Lifecycle, SensorQueryListsTheModes) {
    Device d;
    d.open_sensor();
    OrxCamSensorQuery q{};
    ASSERT_EQ(OrxCamDeviceSensorQuery(d.h, &q), 0);
    ASSERT_EQ(q.count, 3u);
    // Words of the first entry at their offsets in the 820-byte record.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&q);
    // A 4-byte count comes first, then entries of 68 bytes, or 17 words, each. Twelve entries fill
    // the record: 4 + 12 * 68 = 820. Word 12 of entry 0 is at 4 + 48 = 52, and word 16 of entry 2,
    // its last, at 4 + 136 + 64 = 204.
    auto word = [&](int entry, int w) { return isp_test::meta_u32(bytes, 4 + 68 * entry + 4 * w); };
    EXPECT_EQ(word(0, 12), 1920u);
    EXPECT_EQ(word(0, 13), 1080u);
    EXPECT_EQ(word(0, 10), 30u);
    EXPECT_EQ(word(0, 7), 1u);  // mode 0 feeds the second raw output
    // Mode 1 doesn't feed that output, which is why SecondRawOutputOnlyWhereTheSensorModeFeedsIt
    // expects path 4 to be refused there.
    EXPECT_EQ(word(1, 7), 0u);
    EXPECT_EQ(word(2, 16), 2u);
    EXPECT_EQ(word(3, 12), 0u);  // unused entries stay zero
}

}  // namespace
