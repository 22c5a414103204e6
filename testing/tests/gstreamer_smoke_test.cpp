// The display's ground: NV12 frames pushed into the display's own launch
// description reach waylandsink on the headless compositor (natively), and
// the GStreamer this build links (the arm64 sysroot's in the cross build,
// under qemu) runs an appsrc pipeline to its end and finds its plugins.
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

#include "compositor.h"

namespace {

constexpr int kFrames = 30;
constexpr int kRate = 30;

// The display's launch description, word for word.
std::string display_launch(int width, int height) {
    std::array<char, 256> text{};
    std::snprintf(text.data(), text.size(),
                  "appsrc name=mysrc ! video/x-raw, format=NV12, width=%d, height=%d, "
                  "framerate=%d/1 ! waylandsink ",
                  width, height, kRate);
    return text.data();
}

// The same with a sink that needs no display.
std::string fake_launch(int width, int height) {
    std::array<char, 256> text{};
    std::snprintf(text.data(), text.size(),
                  "appsrc name=mysrc ! video/x-raw, format=NV12, width=%d, height=%d, "
                  "framerate=%d/1 ! fakesink ",
                  width, height, kRate);
    return text.data();
}

struct Unref {
    void operator()(GstElement* e) const { gst_object_unref(e); }
    void operator()(GstBus* b) const { gst_object_unref(b); }
    void operator()(GstPad* p) const { gst_object_unref(p); }
    void operator()(GstMessage* m) const { gst_message_unref(m); }
    void operator()(GstStructure* s) const { gst_structure_free(s); }
};
template <typename T>
using Owned = std::unique_ptr<T, Unref>;

struct PipelineRun {
    std::string error;        // empty when the pipeline reached its end
    int buffers_at_sink = 0;  // counted on the sink's pad
    guint64 rendered = 0;     // the sink's own count
    guint64 dropped = 0;
    std::string sink_factory;
};

GstPadProbeReturn count_buffer(GstPad*, GstPadProbeInfo*, gpointer counter) {
    static_cast<std::atomic<int>*>(counter)->fetch_add(1);
    return GST_PAD_PROBE_OK;
}

// Pushes kFrames NV12 frames with timestamps at kRate into the pipeline's
// appsrc, then end of stream, and waits (bounded) for the end or an error.
PipelineRun run_pipeline(const std::string& description, int width, int height) {
    PipelineRun run;
    GError* error = nullptr;
    Owned<GstElement> pipeline(gst_parse_launch(description.c_str(), &error));
    if (error != nullptr) {
        run.error = std::string("parse: ") + error->message;
        g_error_free(error);
        return run;
    }
    Owned<GstElement> src(gst_bin_get_by_name(GST_BIN(pipeline.get()), "mysrc"));
    GstIterator* sinks = gst_bin_iterate_sinks(GST_BIN(pipeline.get()));
    GValue item = G_VALUE_INIT;
    Owned<GstElement> sink;
    if (gst_iterator_next(sinks, &item) == GST_ITERATOR_OK) {
        sink.reset(GST_ELEMENT(g_value_dup_object(&item)));
        g_value_unset(&item);
    }
    gst_iterator_free(sinks);
    if (!src || !sink) {
        run.error = "no appsrc named mysrc or no sink";
        return run;
    }
    run.sink_factory = GST_OBJECT_NAME(gst_element_get_factory(sink.get()));

    std::atomic<int> buffers{0};
    Owned<GstPad> sink_pad(gst_element_get_static_pad(sink.get(), "sink"));
    gst_pad_add_probe(sink_pad.get(), GST_PAD_PROBE_TYPE_BUFFER, count_buffer, &buffers, nullptr);

    g_object_set(src.get(), "format", GST_FORMAT_TIME, nullptr);
    if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        run.error = "the pipeline refused to play";
    }
    Owned<GstBus> bus(gst_element_get_bus(pipeline.get()));
    const gsize size = static_cast<gsize>(width) * height * 3 / 2;
    for (int i = 0; i < kFrames && run.error.empty(); ++i) {
        // At most one frame waits in the source (bounded memory), and an
        // error on the bus ends the run instead of a wait for ever.
        for (int waited_ms = 0; run.error.empty(); waited_ms += 10) {
            if (gst_app_src_get_current_level_bytes(GST_APP_SRC(src.get())) == 0) {
                break;
            }
            Owned<GstMessage> failed(
                gst_bus_timed_pop_filtered(bus.get(), 10 * GST_MSECOND, GST_MESSAGE_ERROR));
            if (failed) {
                GError* err = nullptr;
                gst_message_parse_error(failed.get(), &err, nullptr);
                run.error = err->message;
                g_error_free(err);
            } else if (waited_ms > 30000) {
                run.error = "frame " + std::to_string(i) + " not taken within 30 s";
            }
        }
        if (!run.error.empty()) {
            break;
        }
        GstBuffer* frame = gst_buffer_new_allocate(nullptr, size, nullptr);
        GstMapInfo map;
        gst_buffer_map(frame, &map, GST_MAP_WRITE);
        // A luma ramp that moves with the frame number, neutral chroma.
        for (gsize k = 0; k < static_cast<gsize>(width) * height; ++k) {
            map.data[k] = static_cast<guint8>((k % width) + i * 8);
        }
        std::fill(map.data + static_cast<gsize>(width) * height, map.data + size, 0x80);
        gst_buffer_unmap(frame, &map);
        GST_BUFFER_PTS(frame) = gst_util_uint64_scale(i, GST_SECOND, kRate);
        GST_BUFFER_DURATION(frame) = gst_util_uint64_scale(1, GST_SECOND, kRate);
        if (gst_app_src_push_buffer(GST_APP_SRC(src.get()), frame) != GST_FLOW_OK) {
            run.error = "push " + std::to_string(i) + " refused";
        }
    }
    if (run.error.empty()) {
        gst_app_src_end_of_stream(GST_APP_SRC(src.get()));
        Owned<GstMessage> done(gst_bus_timed_pop_filtered(
            bus.get(), 60 * GST_SECOND,
            static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
        if (!done) {
            run.error = "no end of stream within 60 s";
        } else if (GST_MESSAGE_TYPE(done.get()) == GST_MESSAGE_ERROR) {
            GError* err = nullptr;
            gchar* debug = nullptr;
            gst_message_parse_error(done.get(), &err, &debug);
            run.error = std::string(err->message) + " (" + (debug ? debug : "") + ")";
            g_error_free(err);
            g_free(debug);
        }
    }
    GstStructure* stats = nullptr;
    g_object_get(sink.get(), "stats", &stats, nullptr);
    if (stats != nullptr) {
        Owned<GstStructure> owned(stats);
        gst_structure_get_uint64(stats, "rendered", &run.rendered);
        gst_structure_get_uint64(stats, "dropped", &run.dropped);
    }
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    run.buffers_at_sink = buffers.load();
    return run;
}

class GStreamerSmoke : public testing::Test {
  protected:
    static void SetUpTestSuite() { gst_init(nullptr, nullptr); }
};

TEST_F(GStreamerSmoke, Nv12FramesReachWaylandsinkOnTheHeadlessCompositor) {
    VELA_SKIP_WITHOUT_COMPOSITOR();
    vela_test::HeadlessCompositor weston;
    ASSERT_TRUE(weston.running()) << weston.error();
    vela_test::ScopedEnvironment env(weston.client_environment());

    const PipelineRun run = run_pipeline(display_launch(1920, 1080), 1920, 1080);
    ASSERT_EQ(run.error, "") << "weston's log:\n" << weston.log();
    EXPECT_EQ(run.sink_factory, "waylandsink");
    EXPECT_EQ(run.buffers_at_sink, kFrames);
    // A frame that came too late may be dropped on a loaded machine, but
    // every frame is accounted for and the compositor was shown some.
    EXPECT_EQ(run.rendered + run.dropped, static_cast<guint64>(kFrames));
    EXPECT_GT(run.rendered, 0u);
    EXPECT_TRUE(weston.running()) << weston.log();
}

TEST_F(GStreamerSmoke, AppsrcPipelineRunsToItsEnd) {
    const PipelineRun run = run_pipeline(fake_launch(640, 480), 640, 480);
    ASSERT_EQ(run.error, "");
    EXPECT_EQ(run.sink_factory, "fakesink");
    EXPECT_EQ(run.buffers_at_sink, kFrames);
    EXPECT_EQ(run.rendered, static_cast<guint64>(kFrames));
}

// Without a compositor, waylandsink fails the start with an error on the bus
// instead of hanging the pusher.
TEST_F(GStreamerSmoke, WaylandsinkWithoutACompositorFailsTheStart) {
    vela_test::ScopedEnvironment env(
        {"XDG_RUNTIME_DIR=/nonexistent-vela-runtime", "WAYLAND_DISPLAY=vela-no-such-display"});
    const PipelineRun run = run_pipeline(display_launch(320, 240), 320, 240);
    EXPECT_NE(run.error, "");
    EXPECT_EQ(run.rendered, 0u);
}

// The display's elements exist for this build's architecture: natively from
// this machine's plugins, in the cross build from the sysroot's.
TEST_F(GStreamerSmoke, DisplayElementsAreRegistered) {
    for (const char* name : {"appsrc", "capsfilter", "waylandsink", "fakesink"}) {
        GstElementFactory* factory = gst_element_factory_find(name);
        EXPECT_NE(factory, nullptr) << name;
        if (factory != nullptr) {
            gst_object_unref(factory);
        }
    }
}

}  // namespace
