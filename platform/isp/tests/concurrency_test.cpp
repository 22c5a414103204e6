// Session threads dequeue and enqueue while the host switches streaming and
// programs blocks; a device destroyed under a waiting dequeue wakes it. Meant
// for ThreadSanitizer as much as for the results.
#include <atomic>
#include <thread>

#include "isp_fixture.h"

namespace {

using isp_test::Device;
using isp_test::Memories;
using isp_test::ScopedEnv;

TEST(Concurrency, SessionsAndHostAtOnce) {
    ScopedEnv fps("VELA_ISP_FPS", "500");
    ScopedEnv wait("VELA_ISP_DQ_TIMEOUT_MS", "20");
    Device d;
    d.open_sensor();
    d.connect();
    Memories m0, m3;
    d.setup_output(0, isp_test::out_format(320, 240, ORX_CAM_FMT_NV12), m0);
    d.setup_output(3, isp_test::out_format(320, 240, ORX_CAM_FMT_RAW10, 10), m3);
    ASSERT_EQ(OrxCamDeviceRegisterAwbLib(d.h, &Orx3aAwbLib), 0);

    std::atomic<bool> running{true};
    std::atomic<int> frames{0};
    std::atomic<int> bad{0};
    auto session = [&](uint32_t path) {
        while (running) {
            OrxCamBuffer* b = nullptr;
            const int32_t s = OrxCamDeviceDeQueBuffer(d.h, path, &b);
            if (s == 0) {
                // Read the frame as a session would, then give it back.
                volatile uint8_t first = isp_test::buffer_data(b)[0];
                (void)first;
                ++frames;
                if (OrxCamDeviceEnQueBuffer(d.h, path, b) != 0) {
                    ++bad;
                }
            } else if (s != ORX_CAM_ERR_TIMEOUT && s != ORX_CAM_ERR_STATE) {
                ++bad;
            }
        }
    };
    std::thread stream(session, 0u);
    std::thread raw(session, 3u);
    for (int round = 0; round < 20; ++round) {
        d.stream(round % 2 == 0 ? 0x9u : 0x1u);
        OrxCamWbStatus st{};
        EXPECT_EQ(OrxCamDeviceWbGetStatus(d.h, &st), 0);
        EXPECT_EQ(round % 3 == 0 ? OrxCamDeviceAwbEnable(d.h) : OrxCamDeviceAwbDisable(d.h), 0);
        OrxCamSensorExposure e{};
        EXPECT_EQ(OrxCamDeviceSensorGetExposureControl(d.h, &e), 0);
        e.exposureUs = static_cast<float>(2000 + 500 * round);
        EXPECT_EQ(OrxCamDeviceSensorSetExposureControl(d.h, &e), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The sessions go on until they have seen frames enough (a sanitizer
    // build makes a frame in tens of milliseconds).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (frames.load() <= 10 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    d.stream(0);
    running = false;
    stream.join();
    raw.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(frames.load(), 10);
    ASSERT_EQ(OrxCamDeviceAwbDisable(d.h), 0);
    d.teardown_path(0, m0);
    d.teardown_path(3, m3);
}

TEST(Concurrency, DestroyWakesAWaitingDequeue) {
    ScopedEnv wait("VELA_ISP_DQ_TIMEOUT_MS", "60000");
    Device d;
    d.create(false);
    Memories m6;
    d.setup_input(6, isp_test::in_format(64, 64, ORX_CAM_FMT_NV12), m6);
    OrxCamBuffer* held[4] = {};
    for (OrxCamBuffer*& b : held) {
        ASSERT_EQ(OrxCamDeviceDeQueBuffer(d.h, 6, &b), 0);
    }
    std::atomic<int32_t> status{1};
    std::thread waiter([&] {
        OrxCamBuffer* b = nullptr;
        status = OrxCamDeviceDeQueBuffer(d.h, 6, &b);  // no free buffer: waits
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(OrxCamDeviceDestroy(d.h), 0);
    waiter.join();  // within the minute-long wait only if the destroy woke it
    EXPECT_EQ(status.load(), ORX_CAM_ERR_HANDLE);
    d.h = nullptr;
}

}  // namespace
