// One pass of camflow's stream loop on a 1080p NV12 frame, next to two memcpy
// of the same frame (the loop's own copies: the host's buffer and the
// display's), measured in the same run, interleaved.
//
// The driver runs on the simulated ISP at 50 frames per second; before each
// timed pass the program waits longer than a frame period, so the device
// already holds a filled buffer and the pass measures the loop's work, not
// the wait for the sensor. When weston is installed the display runs on a
// headless compositor of its own, so the display copy is part of the pass;
// otherwise the display has no compositor and the program says so.
//
// Every timed block starts with cold caches. Prints the medians of processor time of the calling
// thread (steadier on a shared machine) and of real time, and their ratios against the goal of 1.2.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "camflow.h"
#include "compositor.h"

namespace {

constexpr std::size_t kFrameBytes = 1920 * 1080 * 3 / 2;
constexpr int kPasses = 80;
constexpr double kGoal = 1.2;

double now(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return t.tv_sec * 1e9 + t.tv_nsec;
}

long minor_faults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Times {
    std::vector<double> cpu, real;
};

// Each timed block starts with cold caches, as the pass does (the device
// wrote its frame on another core): 32 MiB written in between evicts them.
void evict_caches() {
    static std::vector<uint8_t> scratch(32u << 20);
    static uint8_t value = 0;
    std::memset(scratch.data(), ++value, scratch.size());
}

template <typename Work>
void timed(Times& times, Work&& work) {
    evict_caches();
    const double c0 = now(CLOCK_THREAD_CPUTIME_ID);
    const double r0 = now(CLOCK_MONOTONIC);
    work();
    times.real.push_back(now(CLOCK_MONOTONIC) - r0);
    times.cpu.push_back(now(CLOCK_THREAD_CPUTIME_ID) - c0);
}

int fail(const char* what, KalStatus status) {
    std::fprintf(stderr, "bench_camflow_stream: %s failed: %d (%s)\n", what, status,
                 KalCommonError_text(status));
    return 1;
}

}  // namespace

int main() {
    char proc[] = "/tmp/bench-camflow-proc-XXXXXX";
    const int proc_fd = ::mkstemp(proc);
    std::ofstream(proc) << "i2c_bus_id : 3\nmipi_id : 1\ncsi_clock_rate : 594000000\n";
    ::close(proc_fd);
    ::setenv("VELA_ISP_PROC", proc, 1);
    ::setenv("VELA_ISP_FPS", "50", 1);
    ::setenv("VELA_ISP_LOG", "", 1);
    ::setenv("VELA_ISP_FAIL", "", 1);

    std::unique_ptr<vela_test::HeadlessCompositor> weston;
    weston = std::make_unique<vela_test::HeadlessCompositor>(
        vela_test::CompositorOptions{"weston", 1920, 1080});
    const bool display = weston->running();
    if (display) {
        for (const auto& entry : weston->client_environment()) {
            const auto eq = entry.find('=');
            ::setenv(entry.substr(0, eq).c_str(), entry.c_str() + eq + 1, 1);
        }
    } else {
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    KalCommonTracer_setLevel(KalCommonTracerHandle, KAL_COMMON_TRACE_OFF);

    KalDatabase database = nullptr;
    if (KalStatus s = KalDatabase_open(BENCH_TUNING, &database)) {
        return fail("KalDatabase_open", s);
    }
    KalCommonBufferQueue* queues[5] = {};
    for (auto*& q : queues) {
        KalCommonBufferQueue_open(nullptr, &q);
    }
    KalDriverParams params{};
    params.injectQueue = queues[0];
    params.injectMetaQueue = queues[1];
    params.rawQueue = queues[2];
    params.statisticsQueue = queues[3];
    params.streamQueue = queues[4];
    params.database = database;
    params.mode = 1;
    KalDriver* driver = nullptr;
    if (KalStatus s = KalDriver_open(&params, &driver)) {
        return fail("KalDriver_open", s);
    }
    if (KalStatus s = KalDriver_init(driver)) {
        return fail("KalDriver_init", s);
    }
    if (KalStatus s = KalDriverUnits_stream(driver->units, 1)) {
        return fail("KalDriverUnits_stream", s);
    }
    // One buffer on the input side, so that a frame for the host finds one to reclaim.
    KalCommonBuffer* seed = nullptr;
    KalCommonBuffer_create(&seed);
    KalCommonBufferQueue_inputPush(queues[4], &seed);

    std::vector<uint8_t> from(kFrameBytes, 0x5A), to(kFrameBytes), to2(kFrameBytes);
    Times pass, copies, warm_up;
    std::vector<double> pass_faults;
    for (int i = -5; i < kPasses; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));  // a frame is ready
        const bool counted = i >= 0;                                 // the first passes warm up
        const long faults_before = minor_faults();
        timed(counted ? pass : warm_up, [&] { KalDriverUnits_loopStream(driver->units); });
        if (counted) {
            pass_faults.push_back(static_cast<double>(minor_faults() - faults_before));
        }
        timed(counted ? copies : warm_up, [&] {
            std::memcpy(to.data(), from.data(), kFrameBytes);
            std::memcpy(to2.data(), to.data(), kFrameBytes);
        });
        KalCommonBuffer* frame = nullptr;
        while (KalCommonBufferQueue_outputPop(queues[4], &frame, 0) == 0) {
            KalCommonBufferQueue_inputPush(queues[4], &frame);
        }
    }

    const unsigned long long shown = __atomic_load_n(&gstPipeline.framesShown, __ATOMIC_RELAXED);
    KalDriverUnits_stream(driver->units, 0);
    KalDriver_deinit(driver);
    KalDriver_close(&driver);
    for (auto*& q : queues) {
        KalCommonBufferQueue_close(&q);
    }
    KalDatabase_close(&database);
    ::unlink(proc);

    std::printf("stream-loop pass on a 1920x1080 NV12 frame (%zu bytes), %d passes\n", kFrameBytes,
                kPasses);
    std::printf("display: %s (%llu frames shown)\n",
                display ? "on a headless weston" : "no compositor, its copy not made", shown);
    const double pc = median(pass.cpu), cc = median(copies.cpu);
    const double pr = median(pass.real), cr = median(copies.real);
    std::printf("processor time  pass %8.0f us  2x memcpy %8.0f us  ratio %.2f (goal %.1f)\n",
                pc / 1e3, cc / 1e3, pc / cc, kGoal);
    std::printf("real time       pass %8.0f us  2x memcpy %8.0f us  ratio %.2f (goal %.1f)\n",
                pr / 1e3, cr / 1e3, pr / cr, kGoal);
    std::printf("page faults in a pass (median): %.0f (a frame is %zu pages)\n",
                median(pass_faults), kFrameBytes / 4096);
    return 0;
}
