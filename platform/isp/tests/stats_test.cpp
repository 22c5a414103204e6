// Statistics measured on the frames the device makes: exposure cells follow
// the exposure, the focus measure peaks where the lens is sharp, automatic
// white balance finds the light's colour.
#include <numeric>

#include "isp_fixture.h"

namespace {

using isp_test::Device;
using isp_test::Memories;
using isp_test::ScopedEnv;

class Stats : public ::testing::Test {
  protected:
    ScopedEnv fps_{"VELA_ISP_FPS", "200"};
    Device d;
    Memories m0;

    void SetUp() override {
        d.open_sensor();
        d.connect();
        d.setup_output(0, isp_test::out_format(320, 240, ORX_CAM_FMT_NV12), m0);
        d.stream(1);
    }

    // Lets `count` frames through (each measured), returns the last index.
    uint32_t frames(int count) {
        uint32_t index = 0;
        for (int i = 0; i < count; ++i) {
            OrxCamBuffer* b = nullptr;
            EXPECT_EQ(OrxCamDeviceDeQueBuffer(d.h, 0, &b), 0);
            if (b == nullptr) {
                return index;
            }
            index = b->frameIndex;
            EXPECT_EQ(OrxCamDeviceEnQueBuffer(d.h, 0, b), 0);
        }
        return index;
    }

    // Drains frames made before a setting changed.
    void settle() { frames(8); }
};

TEST_F(Stats, ExposureCellsFollowTheExposure) {
    ASSERT_EQ(OrxCamDeviceExpV2Enable(d.h), 0);
    const OrxCamExpV2Window whole{0, 0, 0, 0};
    ASSERT_EQ(OrxCamDeviceExpV2SetMeasureWindow(d.h, &whole), 0);
    uint32_t means[2] = {};
    const float exposures[2] = {5000, 15000};
    for (int i = 0; i < 2; ++i) {
        OrxCamSensorExposure e{};
        ASSERT_EQ(OrxCamDeviceSensorGetExposureControl(d.h, &e), 0);
        e.exposureUs = exposures[i];
        ASSERT_EQ(OrxCamDeviceSensorSetExposureControl(d.h, &e), 0);
        settle();
        auto s = std::make_unique<OrxCamExpV2Statistics>();
        ASSERT_EQ(OrxCamDeviceExpV2GetStatistics(d.h, s.get()), 0);
        means[i] = s->mean;
        // The ramp rises left to right: the right cell of a row is brighter.
        EXPECT_GT(s->cells[32 * 64 + 60], s->cells[32 * 64 + 2]);
        EXPECT_LE(*std::max_element(s->cells, s->cells + 4096), 4095u);
    }
    EXPECT_GT(means[1], means[0] + 200);
}

TEST_F(Stats, FocusMeasurePeaksAtTheSharpLensPosition) {
    ASSERT_EQ(OrxCamDeviceAfmSetThreshold(d.h, 0), 0);
    const OrxCamAfmWindow window{0, 16, 320, 200, 0};
    ASSERT_EQ(OrxCamDeviceAfmSetMeasureWindow(d.h, &window), 0);
    ASSERT_EQ(OrxCamDeviceAfmEnable(d.h), 0);
    uint32_t state = 0;
    ASSERT_EQ(OrxCamDeviceAfmGetStatus(d.h, &state), 0);
    EXPECT_EQ(state, 1u);
    uint32_t sharpness[3] = {};
    const uint32_t positions[3] = {0, 400, 900};
    for (int i = 0; i < 3; ++i) {
        const OrxCamFocusPosition focus{positions[i], 0};
        ASSERT_EQ(OrxCamDeviceSensorSetFocusPositon(d.h, &focus), 0);
        settle();
        OrxCamAfmStatistics s{};
        ASSERT_EQ(OrxCamDeviceAfmGetStatistics(d.h, &s), 0);
        sharpness[i] = s.sharpness;
        EXPECT_GT(s.pixelCount, 0u);
    }
    EXPECT_GT(sharpness[1], sharpness[0]);
    EXPECT_GT(sharpness[1], sharpness[2]);
    ASSERT_EQ(OrxCamDeviceAfmDisable(d.h), 0);
    ASSERT_EQ(OrxCamDeviceAfmGetStatus(d.h, &state), 0);
    EXPECT_EQ(state, 0u);
}

TEST_F(Stats, AutomaticWhiteBalanceFindsTheLight) {
    ASSERT_EQ(OrxCamDeviceRegisterAwbLib(d.h, &Orx3aAwbLib), 0);
    ASSERT_EQ(OrxCamDeviceAwbEnable(d.h), 0);
    settle();
    OrxCamWbStatus st{};
    ASSERT_EQ(OrxCamDeviceWbGetStatus(d.h, &st), 0);
    // Grey-world gains lean against the light (R 0.6, B 0.8 of green).
    EXPECT_NEAR(st.gains[1], 1.0f, 1e-6);
    EXPECT_GT(st.gains[0], st.gains[3]);
    EXPECT_GT(st.gains[3], 1.05f);
    OrxCamAwbColorTempWeight w{};
    ASSERT_EQ(OrxCamDeviceAwbGetColorTempWeight(d.h, &w), 0);
    EXPECT_NEAR(std::accumulate(w.weights, w.weights + 7, 0.0f), 1.0f, 1e-4);
    // Red under blue: the light is on the cool side of 4100 K.
    EXPECT_GT(w.weights[5] + w.weights[6], w.weights[0] + w.weights[1]);

    ASSERT_EQ(OrxCamDeviceAwbDisable(d.h), 0);
    ASSERT_EQ(OrxCamDeviceWbEnable(d.h), 0);
    const OrxCamWbConfig manual{{2.0f, 1.0f, 1.0f, 1.5f}};
    ASSERT_EQ(OrxCamDeviceWbSetConfig(d.h, &manual), 0);
    ASSERT_EQ(OrxCamDeviceWbGetStatus(d.h, &st), 0);
    EXPECT_EQ(st.gains[0], 2.0f);
    EXPECT_EQ(st.gains[3], 1.5f);
}

TEST_F(Stats, AutomaticExposureAndFocusMoveTheSensor) {
    ASSERT_EQ(OrxCamDeviceRegisterAeLib(d.h, &Orx3aAeLib), 0);
    ASSERT_EQ(OrxCamDeviceAfRegister(d.h, &Orx3aAfLib), 0);
    OrxCamSensorExposure e{};
    ASSERT_EQ(OrxCamDeviceSensorGetExposureControl(d.h, &e), 0);
    e.exposureUs = 1000;  // far too dark
    ASSERT_EQ(OrxCamDeviceSensorSetExposureControl(d.h, &e), 0);
    ASSERT_EQ(OrxCamDeviceAeEnable(d.h), 0);
    ASSERT_EQ(OrxCamDeviceAfEnable(d.h), 0);
    // Exposure grows by at most a quarter a frame and the lens moves 8 steps
    // a frame: both get there within a few dozen frames, whatever the timing.
    OrxCamSensorStatus status{};
    OrxCamFocusRead focus{};
    for (int i = 0; i < 60; ++i) {
        frames(1);
        ASSERT_EQ(OrxCamDeviceSensorGetStatus(d.h, &status), 0);
        ASSERT_EQ(OrxCamDeviceSensorGetFocusPositon(d.h, &focus), 0);
        if (status.exposure.exposureUs > 3000.0f && focus.position.position > 40) {
            break;
        }
    }
    EXPECT_GT(status.exposure.exposureUs, 3000.0f);
    EXPECT_EQ(status.state, 2u);
    EXPECT_GT(focus.position.position, 40u);
    EXPECT_LE(focus.position.position, 400u);  // and stops where the lens is sharp
}

}  // namespace
