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
        with_display = true;
        ::setenv("VELA_ISP_FPS", "30", 1);
        sensor_input();
        opt->outputs[2].enable = 0;
    }
};

// Takes the host's frames and gives them back, as a host does.
void give_back(KalCommonBufferQueue* queue) {
    KalCommonBuffer* b = nullptr;
    while (KalCommonBufferQueue_outputPop(queue, &b, 0) == 0) {
        KalCommonBufferQueue_inputPush(queue, &b);
    }
}

// The stream session takes one given-back buffer for each frame it hands
// over: an empty one serves the first.
void seed(KalCommonBufferQueue* queue) {
    KalCommonBuffer* b = nullptr;
    ASSERT_EQ(KalCommonBuffer_create(&b), 0);
    KalCommonBufferQueue_inputPush(queue, &b);
}

// Main-path sizes whose width and height are and are not the multiples of 16
// and 8 that the sink's caps round them to: the sink takes every frame, and
// the display counters count what it took.
TEST_F(CamflowDisplay, StreamedFramesReachTheWaylandSink) {
    VELA_SKIP_WITHOUT_COMPOSITOR();
    vela_test::HeadlessCompositor weston;
    ASSERT_TRUE(weston.running()) << weston.error();
    vela_test::ScopedEnvironment env(weston.client_environment());
    struct Size {
        uint32_t width, height;
    };
    open_driver();
    for (const Size size : {Size{160, 120}, Size{90, 62}, Size{66, 20}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        clear_traces();
        opt->outputs[0].width = size.width;
        opt->outputs[0].height = size.height;
        const uint64_t shown0 = load(gstPipeline.framesShown);
        const uint64_t dropped0 = load(gstPipeline.framesDropped);
        ASSERT_EQ(KalDriver_init(driver), 0);
        EXPECT_TRUE(display_thread_alive());
        seed(streamQueue);
        ASSERT_EQ(KalDriver_stream(driver, 1), 0);
        auto end = std::chrono::steady_clock::now() + 5s;
        while (rendered() < 5 && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(50ms);
            give_back(streamQueue);
        }
        ASSERT_EQ(KalDriver_stream(driver, 0), 0);
        EXPECT_GE(rendered(), 5u);
        // Once the sink has taken what the source held, "shown" is what it
        // rendered.
        end = std::chrono::steady_clock::now() + 5s;
        while (load(gstPipeline.framesShown) - shown0 != rendered() &&
               std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_EQ(load(gstPipeline.framesShown) - shown0, rendered());
        const uint64_t offered =
            load(driver->sessions[KAL_DRIVER_SESSION_STREAM].loops);  // one push per frame
        ASSERT_EQ(KalDriver_deinit(driver), 0);
        EXPECT_FALSE(display_thread_alive());
        EXPECT_EQ(gstPipeline.pipeline, nullptr);
        EXPECT_EQ(gstPipeline.appsrc, nullptr);
        EXPECT_EQ(gstPipeline.mainLoop, nullptr);
        // Every frame offered to the display was shown or dropped.
        EXPECT_EQ(
            load(gstPipeline.framesShown) - shown0 + load(gstPipeline.framesDropped) - dropped0,
            offered);
        EXPECT_TRUE(trace_texts(3).empty()) << trace_texts(3).front();
    }
}

// Waits until the display's source has started: before that it refuses
// frames (the pipeline itself plays only once the sink has a frame).
bool source_started() {
    auto* source = static_cast<GstElement*>(gstPipeline.appsrc);
    GstState state = GST_STATE_NULL;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (source != nullptr && state < GST_STATE_PAUSED &&
           std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(10ms);
        gst_element_get_state(source, &state, nullptr, 0);
    }
    return state >= GST_STATE_PAUSED;
}

// The frame the sink last rendered, or an empty vector.
std::vector<uint8_t> last_rendered_frame() {
    std::vector<uint8_t> bytes;
    auto* pipeline = static_cast<GstElement*>(gstPipeline.pipeline);
    GstIterator* sinks = gst_bin_iterate_sinks(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    if (gst_iterator_next(sinks, &item) == GST_ITERATOR_OK) {
        GstSample* sample = nullptr;
        g_object_get(g_value_get_object(&item), "last-sample", &sample, nullptr);
        GstMapInfo map;
        if (sample != nullptr &&
            gst_buffer_map(gst_sample_get_buffer(sample), &map, GST_MAP_READ)) {
            bytes.assign(map.data, map.data + map.size);
            gst_buffer_unmap(gst_sample_get_buffer(sample), &map);
        }
        if (sample != nullptr) {
            gst_sample_unref(sample);
        }
        g_value_unset(&item);
    }
    gst_iterator_free(sinks);
    return bytes;
}

// A main path narrower and lower than the caps: the sink gets NV12 frames of
// the caps' size, the picture at the top left (rows of the caps' width, the
// chroma plane after the caps' height) and a black margin.
TEST_F(CamflowDisplay, FramesAreLaidOutAsTheCapsSay) {
    VELA_SKIP_WITHOUT_COMPOSITOR();
    vela_test::HeadlessCompositor weston;
    ASSERT_TRUE(weston.running()) << weston.error();
    vela_test::ScopedEnvironment env(weston.client_environment());
    constexpr uint32_t kW = 90, kH = 62, kCapsW = 96, kCapsH = 64;
    opt->outputs[0].width = kW;
    opt->outputs[0].height = kH;
    open_driver();
    ASSERT_EQ(KalDriver_init(driver), 0);
    // Luma 17 + row + column (mod 200), chroma pairs (20 + row, 100 + column/2).
    std::vector<uint8_t> frame(kW * kH * 3 / 2);
    for (uint32_t y = 0; y < kH; ++y) {
        for (uint32_t x = 0; x < kW; ++x) {
            frame[y * kW + x] = static_cast<uint8_t>(17 + (y + x) % 200);
        }
    }
    for (uint32_t y = 0; y < kH / 2; ++y) {
        for (uint32_t x = 0; x < kW; x += 2) {
            frame[kW * kH + y * kW + x] = static_cast<uint8_t>(20 + y);
            frame[kW * kH + y * kW + x + 1] = static_cast<uint8_t>(100 + x / 2);
        }
    }
    ASSERT_TRUE(source_started());
    camflow::push_buffer_to_appsrc(frame.data(), frame.size());
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (rendered() < 1 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(rendered(), 1u);
    const std::vector<uint8_t> shown = last_rendered_frame();
    ASSERT_EQ(shown.size(), kCapsW * kCapsH * 3 / 2);
    int wrong = 0;
    for (uint32_t y = 0; y < kCapsH; ++y) {
        for (uint32_t x = 0; x < kCapsW; ++x) {
            const uint8_t want = y < kH && x < kW ? frame[y * kW + x] : 16;
            wrong += shown[y * kCapsW + x] != want;
        }
    }
    for (uint32_t y = 0; y < kCapsH / 2; ++y) {
        for (uint32_t x = 0; x < kCapsW; ++x) {
            const uint8_t want = y < kH / 2 && x < kW ? frame[kW * kH + y * kW + x] : 128;
            wrong += shown[kCapsW * kCapsH + y * kCapsW + x] != want;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(trace_texts(3).empty()) << trace_texts(3).front();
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
    // Frames still in the source or the sink are neither shown nor dropped
    // until the display ends.
    EXPECT_LE(shown + dropped, static_cast<uint64_t>(kFrames));
    EXPECT_GT(dropped, 0u);
    auto* source = static_cast<GstElement*>(gstPipeline.appsrc);
    guint64 level = 0;
    g_object_get(source, "current-level-buffers", &level, nullptr);
    EXPECT_LE(level, camflow::kDisplayQueueFrames);

    ASSERT_EQ(KalDriver_deinit(driver), 0);
    EXPECT_EQ(load(gstPipeline.framesShown) + load(gstPipeline.framesDropped),
              shown0 + dropped0 + kFrames);
    camflow::push_buffer_to_appsrc(frame.data(), frame.size());  // skipped again
    EXPECT_EQ(load(gstPipeline.framesShown) + load(gstPipeline.framesDropped),
              shown0 + dropped0 + kFrames);
}

// The bus's messages reach the tracer, not standard output: each one as a
// detail, the sink's warning where a host sees warnings, the sink's error as
// an error; the frame the sink could not take is counted as dropped.
TEST_F(CamflowDisplay, BusMessagesGoThroughTheTracer) {
    VELA_SKIP_WITHOUT_COMPOSITOR();
    auto has = [this](int32_t level, const std::string& text) {
        for (const std::string& t : trace_texts(level)) {
            if (t.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    auto wait_for = [&](int32_t level, const std::string& text) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!has(level, text) && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(20ms);
        }
        return has(level, text);
    };
    open_driver();
    {
        // No compositor to reach: the sink warns.
        vela_test::ScopedEnvironment env({"XDG_RUNTIME_DIR=", "WAYLAND_DISPLAY="});
        ::unsetenv("XDG_RUNTIME_DIR");
        ::unsetenv("WAYLAND_DISPLAY");
        testing::internal::CaptureStdout();
        ASSERT_EQ(KalDriver_init(driver), 0);
        EXPECT_TRUE(wait_for(2, "Could not initialise Wayland output"));
        ASSERT_EQ(KalDriver_deinit(driver), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("bus_callback"), std::string::npos) << out;
        EXPECT_TRUE(has(2, "Warning received from element waylandsink")) << trace_texts(2).size();
        EXPECT_TRUE(has(0, "bus_callback: is called with type 4\n"));
    }

    // A frame the sink cannot read (shorter than the caps say).
    vela_test::HeadlessCompositor weston;
    ASSERT_TRUE(weston.running()) << weston.error();
    vela_test::ScopedEnvironment env(weston.client_environment());
    clear_traces();
    const uint64_t shown0 = load(gstPipeline.framesShown);
    const uint64_t dropped0 = load(gstPipeline.framesDropped);
    testing::internal::CaptureStdout();
    ASSERT_EQ(KalDriver_init(driver), 0);
    std::vector<uint8_t> frame(64 * 32, 0x80);
    ASSERT_TRUE(source_started());
    camflow::push_buffer_to_appsrc(frame.data(), frame.size());
    EXPECT_TRUE(wait_for(3, "Error received from element waylandsink"));
    EXPECT_TRUE(has(3, "Debugging information: "));
    ASSERT_EQ(KalDriver_deinit(driver), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("bus_callback"), std::string::npos) << out;
    EXPECT_EQ(load(gstPipeline.framesShown), shown0);
    EXPECT_EQ(load(gstPipeline.framesDropped), dropped0 + 1);
}

// SIGINT and the host's own handler, whenever the host installs it: the
// display ends on SIGINT while camflow's handler is in place, the host's
// handler hears every SIGINT and stays installed, and a host without one can
// still be ended by SIGINT once the display is gone.
TEST(CamflowDisplaySignal, SigintReachesTheDisplayAndTheHost) {
    VELA_SKIP_WITHOUT_COMPOSITOR();
    vela_test::HeadlessCompositor weston;
    ASSERT_TRUE(weston.running()) << weston.error();
    struct Case {
        const char* mode;
        int status;
        std::vector<std::string> lines;  // in this order in the output
    };
    const Case cases[] = {
        {"before",
         0,
         {"streaming\n", "The signal has come :2\n", "display ended: yes\n",
          "frames after the end: 0\n", "host saw 1 interrupt(s)\n"}},
        {"after",
         0,
         {"streaming\n", "display ended: no\n", "interrupting myself\n",
          "host saw 2 interrupt(s)\n"}},
        {"none",
         128 + SIGINT,
         {"streaming\n", "The signal has come :2\n", "display ended: yes\n",
          "frames after the end: 0\n", "interrupting myself\n"}},
    };
    const auto dir = vela_test::fresh_test_dir("camflow-signal");
    const std::string proc = (dir / "isp_subdev0").string();
    std::ofstream(proc) << kProcText;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        vela_test::ProcessOptions options;
        options.env = weston.client_environment();
        options.env.push_back("VELA_ISP_PROC=" + proc);
        options.env.push_back("VELA_ISP_FPS=30");
        options.not_inherited.push_back("VELA_ISP_");
        options.interrupt_after_text = "streaming\n";
        options.interrupt_after_ms = 500;
        options.timeout_s = 60;
        const auto r = vela_test::run_program({CAMFLOW_DISPLAY_HOST, c.mode}, options);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        std::size_t at = 0;
        for (const std::string& line : c.lines) {
            at = r.out.find(line, at);
            ASSERT_NE(at, std::string::npos) << line << " in:\n" << r.out;
        }
        if (c.status != 0) {
            EXPECT_EQ(r.out.find("host saw"), std::string::npos) << r.out;  // it was ended
        }
    }
}

// A host that asks for no display gets none: no pipeline, nothing printed
// (not even for the compositor it does not have), and the stream runs.
TEST(CamflowDisplayOff, NoDisplayIsBuiltWhenTheHostAsksForNone) {
    const auto dir = vela_test::fresh_test_dir("camflow-no-display");
    const std::string proc = (dir / "isp_subdev0").string();
    std::ofstream(proc) << kProcText;
    vela_test::ProcessOptions options;
    options.env.push_back("VELA_ISP_PROC=" + proc);
    options.env.push_back("VELA_ISP_FPS=30");
    options.not_inherited.insert(options.not_inherited.end(),
                                 {"XDG_RUNTIME_DIR", "WAYLAND_", "GST_DEBUG"});
    options.timeout_s = 60;
    const auto r = vela_test::run_program({CAMFLOW_DISPLAY_HOST, "no-display"}, options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "streaming\ndisplay: none\nframes: yes\nhost saw 0 interrupt(s)\n");
    EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace camflow_test
