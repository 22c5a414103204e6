// Handoff latency between two threads: one round trip per iteration, ping
// hands a buffer to pong through one queue and pong hands it back through a
// second one. The same exchange runs through the common library's buffer
// queues and through a bare mutex and condition-variable slot (the least a
// handoff can cost), in the same run; the report prints the medians and their
// ratio against the goal of 1.2. Timings on a shared machine drift: read the
// ratio, and run it twice when the machine is busy.
#include <benchmark/benchmark.h>
#include <kal_common.h>

#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double kGoal = 1.2;

// The library's queues: pong pops on the first queue's output side and
// pushes on the second's; shutting the first queue down ends pong.
void BM_BufferQueue(benchmark::State& state) {
    KalCommonBufferQueue* there = nullptr;
    KalCommonBufferQueue* back = nullptr;
    KalCommonBuffer* buffer = nullptr;
    if (KalCommonBufferQueue_open(nullptr, &there) != KAL_STATUS_OK ||
        KalCommonBufferQueue_open(nullptr, &back) != KAL_STATUS_OK ||
        KalCommonBuffer_create(&buffer) != KAL_STATUS_OK) {
        state.SkipWithError("cannot open the queues");
        return;
    }
    std::thread pong([&] {
        KalCommonBuffer* held = nullptr;
        while (KalCommonBufferQueue_outputPop(there, &held, -1) == KAL_STATUS_OK) {
            KalCommonBufferQueue_outputPush(back, &held);
        }
    });
    for (auto _ : state) {
        KalCommonBufferQueue_outputPush(there, &buffer);
        KalCommonBufferQueue_outputPop(back, &buffer, -1);
    }
    KalCommonBufferQueue_shutdown(there);
    pong.join();
    KalCommonBuffer_delete(&buffer);
    KalCommonBufferQueue_close(&there);
    KalCommonBufferQueue_close(&back);
}

// The bare handoff: one pointer slot under a mutex, notified after unlock.
class Slot {
  public:
    void put(void* item) {
        {
            const std::lock_guard lock(mutex_);
            item_ = item;
        }
        filled_.notify_one();
    }
    void* take() {
        std::unique_lock lock(mutex_);
        filled_.wait(lock, [&] { return item_ != nullptr || stopped_; });
        void* item = item_;
        item_ = nullptr;
        return item;
    }
    void stop() {
        {
            const std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        filled_.notify_one();
    }

  private:
    std::mutex mutex_;
    std::condition_variable filled_;
    void* item_ = nullptr;
    bool stopped_ = false;
};

void BM_MutexCondvar(benchmark::State& state) {
    Slot there;
    Slot back;
    int token = 0;
    std::thread pong([&] {
        while (void* item = there.take()) {
            back.put(item);
        }
    });
    for (auto _ : state) {
        there.put(&token);
        benchmark::DoNotOptimize(back.take());
    }
    there.stop();
    pong.join();
}

BENCHMARK(BM_MutexCondvar)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_BufferQueue)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly(true);

// Keeps the median round-trip time of each benchmark for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}  // plain text, no colours
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.aggregate_name == "median") {
                median_ns[run.run_name.function_name] = run.GetAdjustedRealTime();
                median_cpu_ns[run.run_name.function_name] = run.GetAdjustedCPUTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> median_ns;
    std::map<std::string, double> median_cpu_ns;  // steadier when the machine is busy
};

}  // namespace

int main(int argc, char** argv) {
    // Repetitions of the two run in random order, so that a change of load
    // on the machine during the run falls on both alike.
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double queue = reporter.median_ns["BM_BufferQueue"];
    const double bare = reporter.median_ns["BM_MutexCondvar"];
    if (queue > 0 && bare > 0) {
        std::printf(
            "round trip, medians: buffer queues %.2f us, mutex and condition variable %.2f us: "
            "ratio %.2f (goal %.1f or less)\n",
            queue / 1e3, bare / 1e3, queue / bare, kGoal);
    }
    const double queue_cpu = reporter.median_cpu_ns["BM_BufferQueue"];
    const double bare_cpu = reporter.median_cpu_ns["BM_MutexCondvar"];
    if (queue_cpu > 0 && bare_cpu > 0) {
        std::printf(
            "processor time of the timing thread per round trip, medians: %.2f us and "
            "%.2f us: ratio %.2f\n",
            queue_cpu / 1e3, bare_cpu / 1e3, queue_cpu / bare_cpu);
    }
    benchmark::Shutdown();
    return 0;
}
