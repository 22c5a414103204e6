// The display pipeline and its thread.
//
// Ownership and order. The display state below owns the main context, the
// main loop's thread and the SIGINT pipe; gstPipeline holds the elements and
// the main loop, guarded by the state's lock wherever another thread may be
// using them. Set-up (host thread) builds the pipeline and starts the
// display thread. The display thread plays the pipeline, runs the main loop
// until it is quit (by release, or by SIGINT), then stops the pipeline and
// releases the elements and the main loop. Release (host thread, at units
// deinit) quits the loop through a source on the display's own context (so a
// quit that comes before the loop runs is not lost), joins the thread, and
// then releases whatever the thread did not. The stream thread takes its own
// reference to the source before pushing, so no element is released while it
// is in use.
//
// SIGINT. While the display thread runs, SIGINT goes to onSignal, which only
// writes the signal number into a pipe (and then calls the handler that was
// installed before, if any, so the host still hears it). The main loop reads
// the pipe, prints "The signal has come :<n>" and quits. The previous handler
// is put back when the loop ends.
#include "display.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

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
constexpr const char* kBusDebugFormat = "Debugging information: %s\n";
constexpr const char* kAllocateFormat = "%s: Error: Failed to allocate gst_buffer\n";
constexpr const char* kPushErrorText = "Error pushing buffer to appsrc";
constexpr const char* kSourceName = "mysrc";
constexpr const char* kThreadName = "camflow-display";

struct DisplayState {
    std::mutex lock;  // gstPipeline's element and loop pointers
    GMainContext* context = nullptr;
    std::thread thread;
    int signal_pipe[2] = {-1, -1};
    GSource* signal_source = nullptr;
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

int fit_int(int64_t value) {
    return value > INT32_MAX ? INT32_MAX : static_cast<int>(value);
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

void install_signal(int fd) {
    struct sigaction action {};
    action.sa_sigaction = onSignal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    g_signal_fd.store(fd);
    struct sigaction previous {};
    sigaction(SIGINT, nullptr, &previous);
    g_previous_action = previous;
    sigaction(SIGINT, &action, nullptr);
}

void restore_signal() {
    struct sigaction previous = g_previous_action;
    sigaction(SIGINT, &previous, nullptr);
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

gboolean bus_callback(GstBus*, GstMessage* message, gpointer) {
    std::printf(kBusFormat, "bus_callback", static_cast<int>(GST_MESSAGE_TYPE(message)));
    std::fflush(stdout);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        g_printerr(kBusErrorFormat, GST_OBJECT_NAME(message->src),
                   error != nullptr ? error->message : "");
        g_printerr(kBusDebugFormat, debug != nullptr ? debug : "none");
        if (error != nullptr) {
            g_error_free(error);
        }
        g_free(debug);
    }
    return TRUE;
}

gboolean quit_loop(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

// Takes the elements and the loop out of gstPipeline (under the lock) and
// releases them.
void release_objects() {
    GstElement* appsrc = nullptr;
    GstElement* pipeline = nullptr;
    GMainLoop* loop = nullptr;
    {
        std::lock_guard<std::mutex> guard(state().lock);
        appsrc = element(gstPipeline.appsrc);
        pipeline = element(gstPipeline.pipeline);
        loop = static_cast<GMainLoop*>(gstPipeline.mainLoop);
        gstPipeline.appsrc = nullptr;
        gstPipeline.pipeline = nullptr;
        gstPipeline.mainLoop = nullptr;
    }
    if (appsrc != nullptr) {
        gst_object_unref(appsrc);
    }
    if (pipeline != nullptr) {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
    if (loop != nullptr) {
        g_main_loop_unref(loop);
    }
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
    const int64_t w = (static_cast<int64_t>(width) + 15) / 16 * 16;
    const int64_t h = (static_cast<int64_t>(height) + 7) / 8 * 8;
    // Truncated toward zero; a rate that is not a number or does not fit an
    // int is taken as 0 (any rate).
    int rate = 0;
    if (std::isfinite(frameRate) && std::fabs(frameRate) < 2147483520.0f) {
        rate = static_cast<int>(frameRate);
    }
    gchar* text = g_strdup_printf(kLaunchFormat, fit_int(w), fit_int(h), rate);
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
    }
    try {
        s.thread = std::thread([] { threadFunction(nullptr); });
        pthread_setname_np(s.thread.native_handle(), kThreadName);
    } catch (...) {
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
    GstElement* appsrc = nullptr;
    {
        std::lock_guard<std::mutex> guard(state().lock);
        if (gstPipeline.appsrc == nullptr) {
            return;  // no display: nothing to show the frame on
        }
        appsrc = GST_ELEMENT(gst_object_ref(element(gstPipeline.appsrc)));
    }
    GstAppSrc* source = GST_APP_SRC(appsrc);
    if (gst_app_src_get_current_level_buffers(source) >= kDisplayQueueFrames) {
        shared(gstPipeline.framesDropped).fetch_add(1);
        gst_object_unref(appsrc);
        return;
    }
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, length, nullptr);
    if (buffer == nullptr) {
        std::printf(kAllocateFormat, "push_buffer_to_appsrc");
        std::fflush(stdout);
        shared(gstPipeline.framesDropped).fetch_add(1);
        gst_object_unref(appsrc);
        return;
    }
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        std::memcpy(map.data, data, length);
        gst_buffer_unmap(buffer, &map);
    }
    if (gst_app_src_push_buffer(source, buffer) != GST_FLOW_OK) {
        std::puts(kPushErrorText);
        std::fflush(stdout);
        shared(gstPipeline.framesDropped).fetch_add(1);
    } else {
        shared(gstPipeline.framesShown).fetch_add(1);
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
    camflow::install_signal(s.signal_pipe[1]);
    g_main_loop_run(loop);
    camflow::restore_signal();
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    g_main_loop_unref(loop);
    camflow::release_objects();
    g_main_context_pop_thread_default(s.context);
    return nullptr;
}

}  // extern "C"
