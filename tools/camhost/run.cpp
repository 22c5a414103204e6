#include "run.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "exit_status.h"
#include "host.h"
#include "inject_source.h"
#include "library_messages.h"
#include "outputs.h"
#include "progress.h"
#include "signals.h"
#include "tuning_steps.h"

namespace camhost {
namespace {

constexpr const char* kErrorFormat = "camhost: %s\n";
constexpr const char* kCallFailedFormat = "camhost: %s failed: status %s\n";
constexpr const char* kNoDisplayFormat = "camhost: display off (%s): the main path is not shown\n";
constexpr const char* kDisplayFormat = "camhost: display: %llu frames shown, %llu dropped\n";
constexpr const char* kHiddenFormat = "camhost: %llu more library messages not shown\n";
constexpr const char* kWroteFormat = "camhost: wrote %s\n";
constexpr const char* kStoppedFormat = "camhost: stopped by signal %d\n";
constexpr const char* kReadBackFailedFormat = "camhost: read-back: %s; its record is as tuned\n";
constexpr const char* kReadBackPartlyFormat =
    "camhost: read-back: %s; its record holds what was read from the device before the "
    "failure, the rest as tuned\n";

constexpr uint32_t kHostFramesPerSecond = 3;  // camflow hands the host one in 333.3 ms
constexpr auto kPollInterval = std::chrono::milliseconds(5);
constexpr uint64_t kLoggerCapacity = 64;

using ull = unsigned long long;

uint64_t load(const uint64_t& value) {
    return __atomic_load_n(&value, __ATOMIC_RELAXED);
}

struct Logger {
    KalCommonLogger* handle = nullptr;
    ~Logger() { KalCommonLogger_close(&handle); }
};

// camflow's display is a Wayland client. When the display is off camhost
// asks camflow for none (KalDriverParams.noDisplay) and also takes the
// compositor away from anything else in the process.
void switch_display_off(const char* why) {
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("WAYLAND_SOCKET");
    ::unsetenv("XDG_RUNTIME_DIR");
    std::fprintf(stderr, kNoDisplayFormat, why);
}

// The Y4M frame rate: frames reach the host at most three times a second,
// fewer when the input runs slower.
uint32_t host_frame_rate(float input_rate) {
    if (!std::isfinite(input_rate) || input_rate >= kHostFramesPerSecond) {
        return kHostFramesPerSecond;
    }
    return input_rate >= 1.0f ? static_cast<uint32_t>(std::lround(input_rate)) : 1;
}

// Checks that the tuning file sets up what the asked sessions need.
bool check_tuning(const Options& o, const KalDatabaseInput& ipt, const KalDatabaseOutput& opt,
                  std::string& error) {
    const auto& main = opt.outputs[0];
    if (o.stream && !(main.enable & 1)) {
        error = o.tuning + ": the main path is not set up (\"OPT\" entry 0 is not enabled)";
        return false;
    }
    if ((!o.y4m_path.empty() || !o.png_path.empty() || !o.measure_path.empty()) &&
        main.format != 0) {
        error = o.tuning + ": the main path's format is " + std::to_string(main.format) +
                ", not NV12 (0): no Y4M, PNG or measures from it";
        return false;
    }
    const int raw_entry = (ipt.rawPath4 & 1) ? 3 : 2;
    if (o.raw && !(opt.outputs[raw_entry].enable & 1)) {
        error = o.tuning + ": the raw path is not set up (\"OPT\" entry " +
                std::to_string(raw_entry) + " is not enabled)";
        return false;
    }
    if (o.inject) {
        if (ipt.inputMode > 1) {
            error = o.tuning + ": input mode " + std::to_string(ipt.inputMode) +
                    " takes no injected frames (\"IPT\" inputMode must be 0 or 1)";
            return false;
        }
        if (!(ipt.inputs[ipt.inputMode].enable & 1)) {
            error = o.tuning + ": the input path is not set up (\"IPT\" input " +
                    std::to_string(ipt.inputMode) + " is not enabled)";
            return false;
        }
    }
    return true;
}

// Hands the buffers waiting on the queue's output side to `take`, giving
// each back on the input side; false when `take` fails. At most a queue's
// worth at a time: an output slower than the frames (a slow disk, measuring
// on a busy machine) would otherwise keep the loop here past the run time.
// A queue never holds more, so the drain after the sessions stop takes all.
constexpr uint64_t kMostPerDrain = kQueueCapacity;

template <typename Take>
bool drain(KalCommonBufferQueue* queue, Take&& take) {
    KalCommonBuffer* buffer = nullptr;
    for (uint64_t taken = 0;
         taken < kMostPerDrain && KalCommonBufferQueue_outputPop(queue, &buffer, 0) == 0; ++taken) {
        const bool ok = buffer->data != nullptr ? take(buffer->data, buffer->length) : true;
        give_back(queue, buffer);
        if (!ok) {
            return false;
        }
    }
    return true;
}

struct SessionSwitch {
    const char* name;
    KalStatus (*flip)(KalDriver*, uint8_t);
    bool wanted;
    bool on = false;
};

ProgressFigures figures(const KalDriver* driver, const OutputCounts& counts,
                        const InjectSource& inject, double seconds) {
    ProgressFigures f;
    f.seconds = seconds;
    const auto& s = driver->sessions;
    f.inject_passes = load(s[KAL_DRIVER_SESSION_INJECT].passes);
    f.inject_done = load(s[KAL_DRIVER_SESSION_INJECT].loops);
    f.raw_passes = load(s[KAL_DRIVER_SESSION_RAW].passes);
    f.raw_done = load(s[KAL_DRIVER_SESSION_RAW].loops);
    f.statistics_passes = load(s[KAL_DRIVER_SESSION_STATISTICS].passes);
    f.statistics_done = load(s[KAL_DRIVER_SESSION_STATISTICS].loops);
    f.stream_passes = load(s[KAL_DRIVER_SESSION_STREAM].passes);
    f.stream_done = load(s[KAL_DRIVER_SESSION_STREAM].loops);
    f.main_frames = counts.main_frames;
    f.raw_frames = counts.raw_frames;
    f.statistics = counts.statistics;
    f.injected = inject.frames_queued();
    f.display_shown = load(gstPipeline.framesShown);
    f.display_dropped = load(gstPipeline.framesDropped);
    f.inject_refused = driver->units != nullptr ? load(driver->units->injectRefused) : 0;
    return f;
}

}  // namespace

int run(const Options& o) {
    install_signal_handlers();
    route_library_messages();
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool display = o.display && wayland != nullptr && *wayland != '\0';
    const char* socket = std::getenv("WAYLAND_SOCKET");
    if (socket != nullptr && *socket == '\0') {
        // Set but empty: the Wayland client library would take it for a
        // socket number, fail, and never try WAYLAND_DISPLAY.
        ::unsetenv("WAYLAND_SOCKET");
    }
    if (!o.display) {
        switch_display_off("--no-display");
    } else if (!display) {
        switch_display_off("WAYLAND_DISPLAY is not set");
    }

    std::string error;
    Database database;
    if (!database.open(o.tuning, error)) {
        std::fprintf(stderr, kErrorFormat, error.c_str());
        return kExitTuning;
    }
    auto* ipt = database.record<KalDatabaseInput>("IPT");
    auto* opt = database.record<KalDatabaseOutput>("OPT");
    if (ipt == nullptr || opt == nullptr) {
        std::fprintf(stderr, kErrorFormat, "the database has no \"IPT\" or \"OPT\" record");
        return kExitTuning;
    }
    if (!check_tuning(o, *ipt, *opt, error)) {
        std::fprintf(stderr, kErrorFormat, error.c_str());
        return kExitTuning;
    }

    Outputs outputs;
    const FrameSize main_size{opt->outputs[0].width, opt->outputs[0].height};
    if (!outputs.open(o, main_size, host_frame_rate(ipt->frameRate), stop_requested, error)) {
        std::fprintf(stderr, kErrorFormat, error.c_str());
        return kExitOutput;
    }
    // The frames to inject are opened before the device starts (a FIFO
    // without a writer does not hold the run up); their layout is known
    // after init.
    InjectSource inject;
    if (o.inject && !inject.open(o.inject_path, error)) {
        std::fprintf(stderr, kErrorFormat, error.c_str());
        return kExitInput;
    }
    const bool any_session = o.inject || o.raw || o.stream;
    Progress progress(stdout, o.quiet || !any_session);

    // The queues outlive the driver that uses them (declared first, released last).
    Queues queues;
    Logger logger;
    const KalCommonLoggerAttributes logger_attributes{nullptr, nullptr, nullptr, kLoggerCapacity};
    KalStatus status = queues.open();
    if (status == 0) {
        status = KalCommonLogger_open(&logger_attributes, &logger.handle);
    }
    if (status != 0) {
        std::fprintf(stderr, kCallFailedFormat, "opening the queues and the logger",
                     status_text(status).c_str());
        return kExitDevice;
    }
    KalDriverParams params{};
    params.injectQueue = queues.inject;
    params.injectMetaQueue = queues.injectMeta;
    params.rawQueue = queues.raw;
    params.statisticsQueue = queues.statistics;
    params.streamQueue = queues.stream;
    params.database = database.handle();
    params.logger = logger.handle;
    params.mode = 1;
    params.skipPipeline = o.apply_given ? 1 : 0;  // --apply says what runs instead
    params.noDisplay = display ? 0 : 1;           // nothing to show it on: none is built

    Driver driver;
    if ((status = driver.open(params)) != 0) {
        std::fprintf(stderr, kCallFailedFormat, "KalDriver_open", status_text(status).c_str());
        return kExitDevice;
    }
    if ((status = driver.init()) != 0) {
        std::fprintf(stderr, kCallFailedFormat, "KalDriver_init", status_text(status).c_str());
        return kExitDevice;
    }
    if (o.apply_given) {
        std::string failed;
        if ((status = apply_units(driver.get(), o.apply, failed)) != 0) {
            std::fprintf(stderr, kCallFailedFormat, failed.c_str(), status_text(status).c_str());
            return kExitDevice;
        }
    }

    if (o.inject) {
        const auto& input = ipt->inputs[ipt->inputMode];
        if (!inject.start(inject_layout(input.format, input.bufferSize), ipt->consumeInjected & 1,
                          error) ||
            !inject.feed(queues.inject, error)) {
            std::fprintf(stderr, kErrorFormat, error.c_str());
            return kExitInput;
        }
    }

    // The stream session reclaims one given-back buffer for every frame it
    // hands over, and reports an error when it finds none; an empty buffer
    // on the input side serves the first frame.
    KalCommonBuffer* seed = nullptr;
    if (o.stream && KalCommonBuffer_create(&seed) == 0) {
        give_back(queues.stream, seed);
    }

    SessionSwitch switches[] = {{"KalDriver_inject", KalDriver_inject, o.inject},
                                {"KalDriver_raw", KalDriver_raw, o.raw},
                                {"KalDriver_stream", KalDriver_stream, o.stream}};
    int exit_status = kExitOk;
    for (auto& s : switches) {
        if (s.wanted && exit_status == kExitOk) {
            s.on = true;  // a failed start may leave part of it running
            if ((status = s.flip(driver.get(), 1)) != 0) {
                std::fprintf(stderr, kCallFailedFormat, s.name, status_text(status).c_str());
                exit_status = kExitDevice;
            }
        }
    }

    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(o.seconds));
    auto receive = [&]() {
        const bool ok =
            drain(queues.stream,
                  [&](const void* d, uint64_t n) { return outputs.main_frame(d, n); }) &&
            drain(queues.raw, [&](const void* d, uint64_t n) { return outputs.raw_frame(d, n); }) &&
            drain(queues.statistics,
                  [&](const void* d, uint64_t n) { return outputs.statistics(d, n); });
        if (!ok) {
            std::fprintf(stderr, kErrorFormat, outputs.error().c_str());
            exit_status = kExitOutput;
        }
    };
    auto elapsed = [&]() {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    while (any_session && exit_status == kExitOk && !stop_requested() &&
           (o.seconds == 0 || std::chrono::steady_clock::now() < deadline)) {
        receive();
        if (o.inject && exit_status == kExitOk && !inject.feed(queues.inject, error)) {
            std::fprintf(stderr, kErrorFormat, error.c_str());
            exit_status = kExitInput;
        }
        progress.tick(figures(driver.get(), outputs.counts(), inject, elapsed()));
        std::this_thread::sleep_for(kPollInterval);
    }

    for (auto it = std::rbegin(switches); it != std::rend(switches); ++it) {
        if (it->on && (status = it->flip(driver.get(), 0)) != 0) {
            std::fprintf(stderr, kCallFailedFormat, it->name, status_text(status).c_str());
            exit_status = exit_status == kExitOk ? kExitDevice : exit_status;
        }
    }
    if (exit_status == kExitOk) {
        receive();  // what the sessions delivered before they stopped
    }
    // The read-back, while the device still holds what the run left.
    std::vector<ReadBackFailure> unread;
    if (exit_status == kExitOk && !o.read_back_path.empty()) {
        read_back_units(driver.get(), database.handle(), unread);
        std::string text;
        if (!database_text(database.handle(), text, error)) {
            std::fprintf(stderr, kErrorFormat, error.c_str());
            exit_status = kExitOutput;
        } else if (!outputs.read_back(text)) {
            std::fprintf(stderr, kErrorFormat, outputs.error().c_str());
            exit_status = kExitOutput;
        }
        for (const ReadBackFailure& failure : unread) {
            std::fprintf(stderr, failure.changed ? kReadBackPartlyFormat : kReadBackFailedFormat,
                         failure.what.c_str());
        }
    }
    const ProgressFigures last = figures(driver.get(), outputs.counts(), inject, elapsed());
    if ((status = driver.finish()) != 0) {
        std::fprintf(stderr, kCallFailedFormat, "KalDriver_deinit/KalDriver_close",
                     status_text(status).c_str());
        exit_status = exit_status == kExitOk ? kExitDevice : exit_status;
    }
    progress.finish(last);
    if (o.stream && display) {
        std::fprintf(stderr, kDisplayFormat, ull(last.display_shown), ull(last.display_dropped));
    }
    if (library_messages_hidden() > 0) {
        std::fprintf(stderr, kHiddenFormat, ull(library_messages_hidden()));
    }
    if (stop_requested()) {
        std::fprintf(stderr, kStoppedFormat, stop_signal());
    }
    if (exit_status != kExitOk) {
        return exit_status;  // the outputs go with `outputs`, none renamed into place
    }
    if (!outputs.finish()) {
        std::fprintf(stderr, kErrorFormat, outputs.error().c_str());
        return kExitOutput;
    }
    for (const std::string* path : {&o.y4m_path, &o.png_path, &o.raw_path, &o.stats_path,
                                    &o.read_back_path, &o.measure_path}) {
        if (!path->empty() && *path != "-") {
            std::fprintf(stderr, kWroteFormat, path->c_str());
        }
    }
    return unread.empty() ? kExitOk : kExitReadBack;
}

}  // namespace camhost
