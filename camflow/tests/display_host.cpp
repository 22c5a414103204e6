// A small camera host for the display's end-to-end test: the simulated
// sensor's main path shown while the stream session runs, until SIGINT ends
// the display (or 10 seconds pass). It has a SIGINT handler of its own, as a
// host does, and says how often it was called.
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

}  // namespace

int main() {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);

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
    KalDriver* driver = nullptr;
    if (KalDriver_open(&params, &driver) != 0 || KalDriver_init(driver) != 0 ||
        KalDriver_stream(driver, 1) != 0) {
        std::printf("start failed\n");
        return 1;
    }
    std::printf("streaming\n");
    std::fflush(stdout);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (display_thread_alive() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        KalCommonBuffer* b = nullptr;
        while (KalCommonBufferQueue_outputPop(params.streamQueue, &b, 0) == 0) {
            KalCommonBufferQueue_inputPush(params.streamQueue, &b);
        }
    }
    std::printf("display ended: %s\n", display_thread_alive() ? "no" : "yes");
    // Frames that come after the display ended find no source and are skipped.
    const uint64_t shown = __atomic_load_n(&gstPipeline.framesShown, __ATOMIC_RELAXED);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::printf("frames after the end: %llu\n",
                static_cast<unsigned long long>(
                    __atomic_load_n(&gstPipeline.framesShown, __ATOMIC_RELAXED) - shown));
    KalDriver_stream(driver, 0);
    KalDriver_deinit(driver);
    KalDriver_close(&driver);
    KalCommonBufferQueue_close(&params.streamQueue);
    KalCommonBufferQueue_close(&params.statisticsQueue);
    KalDatabase_close(&database);
    std::printf("host saw %d interrupt(s)\n", static_cast<int>(g_interrupts));
    return 0;
}
