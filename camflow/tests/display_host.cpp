// A small camera host for the display's end-to-end tests: the simulated
// sensor's main path shown while the stream session runs. How it treats
// SIGINT is its one argument:
//   before      installs a SIGINT handler of its own before KalDriver_open, as
//               a host does, and streams until SIGINT ends the display (or 10
//               seconds pass);
//   after       installs its handler only after KalDriver_init, streams until
//               its handler has seen SIGINT, ends the driver, and then sends
//               itself SIGINT once more: its handler must still be there;
//   none        has no handler: SIGINT ends the display, and after deinit a
//               SIGINT it sends itself must end the program;
//   no-display  asks the driver for no display (and has no compositor):
//               streams until it has received a few frames.
// It says what it saw on standard output, one line at a time.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "camflow.h"

namespace {

volatile sig_atomic_t g_interrupts = 0;

void on_interrupt(int) {
    g_interrupts = g_interrupts + 1;
}

void install_handler() {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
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

template <typename T>
T* record(KalDatabase database, const char* key) {
    void* r = nullptr;
    KalDatabase_query(database, key, &r);
    return static_cast<T*>(r);
}

void line(const char* text) {
    std::printf("%s\n", text);
    std::fflush(stdout);
}

// Gives the host's frames back; returns how many there were.
int give_back(KalCommonBufferQueue* queue) {
    int count = 0;
    KalCommonBuffer* b = nullptr;
    while (KalCommonBufferQueue_outputPop(queue, &b, 0) == 0) {
        KalCommonBufferQueue_inputPush(queue, &b);
        ++count;
    }
    return count;
}

// Streams until done() says so or 10 seconds pass; returns how many frames
// the host received.
template <typename Done>
int stream_until(KalCommonBufferQueue* queue, Done done) {
    int frames = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done(frames) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        frames += give_back(queue);
    }
    return frames;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "before";
    if (mode == "before") {
        install_handler();
    }

    KalDatabase database = nullptr;
    KalDatabase_open(nullptr, &database);
    auto* ipt = record<KalDatabaseInput>(database, "IPT");
    auto* opt = record<KalDatabaseOutput>(database, "OPT");
    auto* ss = record<KalDatabaseSensor>(database, "SS");
    record<KalDatabaseReport>(database, "RPT")->level = 2;
    ipt->inputMode = 2;
    ipt->frameRate = 30;
    std::strcpy(ss->name, "VSIM2M");
    ss->modeIndex = 2;
    opt->outputs[0].enable = 1;
    opt->outputs[0].width = 160;
    opt->outputs[0].height = 120;

    KalDriverParams params{};
    KalCommonBufferQueue_open(nullptr, &params.streamQueue);
    KalCommonBufferQueue_open(nullptr, &params.statisticsQueue);
    params.database = database;
    params.skipPipeline = 1;
    params.mode = 1;
    params.noDisplay = mode == "no-display" ? 1 : 0;
    KalDriver* driver = nullptr;
    if (KalDriver_open(&params, &driver) != 0 || KalDriver_init(driver) != 0) {
        line("start failed");
        return 1;
    }
    if (mode == "after") {
        install_handler();
    }
    // The stream session takes one given-back buffer for each frame it hands
    // over: an empty one serves the first.
    KalCommonBuffer* seed = nullptr;
    KalCommonBuffer_create(&seed);
    KalCommonBufferQueue_inputPush(params.streamQueue, &seed);
    if (KalDriver_stream(driver, 1) != 0) {
        line("start failed");
        return 1;
    }
    line("streaming");
    if (mode == "no-display") {
        line(gstPipeline.pipeline == nullptr && gstPipeline.appsrc == nullptr &&
                     !display_thread_alive()
                 ? "display: none"
                 : "display: built");
        const int frames = stream_until(params.streamQueue, [](int n) { return n >= 2; });
        line(frames >= 2 ? "frames: yes" : "frames: no");
    } else if (mode == "after") {
        stream_until(params.streamQueue, [](int) { return g_interrupts > 0; });
        line(display_thread_alive() ? "display ended: no" : "display ended: yes");
    } else {
        stream_until(params.streamQueue, [](int) { return !display_thread_alive(); });
        line(display_thread_alive() ? "display ended: no" : "display ended: yes");
        // Frames that come after the display ended find no source and are skipped.
        const uint64_t shown = __atomic_load_n(&gstPipeline.framesShown, __ATOMIC_RELAXED);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::printf("frames after the end: %llu\n",
                    static_cast<unsigned long long>(
                        __atomic_load_n(&gstPipeline.framesShown, __ATOMIC_RELAXED) - shown));
    }
    KalDriver_stream(driver, 0);
    KalDriver_deinit(driver);
    KalDriver_close(&driver);
    KalCommonBufferQueue_close(&params.streamQueue);
    KalCommonBufferQueue_close(&params.statisticsQueue);
    KalDatabase_close(&database);
    if (mode == "after" || mode == "none") {
        line("interrupting myself");
        ::raise(SIGINT);
    }
    std::printf("host saw %d interrupt(s)\n", static_cast<int>(g_interrupts));
    return 0;
}
