// Every block family keeps its configuration: GetConfig returns the documented
// defaults, then what SetConfig stored; Enable and Disable show in the status;
// statuses report the values in use. The sensor and the ISP registers likewise.
#include <functional>

#include "isp_fixture.h"

namespace {

using isp_test::Device;

using GetFn = int32_t (*)(OrxCamDeviceHandle, void*);
using SetFn = int32_t (*)(OrxCamDeviceHandle, const void*);
using SwitchFn = int32_t (*)(OrxCamDeviceHandle);

// One block family as the round-trip test sees it: its entry points behind untyped pointers, with
// the byte sizes of its structures. A null entry means the table offers no such call, and the test
// then skips the checks that need it.
struct Family {
    const char* name;
    std::size_t size;
    GetFn get;
    SetFn set;
    SwitchFn enable;
    SwitchFn disable;
    GetFn status;
    std::size_t status_size;
};

// The Cpd calls take an extra argument, fixed at 1 here so that they fit the common signatures.
// The value 2 is refused, as a later test checks.
int32_t cpd_get(OrxCamDeviceHandle h, void* c) {
    return OrxCamDeviceCpdGetConfig(h, 1, c);
}
int32_t cpd_set(OrxCamDeviceHandle h, const void* c) {
    return OrxCamDeviceCpdSetConfig(h, 1, c);
}

// Sizes are plain byte counts, so they do not follow a structure that changes. Only rows with both
// an enable and a status call go through the switching checks: 2Dnr, 3Dnr, Dpcc, Ccm and Wb.
const Family kFamilies[] = {
    {"2Dnr", 280, OrxCamDevice2DnrGetConfig, OrxCamDevice2DnrSetConfig, OrxCamDevice2DnrEnable,
     OrxCamDevice2DnrDisable, OrxCamDevice2DnrGetStatus, 20},
    {"3Dnr", 240, OrxCamDevice3DnrGetConfig, OrxCamDevice3DnrSetConfig, OrxCamDevice3DnrEnable,
     OrxCamDevice3DnrDisable, OrxCamDevice3DnrGetStatus, 20},
    {"Ae", 4292, OrxCamDeviceAeGetConfig, OrxCamDeviceAeSetConfig, nullptr, OrxCamDeviceAeDisable,
     nullptr, 0},
    {"Af", 284, OrxCamDeviceAfGetConfig, OrxCamDeviceAfSetConfig, nullptr, OrxCamDeviceAfDisable,
     nullptr, 0},
    {"Awb", 12, OrxCamDeviceAwbGetConfig, OrxCamDeviceAwbSetConfig, nullptr, OrxCamDeviceAwbDisable,
     nullptr, 0},
    {"Bls", 424, OrxCamDeviceBlsGetConfig, OrxCamDeviceBlsSetConfig, nullptr, nullptr,
     OrxCamDeviceBlsGetStatus, 24},
    {"Dpcc", 9340, OrxCamDeviceDpccGetConfig, OrxCamDeviceDpccSetConfig, OrxCamDeviceDpccEnable,
     OrxCamDeviceDpccDisable, OrxCamDeviceDpccGetStatus, 8260},
    {"Ccm", 48, OrxCamDeviceCcmGetConfig, OrxCamDeviceCcmSetConfig, OrxCamDeviceCcmEnable,
     OrxCamDeviceCcmDisable, OrxCamDeviceCcmGetStatus, 56},
    {"Wb", 16, OrxCamDeviceWbGetConfig, OrxCamDeviceWbSetConfig, OrxCamDeviceWbEnable,
     OrxCamDeviceWbDisable, OrxCamDeviceWbGetStatus, 24},
    {"Cnr", 6, OrxCamDeviceCnrGetConfig, OrxCamDeviceCnrSetConfig, OrxCamDeviceCnrEnable,
     OrxCamDeviceCnrDisable, nullptr, 0},
    {"Ee", 424, OrxCamDeviceEeGetConfig, OrxCamDeviceEeSetConfig, OrxCamDeviceEeEnable,
     OrxCamDeviceEeDisable, nullptr, 0},
    {"Gc", 48, OrxCamDeviceGcGetConfig, OrxCamDeviceGcSetConfig, OrxCamDeviceGcEnable,
     OrxCamDeviceGcDisable, nullptr, 0},
    {"GWdr", 80, OrxCamDeviceGWdrGetConfig, OrxCamDeviceGWdrSetConfig, OrxCamDeviceGWdrEnable,
     OrxCamDeviceGWdrDisable, nullptr, 0},
    {"Lsc", 2344, OrxCamDeviceLscGetConfig, OrxCamDeviceLscSetConfig, OrxCamDeviceLscEnable,
     OrxCamDeviceLscDisable, nullptr, 0},
    {"Wdr", 3, OrxCamDeviceWdrGetConfig, OrxCamDeviceWdrSetConfig, OrxCamDeviceWdrEnable,
     OrxCamDeviceWdrDisable, nullptr, 0},
    {"Cpd", 516, cpd_get, cpd_set, OrxCamDeviceCpdExpandEnable, OrxCamDeviceCpdExpandDisable,
     nullptr, 0},
    {"Dmsc", 40, OrxCamDeviceDmscGetConfig, OrxCamDeviceDmscSetConfig, OrxCamDeviceDmscEnable,
     OrxCamDeviceDmscDisable, nullptr, 0},
};

// A configuration the checks accept: table mode 0 and no points where the
// block has them, every other byte from a pattern.
std::vector<uint8_t> pattern_for(const Family& f) {
    std::vector<uint8_t> bytes(f.size);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The factor 7 is odd, so all 256 byte values occur before the pattern repeats (3, 10, 17,
        // ...). A field stored at the wrong offset or left out therefore shows in the comparison.
        bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    const std::string name = f.name;
    if (name == "2Dnr" || name == "3Dnr" || name == "Bls" || name == "Dpcc") {
        // The pattern would put 3, 10, 17, 24 in these bytes, which is not mode 0.
        std::memset(bytes.data(), 0, 4);        // table mode 0
        // The pattern's own byte would be 31 at offset 4 and 195 at offset 8256, both above 20.
        // For 2Dnr a count of 21 is already refused.
        bytes[name == "Dpcc" ? 8256 : 4] = 20;  // point count
    }
    return bytes;
}

TEST(Blocks, ConfigurationRoundTripsAndSwitches) {
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.name);
        // Each family gets a device of its own, so the first status read cannot show what an
        // earlier family switched on.
        Device d;
        d.open_sensor();
        d.connect();
        // Set, then read back exactly, with a guard byte after the structure untouched.
        const std::vector<uint8_t> written = pattern_for(f);
        // A failed ASSERT leaves the whole test, so later families are not tried; the trace above
        // names the family that stopped it. EXPECT failures let the loop go on.
        ASSERT_EQ(f.set(d.h, written.data()), 0);
        // Filled with 0xEE so that a read which writes nothing fails the comparison. The extra
        // last byte lies outside the compared range and is checked separately for an overrun.
        std::vector<uint8_t> read(f.size + 1, 0xEE);
        ASSERT_EQ(f.get(d.h, read.data()), 0);
        EXPECT_TRUE(std::equal(written.begin(), written.end(), read.begin()));
        EXPECT_EQ(read[f.size], 0xEE);
        if (f.status != nullptr && f.enable != nullptr) {
            std::vector<uint8_t> status(f.status_size, 0);
            // The first byte of each status is taken as the enabled flag. The buffer is reused, so
            // the later 1 and the final 0 can only appear if the calls write them.
            ASSERT_EQ(f.status(d.h, status.data()), 0);
            EXPECT_EQ(status[0], 0);  // disabled at first
            ASSERT_EQ(f.enable(d.h), 0);
            ASSERT_EQ(f.status(d.h, status.data()), 0);
            EXPECT_EQ(status[0], 1);
            ASSERT_EQ(f.disable(d.h), 0);
            ASSERT_EQ(f.status(d.h, status.data()), 0);
            EXPECT_EQ(status[0], 0);
        }
        // Null is tried on a device that has just accepted real calls, so the refusal is due to
        // the pointer and not to the handle or the device's state.
        EXPECT_EQ(f.get(d.h, nullptr), ORX_CAM_ERR_ARGUMENT);
        EXPECT_EQ(f.set(d.h, nullptr), ORX_CAM_ERR_ARGUMENT);
    }
}

TEST(Blocks, DocumentedDefaults) {
    Device d;
    d.create(false);
    OrxCamWbConfig wb{};
    ASSERT_EQ(OrxCamDeviceWbGetConfig(d.h, &wb), 0);
    // Exact float comparison works here because the value is expected to be stored and returned
    // without arithmetic.
    EXPECT_EQ(wb.gains[0], 1.667f);
    EXPECT_EQ(wb.gains[3], 1.25f);
    OrxCamCcmConfig ccm{};
    ASSERT_EQ(OrxCamDeviceCcmGetConfig(d.h, &ccm), 0);
    const OrxCamCcmConfig identity{{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}};
    // Twelve floats fill the 48 bytes without padding, so a bytewise comparison covers the matrix
    // and the offsets at once.
    EXPECT_EQ(std::memcmp(&ccm, &identity, sizeof ccm), 0);
    OrxCamBlsStatus bls{};
    ASSERT_EQ(OrxCamDeviceBlsGetStatus(d.h, &bls), 0);
    EXPECT_EQ(bls.levels[0], 256u);
    EXPECT_EQ(bls.levels[3], 256u);
    OrxCam2DnrConfig dnr{};
    ASSERT_EQ(OrxCamDevice2DnrGetConfig(d.h, &dnr), 0);
    EXPECT_EQ(dnr.manualP1, 1u);
    EXPECT_EQ(dnr.manualP3, 4);
    uint8_t threshold = 0;
    ASSERT_EQ(OrxCamDeviceDmscGetThreshold(d.h, &threshold), 0);
    EXPECT_EQ(threshold, 4);
    // Sets a value other than the default 4, so the read that follows proves the setter took
    // effect.
    ASSERT_EQ(OrxCamDeviceDmscSetThreshold(d.h, 9), 0);
    ASSERT_EQ(OrxCamDeviceDmscGetThreshold(d.h, &threshold), 0);
    EXPECT_EQ(threshold, 9);
}

TEST(Blocks, BadTablesAreRefusedAndChangeNothing) {
    Device d;
    d.create(false);
    OrxCam2DnrConfig c{};
    ASSERT_EQ(OrxCamDevice2DnrGetConfig(d.h, &c), 0);
    // Each bad copy starts again from the accepted configuration, so exactly one field is wrong at
    // a time and the second refusal cannot come from the table mode.
    OrxCam2DnrConfig bad = c;
    bad.tableMode = 2;
    EXPECT_EQ(OrxCamDevice2DnrSetConfig(d.h, &bad), ORX_CAM_ERR_ARGUMENT);
    bad = c;
    bad.pointCount = 21;
    EXPECT_EQ(OrxCamDevice2DnrSetConfig(d.h, &bad), ORX_CAM_ERR_ARGUMENT);
    OrxCam2DnrConfig after{};
    // Reads the stored configuration again: both refused calls must have left it byte for byte as
    // it was.
    ASSERT_EQ(OrxCamDevice2DnrGetConfig(d.h, &after), 0);
    EXPECT_EQ(std::memcmp(&c, &after, sizeof c), 0);
    uint8_t curves[516] = {};
    EXPECT_EQ(OrxCamDeviceCpdSetConfig(d.h, 2, curves), ORX_CAM_ERR_ARGUMENT);  // one curve set
    OrxCamRoi roi{};
    // The limit is 25 regions: 26 is refused through the Ae call and 25 accepted through the Awb
    // call.
    roi.count = 26;
    EXPECT_EQ(OrxCamDeviceAeSetRoi(d.h, &roi), ORX_CAM_ERR_ARGUMENT);
    roi.count = 25;
    EXPECT_EQ(OrxCamDeviceAwbSetRoi(d.h, &roi), ORX_CAM_OK);
}

// In table mode the status reports the gain point nearest the sensor's gain.
TEST(Blocks, StatusFollowsTheSensorGain) {
    Device d;
    d.open_sensor();
    OrxCam2DnrConfig c{};
    c.tableMode = 1;
    c.pointCount = 3;
    // Points are unevenly spaced and each carries its own p1 and p3, so the status tells which
    // point was chosen.
    const float gains[3] = {1.0f, 4.0f, 8.0f};
    for (int i = 0; i < 3; ++i) {
        c.gains[i] = gains[i];
        c.p1[i] = 10u + static_cast<uint32_t>(i);
        c.p2[i] = 0.5f * static_cast<float>(i);
        c.p3[i] = static_cast<uint8_t>(30 + i);
    }
    ASSERT_EQ(OrxCamDevice2DnrSetConfig(d.h, &c), 0);
    struct Step {
        float analog;
        uint32_t p1;
        uint8_t p3;
    };
    // 1.0 hits point 0 exactly. 5.0 is 1 away from 4.0 and 3 away from 8.0, so point 1 applies.
    // 14.0 lies beyond the last point and stays on point 2.
    for (const Step& s : {Step{1.0f, 10, 30}, Step{5.0f, 11, 31}, Step{14.0f, 12, 32}}) {
        OrxCamSensorGain gain{};
        // The current gain is read first so that only the analogue part changes and the other
        // fields keep values the sensor accepts. The table is set once, so a new status comes from
        // the gain alone.
        ASSERT_EQ(OrxCamDeviceSensorGetGain(d.h, &gain), 0);
        gain.analogGain = s.analog;
        ASSERT_EQ(OrxCamDeviceSensorSetGain(d.h, &gain), 0);
        OrxCam2DnrStatus st{};
        ASSERT_EQ(OrxCamDevice2DnrGetStatus(d.h, &st), 0);
        EXPECT_EQ(st.p1, s.p1);
        EXPECT_EQ(st.p3, s.p3);
    }
    // Zero-initialised, so the table mode is 0 and the status must report the manual levels.
    OrxCamBlsConfig bls{};
    bls.manualLevels[0] = 100;
    bls.manualLevels[3] = 300;
    ASSERT_EQ(OrxCamDeviceBlsSetConfig(d.h, &bls), 0);
    OrxCamBlsStatus st{};
    ASSERT_EQ(OrxCamDeviceBlsGetStatus(d.h, &st), 0);
    EXPECT_EQ(st.levels[0], 100u);
    EXPECT_EQ(st.levels[3], 300u);
}

TEST(Sensor, SettingsRoundTripWithinTheirLimits) {
    Device d;
    d.open_sensor();
    OrxCamSensorGain gain{};
    ASSERT_EQ(OrxCamDeviceSensorGetGain(d.h, &gain), 0);
    EXPECT_EQ(gain.analogMax, 16.0f);
    gain.analogGain = 2.5f;
    gain.digitalGain = 1.5f;
    ASSERT_EQ(OrxCamDeviceSensorSetGain(d.h, &gain), 0);
    OrxCamSensorGain back{};
    ASSERT_EQ(OrxCamDeviceSensorGetGain(d.h, &back), 0);
    EXPECT_EQ(back.analogGain, 2.5f);
    EXPECT_EQ(back.digitalGain, 1.5f);
    // Just above the maximum of 16.0 checked before. The status read further down must still show
    // 2.5, so a refused gain is not stored.
    gain.analogGain = 17.0f;
    EXPECT_EQ(OrxCamDeviceSensorSetGain(d.h, &gain), ORX_CAM_ERR_ARGUMENT);

    OrxCamSensorExposure exposure{};
    ASSERT_EQ(OrxCamDeviceSensorGetExposureControl(d.h, &exposure), 0);
    // Mode 0 allows up to 33000 us, so 20000 is accepted and the 40000 tried next is not.
    exposure.exposureUs = 20000;
    ASSERT_EQ(OrxCamDeviceSensorSetExposureControl(d.h, &exposure), 0);
    exposure.exposureUs = 40000;  // longer than a frame of mode 0
    EXPECT_EQ(OrxCamDeviceSensorSetExposureControl(d.h, &exposure), ORX_CAM_ERR_ARGUMENT);

    OrxCamSensorStatus status{};
    ASSERT_EQ(OrxCamDeviceSensorGetStatus(d.h, &status), 0);
    EXPECT_EQ(status.gain.analogGain, 2.5f);
    // Still the last accepted exposure, not the refused 40000.
    EXPECT_EQ(status.exposure.exposureUs, 20000.0f);
    OrxCamSensorInfo info{};
    ASSERT_EQ(OrxCamDeviceSensorGetInfo(d.h, &info), 0);
    EXPECT_STREQ(info.name, "VSIM2M");
    EXPECT_EQ(info.exposureUnitUs, 29.6f);

    OrxCamFocusPosition focus{600, 3};
    ASSERT_EQ(OrxCamDeviceSensorSetFocusPositon(d.h, &focus), 0);
    OrxCamFocusRead read{};
    ASSERT_EQ(OrxCamDeviceSensorGetFocusPositon(d.h, &read), 0);
    EXPECT_EQ(read.position.position, 600u);
    EXPECT_EQ(read.position.speed, 3u);
    EXPECT_EQ(read.range.maximum, 1023u);
    // One past the top of the focus range, whose last valid position is 1023.
    focus.position = 1024;
    EXPECT_EQ(OrxCamDeviceSensorSetFocusPositon(d.h, &focus), ORX_CAM_ERR_ARGUMENT);

    OrxCamSensorRegister reg{0x0202, 0x1234};
    ASSERT_EQ(OrxCamDeviceSensorSetRegister(d.h, &reg), 0);
    // Cleared before the read, so 0x1234 can only come back from the device.
    reg.value = 0;
    ASSERT_EQ(OrxCamDeviceSensorGetRegister(d.h, &reg), 0);
    EXPECT_EQ(reg.value, 0x1234);
    reg = {0x0000, 0};
    ASSERT_EQ(OrxCamDeviceSensorGetRegister(d.h, &reg), 0);
    EXPECT_EQ(reg.value, 0x5632);  // chip id
    reg.value = 1;
    EXPECT_EQ(OrxCamDeviceSensorSetRegister(d.h, &reg), ORX_CAM_ERR_ARGUMENT);  // read-only
    const OrxCamTestPattern bad{1, 9};
    EXPECT_EQ(OrxCamDeviceSensorSetTestPattern(d.h, &bad), ORX_CAM_ERR_ARGUMENT);
}

TEST(Registers, IspRegistersAndHardwareId) {
    Device d;
    d.create(false);
    uint32_t id = 0;
    ASSERT_EQ(OrxCamDeviceGetHardwareId(d.h, &id), 0);
    EXPECT_EQ(id, 0x2A1F0300u);
    // Starts at a value that is not the id, so the comparison fails if the read leaves it alone.
    uint32_t value = 1;
    ASSERT_EQ(OrxCamDeviceReadRegister(d.h, 0, &value), 0);
    EXPECT_EQ(value, id);
    ASSERT_EQ(OrxCamDeviceWriteRegister(d.h, 0x100, 0xDEADBEEF), 0);
    ASSERT_EQ(OrxCamDeviceReadRegister(d.h, 0x100, &value), 0);
    EXPECT_EQ(value, 0xDEADBEEFu);
    // The neighbouring register was never written and must read 0. The variable still holds
    // 0xDEADBEEF from the previous read, so the zero has to come from the device.
    ASSERT_EQ(OrxCamDeviceReadRegister(d.h, 0x104, &value), 0);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(OrxCamDeviceWriteRegister(d.h, 0, 1), ORX_CAM_ERR_ARGUMENT);           // the id
    // Registers are four bytes apart, and 0x102 is not a multiple of 4.
    EXPECT_EQ(OrxCamDeviceWriteRegister(d.h, 0x102, 1), ORX_CAM_ERR_ARGUMENT);       // unaligned
    EXPECT_EQ(OrxCamDeviceReadRegister(d.h, 0x4000, &value), ORX_CAM_ERR_ARGUMENT);  // outside
}

}  // namespace
