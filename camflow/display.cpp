// The display pipeline and its thread.
//
// Ownership and order. The display state below owns the main context, the
// main loop's thread, the SIGINT pipe, the sink and the frame geometry;
// gstPipeline holds the elements and the main loop, guarded by the state's
// lock wherever another thread may be using them. Set-up (host thread) builds
// the pipeline, installs the SIGINT handler and starts the display thread.
// The display thread plays the pipeline, runs the main loop until it is quit
// (by release, or by SIGINT), then stops the pipeline and releases the
// elements and the main loop. Release (host thread, at units deinit) quits the
// loop through a source on the display's own context (so a quit that comes
// before the loop runs is not lost), joins the thread, and then releases
// whatever the thread did not. The stream thread pushes under the lock, so no
// frame goes into a source that is being released.
//
// Frames. The caps round the path's width up to 16 and its height up to 8;
// the sink reads every frame as NV12 of the caps' size, so a frame of the
// path's own size is copied into one of the caps' size (black margin).
// framesShown counts the frames the sink rendered (its own count, taken as
// each next frame reaches it, whenever the source runs dry, and when the
// display ends); framesDropped counts the frames offered and not shown: those
// the source did not take at once, and, when the display ends, those it took
// that the sink never rendered.
//
// Bus messages go to the tracer: each one as a detail (level 0), warnings at
// level 2, errors at level 3.
//
// SIGINT. While the display runs, SIGINT goes to onSignal, which only writes
// the signal number into a pipe (and then calls the handler that was
// installed before, if any, so the host still hears it). The main loop reads
// the pipe, prints "The signal has come :<n>" and quits. When the display
// ends, the earlier handler is put back only if onSignal is still the one
// installed: a handler the host installed meanwhile stays.
#include "display.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "camflow.h"
#include "trace.h"

namespace camflow {
namespace {

constexpr const char* kLaunchFormat =
    "appsrc name=mysrc ! video/x-raw, format=NV12, width=%d, height=%d, framerate=%d/1 ! "
    "waylandsink ";
constexpr const char* kParseErrorFormat = "Error parsing pipeline: %s\n";
constexpr const char* kNoAppsrcText = "Failed to get appsrc element";
constexpr const char* kSignalFormat = "The signal has come :%d\n";
constexpr const char* kBusFormat = "%s: is called with type %d\n";
constexpr const char* kBusErrorFormat = "Error received from element %s: %s\n";
constexpr const char* kBusWarningFormat = "Warning received from element %s: %s\n";
constexpr const char* kBusDebugFormat = "Debugging information: %s\n";
constexpr const char* kAllocateFormat = "%s: Error: Failed to allocate gst_buffer\n";
constexpr const char* kPushErrorText = "Error pushing buffer to appsrc";
constexpr const char* kSourceName = "mysrc";
constexpr const char* kThreadName = "camflow-display";

// NV12 black, for the margin of a frame narrower or lower than the caps.
constexpr uint8_t kBlackLuma = 16;
constexpr uint8_t kBlackChroma = 128;

// A frame's geometry: the path's own and the caps'.
struct Geometry {
    uint32_t width = 0, height = 0;
    uint32_t capsWidth = 0, capsHeight = 0;
};

struct DisplayState {
    std::mutex lock;  // gstPipeline's element and loop pointers, accepted
    GMainContext* context = nullptr;
    std::thread thread;
    int signal_pipe[2] = {-1, -1};
    GSource* signal_source = nullptr;
    // Set before the pipeline plays and read by its streaming thread, which
    // ends before they change.
    Geometry geometry;
    GstElement* sink = nullptr;  // own reference while the pipeline exists
    uint64_t shownBefore = 0;    // framesShown when this display was set up
    // Frames the source took (under lock).
    uint64_t accepted = 0;
};

// Never destroyed: a host that exits without deinit must not run the
// destructor of a thread that is still joinable.
DisplayState& state() {
    static auto* s = new DisplayState;
    return *s;
}

// Read by onSignal in signal context: the pipe's write end and the handler
// that was installed before.
std::atomic<int> g_signal_fd{-1};
struct sigaction g_previous_action {};

GstElement* element(void* pointer) {
    return static_cast<GstElement*>(pointer);
}

void onSignal(int number, siginfo_t* info, void* context) {
    const int saved = errno;
    const int fd = g_signal_fd.load();
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(number);
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    const struct sigaction& previous = g_previous_action;
    if ((previous.sa_flags & SA_SIGINFO) != 0) {
        if (previous.sa_sigaction != nullptr) {
            previous.sa_sigaction(number, info, context);
        }
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN &&
               previous.sa_handler != nullptr) {
        previous.sa_handler(number);
    }
    errno = saved;
}

bool is_on_signal(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == onSignal;
}

void install_signal(int fd) {
    struct sigaction action {};
    action.sa_sigaction = onSignal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    g_signal_fd.store(fd);
    struct sigaction previous {};
    sigaction(SIGINT, nullptr, &previous);
    if (!is_on_signal(previous)) {  // never chain to itself
        g_previous_action = previous;
    }
    sigaction(SIGINT, &action, nullptr);
}

// Puts the earlier handler back unless the host has installed one of its own
// since: that one stays.
void restore_signal() {
    struct sigaction current {};
    sigaction(SIGINT, nullptr, &current);
    if (is_on_signal(current)) {
        struct sigaction previous = g_previous_action;
        sigaction(SIGINT, &previous, nullptr);
    }
    g_signal_fd.store(-1);
}

// On the display thread: a signal number arrived through the pipe.
gboolean signal_arrived(gint fd, GIOCondition, gpointer) {
    unsigned char numbers[16];
    const ssize_t got = ::read(fd, numbers, sizeof numbers);
    for (ssize_t i = 0; i < got; ++i) {
        std::printf(kSignalFormat, static_cast<int>(numbers[i]));
    }
    std::fflush(stdout);
    std::lock_guard<std::mutex> guard(state().lock);
    if (gstPipeline.mainLoop != nullptr) {
        g_main_loop_quit(static_cast<GMainLoop*>(gstPipeline.mainLoop));
    }
    return G_SOURCE_CONTINUE;
}

// An error (level 3) or a warning (level 2) of the bus, with its debugging
// text, through the tracer.
void trace_problem(GstMessage* message) {
    const bool is_error = GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR;
    GError* error = nullptr;
    gchar* debug = nullptr;
    if (is_error) {
        gst_message_parse_error(message, &error, &debug);
    } else {
        gst_message_parse_warning(message, &error, &debug);
    }
    const char* source = GST_MESSAGE_SRC(message) != nullptr ? GST_MESSAGE_SRC_NAME(message) : "";
    source = source != nullptr ? source : "";
    const char* text = error != nullptr ? error->message : "";
    const int32_t level = is_error ? kError : kWarning;
    if (is_error) {
        KalCommonTracer_print(KalCommonTracerHandle, level, kBusErrorFormat, source, text);
    } else {
        KalCommonTracer_print(KalCommonTracerHandle, level, kBusWarningFormat, source, text);
    }
    KalCommonTracer_print(KalCommonTracerHandle, level, kBusDebugFormat,
                          debug != nullptr ? debug : "none");
    if (error != nullptr) {
        g_error_free(error);
    }
    g_free(debug);
}

gboolean bus_callback(GstBus*, GstMessage* message, gpointer) {
    KalCommonTracer_print(KalCommonTracerHandle, kDetail, kBusFormat, "bus_callback",
                          static_cast<int>(GST_MESSAGE_TYPE(message)));
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR ||
        GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING) {
        trace_problem(message);
    }
    return TRUE;
}

gboolean quit_loop(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

// The frames the sink has rendered.
uint64_t sink_rendered(GstElement* sink) {
    GstStructure* stats = nullptr;
    g_object_get(sink, "stats", &stats, nullptr);
    guint64 rendered = 0;
    if (stats != nullptr) {
        gst_structure_get_uint64(stats, "rendered", &rendered);
        gst_structure_free(stats);
    }
    return rendered;
}

// Brings framesShown up to what this display's sink has rendered (it never
// goes back) and returns that count.
uint64_t note_shown(const DisplayState& s) {
    if (s.sink == nullptr) {
        return 0;
    }
    const uint64_t rendered = sink_rendered(s.sink);
    const uint64_t shown = s.shownBefore + rendered;
    auto counter = shared(gstPipeline.framesShown);
    uint64_t seen = counter.load();
    while (seen < shown && !counter.compare_exchange_weak(seen, shown)) {
    }
    return rendered;
}

// On the streaming thread, as a frame reaches the sink (the one before it is
// done by then) and when the source runs dry (the last one is).
GstPadProbeReturn frame_reaches_sink(GstPad*, GstPadProbeInfo*, gpointer) {
    note_shown(state());
    return GST_PAD_PROBE_OK;
}

void source_runs_dry(GstAppSrc*, guint, gpointer) {
    note_shown(state());
}

// Takes the elements and the loop out of gstPipeline (under the lock) and
// releases them. Whoever takes the pipeline stops it and settles the
// counters: what the sink rendered is shown, the rest of what the source took
// is dropped.
void release_objects() {
    DisplayState& s = state();
    GstElement* appsrc = nullptr;
    GstElement* pipeline = nullptr;
    GMainLoop* loop = nullptr;
    uint64_t accepted = 0;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        appsrc = element(gstPipeline.appsrc);
        pipeline = element(gstPipeline.pipeline);
        loop = static_cast<GMainLoop*>(gstPipeline.mainLoop);
        gstPipeline.appsrc = nullptr;
        gstPipeline.pipeline = nullptr;
        gstPipeline.mainLoop = nullptr;
        accepted = s.accepted;
        s.accepted = 0;
    }
    if (appsrc != nullptr) {
        gst_object_unref(appsrc);
    }
    if (pipeline != nullptr) {
        note_shown(s);  // before the stop, which clears the sink's count
        gst_element_set_state(pipeline, GST_STATE_NULL);  // no streaming thread after this
        const uint64_t shown = shared(gstPipeline.framesShown).load() - s.shownBefore;
        shared(gstPipeline.framesDropped).fetch_add(accepted > shown ? accepted - shown : 0);
        if (s.sink != nullptr) {
            gst_object_unref(s.sink);
            s.sink = nullptr;
        }
        gst_object_unref(pipeline);
    }
    if (loop != nullptr) {
        g_main_loop_unref(loop);
    }
}

// The pipeline's sink (a new reference), or null.
GstElement* find_sink(GstElement* pipeline) {
    GstElement* sink = nullptr;
    GstIterator* sinks = gst_bin_iterate_sinks(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    if (gst_iterator_next(sinks, &item) == GST_ITERATOR_OK) {
        sink = GST_ELEMENT(g_value_dup_object(&item));
        g_value_unset(&item);
    }
    gst_iterator_free(sinks);
    if (sink != nullptr &&
        g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "stats") == nullptr) {
        gst_object_unref(sink);  // a sink that keeps no count
        sink = nullptr;
    }
    return sink;
}

// Watches the sink take frames, for framesShown.
void watch_sink(GstElement* sink, GstElement* appsrc) {
    if (sink == nullptr) {
        return;
    }
    if (GstPad* pad = gst_element_get_static_pad(sink, "sink")) {
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, frame_reaches_sink, nullptr, nullptr);
        gst_object_unref(pad);
    }
    GstAppSrcCallbacks callbacks{};
    callbacks.need_data = source_runs_dry;
    gst_app_src_set_callbacks(GST_APP_SRC(appsrc), &callbacks, nullptr, nullptr);
}

Geometry geometry_of(uint32_t width, uint32_t height) {
    Geometry g;
    g.width = width;
    g.height = height;
    g.capsWidth =
        static_cast<uint32_t>(std::min<uint64_t>((uint64_t{width} + 15) / 16 * 16, INT32_MAX));
    g.capsHeight =
        static_cast<uint32_t>(std::min<uint64_t>((uint64_t{height} + 7) / 8 * 8, INT32_MAX));
    return g;
}

// A buffer for the sink holding one frame: an NV12 frame of the path's own
// size comes out as one of the caps' size, its picture at the top left and
// a black margin; anything else is copied as it is.
GstBuffer* frame_buffer(const void* data, std::size_t length, const Geometry& g) {
    const uint64_t w = g.width, h = g.height, cw = g.capsWidth, ch = g.capsHeight;
    const uint64_t chroma_row = (w + 1) / 2 * 2;
    const uint64_t chroma_rows = (h + 1) / 2;
    const bool padded =
        w > 0 && h > 0 && length == w * h + chroma_row * chroma_rows && (cw != w || ch != h);
    const uint64_t size = padded ? cw * ch + cw * (ch / 2) : length;
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
    if (buffer == nullptr) {
        return nullptr;
    }
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        gst_buffer_unref(buffer);
        return nullptr;
    }
    const auto* from = static_cast<const uint8_t*>(data);
    if (!padded) {
        std::memcpy(map.data, from, length);
    } else {
        uint8_t* luma = map.data;
        for (uint64_t row = 0; row < h; ++row) {
            std::memcpy(luma + row * cw, from + row * w, w);
            std::memset(luma + row * cw + w, kBlackLuma, cw - w);
        }
        std::memset(luma + h * cw, kBlackLuma, (ch - h) * cw);
        uint8_t* chroma = map.data + cw * ch;
        const uint8_t* chroma_from = from + w * h;
        for (uint64_t row = 0; row < chroma_rows; ++row) {
            std::memcpy(chroma + row * cw, chroma_from + row * chroma_row, chroma_row);
            std::memset(chroma + row * cw + chroma_row, kBlackChroma, cw - chroma_row);
        }
        std::memset(chroma + chroma_rows * cw, kBlackChroma, (ch / 2 - chroma_rows) * cw);
    }
    gst_buffer_unmap(buffer, &map);
    return buffer;
}

void close_signal_pipe(DisplayState& s) {
    for (int& fd : s.signal_pipe) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
}

void release_context(DisplayState& s) {
    if (s.signal_source != nullptr) {
        g_source_destroy(s.signal_source);
        g_source_unref(s.signal_source);
        s.signal_source = nullptr;
    }
    close_signal_pipe(s);
    if (s.context != nullptr) {
        g_main_context_unref(s.context);
        s.context = nullptr;
    }
}

}  // namespace

std::string launch_description(uint32_t width, uint32_t height, float frameRate) {
    const Geometry g = geometry_of(width, height);
    // Truncated toward zero; a rate that is not a number or does not fit an
    // int is taken as 0 (any rate).
    int rate = 0;
    if (std::isfinite(frameRate) && std::fabs(frameRate) < 2147483520.0f) {
        rate = static_cast<int>(frameRate);
    }
    gchar* text = g_strdup_printf(kLaunchFormat, static_cast<int>(g.capsWidth),
                                  static_cast<int>(g.capsHeight), rate);
    std::string description(text);
    g_free(text);
    return description;
}

int display_setup(uint32_t width, uint32_t height, float frameRate) {
    display_release();  // a display left by an earlier init never runs twice
    DisplayState& s = state();
    gst_init(nullptr, nullptr);
    const std::string description = launch_description(width, height, frameRate);
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (error != nullptr) {
        std::printf(kParseErrorFormat, error->message);
        std::fflush(stdout);
        g_error_free(error);
        if (pipeline != nullptr) {
            gst_object_unref(pipeline);
        }
        return -1;
    }
    GstElement* appsrc =
        GST_IS_BIN(pipeline) ? gst_bin_get_by_name(GST_BIN(pipeline), kSourceName) : nullptr;
    if (appsrc == nullptr) {
        std::puts(kNoAppsrcText);
        std::fflush(stdout);
        gst_object_unref(pipeline);
        return -1;
    }
    if (::pipe2(s.signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        gst_object_unref(appsrc);
        gst_object_unref(pipeline);
        return -1;
    }
    s.sink = find_sink(pipeline);
    watch_sink(s.sink, appsrc);
    s.context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(s.context, FALSE);
    GstBus* bus = gst_element_get_bus(pipeline);
    GSource* watch = gst_bus_create_watch(bus);
    g_source_set_callback(watch, G_SOURCE_FUNC(bus_callback), nullptr, nullptr);
    g_source_attach(watch, s.context);
    g_source_unref(watch);
    gst_object_unref(bus);
    s.signal_source = g_unix_fd_source_new(s.signal_pipe[0], G_IO_IN);
    g_source_set_callback(s.signal_source, G_SOURCE_FUNC(signal_arrived), nullptr, nullptr);
    g_source_attach(s.signal_source, s.context);
    {
        std::lock_guard<std::mutex> guard(s.lock);
        gstPipeline.pipeline = pipeline;
        gstPipeline.appsrc = appsrc;
        gstPipeline.mainLoop = loop;
        s.geometry = geometry_of(width, height);
        s.shownBefore = shared(gstPipeline.framesShown).load();
        s.accepted = 0;
    }
    // Installed here, on the host's thread, so that it is in place when
    // init returns: a handler the host installs after init replaces it.
    install_signal(s.signal_pipe[1]);
    try {
        s.thread = std::thread([] { threadFunction(nullptr); });
        pthread_setname_np(s.thread.native_handle(), kThreadName);
    } catch (...) {
        restore_signal();
        release_objects();
        release_context(s);
        return -1;
    }
    return 0;
}

void display_release() {
    DisplayState& s = state();
    if (s.thread.joinable()) {
        GSource* quit = g_idle_source_new();
        GMainLoop* loop = nullptr;
        {
            std::lock_guard<std::mutex> guard(s.lock);
            loop = static_cast<GMainLoop*>(gstPipeline.mainLoop);
            if (loop != nullptr) {
                g_main_loop_ref(loop);
            }
        }
        if (loop != nullptr) {
            g_source_set_callback(quit, quit_loop, loop,
                                  reinterpret_cast<GDestroyNotify>(g_main_loop_unref));
            g_source_attach(quit, s.context);
        }
        g_source_unref(quit);
        s.thread.join();
    }
    release_objects();
    release_context(s);
}

void push_buffer_to_appsrc(const void* data, std::size_t length) {
    DisplayState& s = state();
    GstElement* appsrc = nullptr;
    Geometry geometry;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (gstPipeline.appsrc == nullptr) {
            return;  // no display: nothing to show the frame on
        }
        appsrc = GST_ELEMENT(gst_object_ref(element(gstPipeline.appsrc)));
        geometry = s.geometry;
    }
    GstAppSrc* source = GST_APP_SRC(appsrc);
    if (gst_app_src_get_current_level_buffers(source) >= kDisplayQueueFrames) {
        shared(gstPipeline.framesDropped).fetch_add(1);
        gst_object_unref(appsrc);
        return;
    }
    GstBuffer* buffer = frame_buffer(data, length, geometry);
    if (buffer == nullptr) {
        std::printf(kAllocateFormat, "push_buffer_to_appsrc");
        std::fflush(stdout);
        shared(gstPipeline.framesDropped).fetch_add(1);
        gst_object_unref(appsrc);
        return;
    }
    // Pushed under the lock, so that release counts every frame the source
    // took; the push does not wait.
    bool current = false;
    bool pushed = false;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        current = gstPipeline.appsrc == appsrc;
        if (current) {
            pushed = gst_app_src_push_buffer(source, buffer) == GST_FLOW_OK;  // takes buffer
            s.accepted += pushed ? 1 : 0;
        }
    }
    if (!current) {
        gst_buffer_unref(buffer);  // the display ended meanwhile: skipped
    } else if (!pushed) {
        std::puts(kPushErrorText);
        std::fflush(stdout);
        shared(gstPipeline.framesDropped).fetch_add(1);
    }
    gst_object_unref(appsrc);
}

}  // namespace camflow

extern "C" {

KalDriverDisplay gstPipeline = {};

void* threadFunction(void*) {
    camflow::DisplayState& s = camflow::state();
    GstElement* pipeline = nullptr;
    GMainLoop* loop = nullptr;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        pipeline = camflow::element(gstPipeline.pipeline);
        loop = static_cast<GMainLoop*>(gstPipeline.mainLoop);
        if (pipeline == nullptr || loop == nullptr) {
            return nullptr;
        }
        gst_object_ref(pipeline);
        g_main_loop_ref(loop);
    }
    g_main_context_push_thread_default(s.context);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    g_main_loop_run(loop);
    camflow::restore_signal();
    camflow::note_shown(s);  // before the stop, which clears the sink's count
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    g_main_loop_unref(loop);
    camflow::release_objects();
    g_main_context_pop_thread_default(s.context);
    return nullptr;
}

}  // extern "C"
