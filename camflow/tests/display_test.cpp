// The display: the launch description, frames reaching the Wayland sink of a
// headless compositor, the source's bounded queue, the display thread joined
// at deinit, and SIGINT during a stream.
#include "display.h"

#include <dirent.h>
#include <gst/gst.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

#include "compositor.h"
#include "harness.h"
#include "process.h"

namespace camflow_test {
namespace {

using namespace std::chrono_literals;

TEST(CamflowDisplayDescription, WidthHeightAndRateAsTheSinkNeedsThem) {
    struct Case {
        uint32_t width, height;
        float rate;
        const char* size_and_rate;
    };
    const Case cases[] = {
        {1918, 1078, 29.97f, "width=1920, height=1080, framerate=29/1"},
        {1920, 1080, 0.0f, "width=1920, height=1080, framerate=0/1"},
        {1921, 1081, 59.94f, "width=1936, height=1088, framerate=59/1"},
        {16, 8, 120.0f, "width=16, height=8, framerate=120/1"},
        {0, 0, -2.5f, "width=0, height=0, framerate=-2/1"},
        {64, 32, std::nanf(""), "width=64, height=32, framerate=0/1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size_and_rate);
        EXPECT_EQ(camflow::launch_description(c.width, c.height, c.rate),
                  std::string("appsrc name=mysrc ! video/x-raw, format=NV12, ") + c.size_and_rate +
                      " ! waylandsink ");
    }
}

bool display_thread_alive() {
    DIR* tasks = ::opendir("/proc/self/task");
    bool found = false;
    while (dirent* entry = tasks != nullptr ? ::readdir(tasks) : nullptr) {
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        found = found || name == "camflow-display";
    }
    if (tasks != nullptr) {
        ::closedir(tasks);
    }
    return found;
}

uint64_t load(uint64_t& counter) {
    return std::atomic_ref<uint64_t>(counter).load();
}

// Frames the Wayland sink of the display pipeline has rendered.
uint64_t rendered() {
    auto* pipeline = static_cast<GstElement*>(gstPipeline.pipeline);
    if (pipeline == nullptr) {
        return 0;
    }
    uint64_t count = 0;
    GstIterator* sinks = gst_bin_iterate_sinks(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(sinks, &item) == GST_ITERATOR_OK) {
        GstStructure* stats = nullptr;
        g_object_get(g_value_get_object(&item), "stats", &stats, nullptr);
        guint64 value = 0;
        if (stats != nullptr && gst_structure_get_uint64(stats, "rendered", &value)) {
            count += value;
        }
        if (stats != nullptr) {
            gst_structure_free(stats);
        }
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(sinks);
    return count;
}

class CamflowDisplay : public Harness {
  protected:
    void SetUp() override {
        Harness::SetUp();
        ::setenv("VELA_ISP_FPS", "30", 1);
        sensor_input();
        opt->outputs[2].enable = 0;
    }
};

TEST_F(CamflowDisplay, StreamedFramesReachTheWaylandSink) {
    VELA_SKIP_WITHOUT_COMPOSITOR();
    vela_test::HeadlessCompositor weston;
    ASSERT_TRUE(weston.running()) << weston.error();
    vela_test::ScopedEnvironment env(weston.client_environment());
    opt->outputs[0].width = 160;
    opt->outputs[0].height = 120;
    open_driver();
    ASSERT_EQ(KalDriver_init(driver), 0);
    EXPECT_TRUE(display_thread_alive());
    ASSERT_EQ(KalDriver_stream(driver, 1), 0);
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (rendered() < 5 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(50ms);
        KalCommonBuffer* b = nullptr;
        while (KalCommonBufferQueue_outputPop(streamQueue, &b, 0) == 0) {
            KalCommonBufferQueue_inputPush(streamQueue, &b);
        }
    }
    EXPECT_GE(rendered(), 5u);
    EXPECT_GE(load(gstPipeline.framesShown), 5u);
    ASSERT_EQ(KalDriver_stream(driver, 0), 0);
    ASSERT_EQ(KalDriver_deinit(driver), 0);
    EXPECT_FALSE(display_thread_alive());
    EXPECT_EQ(gstPipeline.pipeline, nullptr);
    EXPECT_EQ(gstPipeline.appsrc, nullptr);
    EXPECT_EQ(gstPipeline.mainLoop, nullptr);
}

TEST_F(CamflowDisplay, RepeatedInitAndDeinitLeaveNoDisplayThread) {
    VELA_SKIP_WITHOUT_COMPOSITOR();
    vela_test::HeadlessCompositor weston;
    ASSERT_TRUE(weston.running()) << weston.error();
    vela_test::ScopedEnvironment env(weston.client_environment());
    open_driver();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(KalDriver_init(driver), 0);
        EXPECT_TRUE(display_thread_alive());
        EXPECT_NE(gstPipeline.mainLoop, nullptr);
        ASSERT_EQ(KalDriver_stream(driver, 1), 0);
        std::this_thread::sleep_for(100ms);
        ASSERT_EQ(KalDriver_stream(driver, 0), 0);
        ASSERT_EQ(KalDriver_deinit(driver), 0);
        EXPECT_FALSE(display_thread_alive());
        EXPECT_EQ(gstPipeline.mainLoop, nullptr);
    }
    // A second init without deinit replaces the display, never doubles it.
    ASSERT_EQ(KalDriver_init(driver), 0);
    ASSERT_EQ(KalDriver_init(driver), 0);
    EXPECT_TRUE(display_thread_alive());
}

TEST_F(CamflowDisplay, SourceQueueIsBoundedAndDropsAreCounted) {
    VELA_SKIP_WITHOUT_COMPOSITOR();
    vela_test::HeadlessCompositor weston;
    ASSERT_TRUE(weston.running()) << weston.error();
    vela_test::ScopedEnvironment env(weston.client_environment());
    // Before any display exists a push is skipped.
    std::vector<uint8_t> frame(64 * 32 * 3 / 2, 0x80);
    const uint64_t shown0 = load(gstPipeline.framesShown);
    const uint64_t dropped0 = load(gstPipeline.framesDropped);
    camflow::push_buffer_to_appsrc(frame.data(), frame.size());
    EXPECT_EQ(load(gstPipeline.framesShown), shown0);
    EXPECT_EQ(load(gstPipeline.framesDropped), dropped0);

    open_driver();
    ASSERT_EQ(KalDriver_init(driver), 0);
    constexpr int kFrames = 300;
    for (int i = 0; i < kFrames; ++i) {
        camflow::push_buffer_to_appsrc(frame.data(), frame.size());
    }
    const uint64_t shown = load(gstPipeline.framesShown) - shown0;
    const uint64_t dropped = load(gstPipeline.framesDropped) - dropped0;
    EXPECT_EQ(shown + dropped, static_cast<uint64_t>(kFrames));
    EXPECT_GT(dropped, 0u);
    auto* source = static_cast<GstElement*>(gstPipeline.appsrc);
    guint64 level = 0;
    g_object_get(source, "current-level-buffers", &level, nullptr);
    EXPECT_LE(level, camflow::kDisplayQueueFrames);

    ASSERT_EQ(KalDriver_deinit(driver), 0);
    camflow::push_buffer_to_appsrc(frame.data(), frame.size());  // skipped again
    EXPECT_EQ(load(gstPipeline.framesShown) + load(gstPipeline.framesDropped),
              shown0 + dropped0 + kFrames);
}

TEST(CamflowDisplaySignal, SigintDuringAStreamEndsTheDisplayAndReachesTheHost) {
    VELA_SKIP_WITHOUT_COMPOSITOR();
    vela_test::HeadlessCompositor weston;
    ASSERT_TRUE(weston.running()) << weston.error();
    const auto dir = vela_test::fresh_test_dir("camflow-signal");
    const std::string proc = (dir / "isp_subdev0").string();
    std::ofstream(proc) << kProcText;
    vela_test::ProcessOptions options;
    options.env = weston.client_environment();
    options.env.push_back("VELA_ISP_PROC=" + proc);
    options.env.push_back("VELA_ISP_FPS=30");
    options.not_inherited.push_back("VELA_ISP_");
    options.interrupt_after_ms = 1500;
    options.timeout_s = 60;
    const auto r = vela_test::run_program({CAMFLOW_DISPLAY_HOST}, options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("streaming\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("The signal has come :2\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("display ended: yes\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("frames after the end: 0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("host saw 1 interrupt(s)\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace camflow_test
