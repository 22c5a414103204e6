// Frame production of the simulated ISP at 1920x1080, next to memcpy of the
// same number of bytes in the same run:
//   nv12            exposing one raw frame and making the main-path picture
//                   of it (3,110,400 bytes)
//   nv12+stats      the same and the measurements the device makes on it
//                   (exposure cells, focus measure, colour means)
//   raw10           exposing one 10-bit raw frame (4,147,200 bytes)
//   device          a frame through the device library: the producer thread
//                   draws it, the caller dequeues and enqueues it (frame rate
//                   10000, so the drawing is the limit)
// Prints the median time of each against memcpy of its bytes (CPU time, as
// the machine is shared; real time for the device, which runs two threads).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "camera/sensor.h"
#include "frame_stats.h"
#include "orx_cam_device.h"
#include "render.h"

namespace {

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;

isp_sim::Format nv12() {
    return {kWidth, kHeight, ORX_CAM_FMT_NV12, 8, 1};
}
isp_sim::Format raw10() {
    return {kWidth, kHeight, ORX_CAM_FMT_RAW10, 10, 1};
}

void copy(benchmark::State& state, std::size_t bytes) {
    std::vector<uint8_t> from(bytes, 0x5A), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void draw(benchmark::State& state, isp_sim::Format format, bool measure) {
    std::vector<uint8_t> frame(format.size());
    const isp_sim::FrameTarget target{frame.data(), format};
    isp_sim::PixelArray pixels;
    isp_sim::Exposure exposure;
    std::vector<uint16_t> raw;
    isp_sim::PipelineSettings settings;
    isp_sim::PipelineScratch scratch;
    isp_sim::StatsRequest request;
    request.exposure = request.focus = measure;
    isp_sim::FrameStats stats;
    for (auto _ : state) {
        pixels.capture(exposure, format.width, format.height, raw);
        render_camera(raw, settings, exposure.frame_index, target, scratch);
        if (measure) {
            const isp_sim::FrameView view{frame.data(), format};
            measure_luma(view, request, stats);
            measure_colour(view, stats);
        }
        ++exposure.frame_index;
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
}

// One 1080p main-path frame after another through the device library.
void device(benchmark::State& state) {
    ::setenv("VELA_ISP_FPS", "10000", 1);
    OrxCamDeviceCreation c{};
    c.sourceKind = ORX_CAM_SOURCE_SENSOR;
    std::strcpy(c.sensorName, "VSIM2M");
    c.instance = 1;
    OrxCamDeviceHandle h = nullptr;
    const OrxCamSensorDriver* driver = nullptr;
    const uint32_t connect = 8390672;
    const OrxCamBufChain chain{0, 4, {1, 10, 1, 30000}};
    OrxCamOutFormat format{};
    format.width = kWidth;
    format.height = kHeight;
    format.format = ORX_CAM_FMT_NV12;
    format.bitsPerSample = 8;
    const OrxCamBufPool pool{0, 4, kWidth * kHeight * 3 / 2, 0, nullptr, 1, 0, nullptr};
    const uint32_t mask = 1;
    if (OrxCamDeviceCreate(&c, &h) != 0 || OrxCamDeviceSensorMapping(h, "VSIM2M", &driver) != 0 ||
        OrxCamDeviceSensorDrvHandleRegister(h, driver) != 0 || OrxCamDeviceSensorOpen(h, 0) != 0 ||
        OrxCamDeviceConnectCamera(h, &connect) != 0 ||
        OrxCamDeviceInitBufChain(h, 0, &chain) != 0 ||
        OrxCamDeviceSetOutFormat(h, 0, &format) != 0 ||
        OrxCamDeviceCreateBufPool(h, 0, &pool) != 0 || OrxCamDeviceSetupBufMgmt(h, 0) != 0 ||
        OrxCamDeviceSetPathStreaming(h, &mask) != 0) {
        state.SkipWithError("device set-up failed");
        return;
    }
    for (auto _ : state) {
        OrxCamBuffer* b = nullptr;
        if (OrxCamDeviceDeQueBuffer(h, 0, &b) != 0 || OrxCamDeviceEnQueBuffer(h, 0, b) != 0) {
            state.SkipWithError("dequeue failed");
            break;
        }
    }
    OrxCamDeviceDestroy(h);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pool.bufferSize));
}

// Plain text without colours, and the median CPU and real time of every
// benchmark: CPU time compares the single-threaded ones on a shared machine,
// real time the device (two threads).
class MedianReporter : public benchmark::ConsoleReporter {
  public:
    MedianReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.aggregate_name == "median") {
                // "device/nv12/real_time" is listed as "device/nv12".
                std::string name = run.run_name.str();
                const std::size_t suffix = name.find("/real_time");
                if (suffix != std::string::npos) {
                    name.erase(suffix);
                }
                cpu[name] = run.GetAdjustedCPUTime();
                real[name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> cpu;
    std::map<std::string, double> real;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=7";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, {repetitions.data(), aggregates.data()});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());

    const std::size_t nv12_bytes = nv12().size();
    const std::size_t raw_bytes = raw10().size();
    benchmark::RegisterBenchmark("memcpy/nv12", copy, nv12_bytes)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("memcpy/raw10", copy, raw_bytes)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("draw/nv12", draw, nv12(), false)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("draw/nv12+stats", draw, nv12(), true)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("draw/raw10", draw, raw10(), false)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("device/nv12", device)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    struct Pair {
        const char* name;
        const char* base;
        bool real_time;
    };
    const Pair pairs[] = {{"draw/nv12", "memcpy/nv12", false},
                          {"draw/nv12+stats", "memcpy/nv12", false},
                          {"draw/raw10", "memcpy/raw10", false},
                          {"device/nv12", "memcpy/nv12", true}};
    std::printf("\nmedian time per 1920x1080 frame against memcpy of its bytes (same run):\n");
    for (const Pair& p : pairs) {
        const auto& medians = p.real_time ? reporter.real : reporter.cpu;
        const auto it = medians.find(p.name);
        const auto base = medians.find(p.base);
        if (it == medians.end() || base == medians.end() || base->second <= 0) {
            continue;
        }
        std::printf("  %-16s %9.1f us vs %8.1f us = %5.2fx (%s time)\n", p.name, it->second,
                    base->second, it->second / base->second, p.real_time ? "real" : "CPU");
    }
    benchmark::Shutdown();
    return 0;
}
