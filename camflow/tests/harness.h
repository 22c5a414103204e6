// The set-up every camflow test shares: a fresh directory, the simulator's
// call log and proc file in it, a parameter database with every record zero
// (tests fill what they need in place), the host's five queues, and a tracer
// that keeps every message.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "camflow.h"
#include "fakes.h"
#include "isp_sim_control.h"
#include "test_dir.h"

namespace camflow_test {

// Written by SetUp as the starting proc file; write_proc() replaces it.
inline const std::string kProcText =
    "isp_subdev0 state: idle\n"
    "i2c_bus_id : 3\n"
    "mipi_id : 1\n"
    "csi_clock_rate : 594000000\n";

struct TraceLine {
    int32_t level;
    std::string text;
};

// SetUp leaves an open database and queues but no driver. A test fills the records through the
// pointers below, then calls open_driver(), which hands the same queues and database to the
// driver. TearDown takes things down in the opposite direction, driver first.
class Harness : public ::testing::Test {
  protected:
    std::filesystem::path dir;
    std::string log_path;
    std::string proc_path;
    KalDatabase database = nullptr;
    KalCommonBufferQueue* injectQueue = nullptr;
    KalCommonBufferQueue* injectMetaQueue = nullptr;
    KalCommonBufferQueue* rawQueue = nullptr;
    KalCommonBufferQueue* statisticsQueue = nullptr;
    KalCommonBufferQueue* streamQueue = nullptr;
    // These record pointers come from the database and are not freed here; they must not be used
    // after KalDatabase_close.
    KalDatabaseInput* ipt = nullptr;
    KalDatabaseOutput* opt = nullptr;
    KalDatabaseReport* rpt = nullptr;
    KalDatabaseSensor* ss = nullptr;
    KalDatabaseDevice* dvc = nullptr;
    KalDatabaseTile* tl = nullptr;
    KalDatabaseMeta* mt = nullptr;
    KalDatabaseDump* dump = nullptr;
    // TearDown closes whatever this points at, so a test that closes the driver itself must leave
    // it null.
    KalDriver* driver = nullptr;
    // Whether path 0 gets a display: only the display's own tests want one
    // (elsewhere its bus messages would mix with the traces a test checks).
    bool with_display = false;

    void SetUp() override {
        // Has to precede the record() calls below: a key still refused from an earlier test would
        // make its lookup fail.
        fakes().reset();
        dir = vela_test::fresh_test_dir("camflow");
        log_path = (dir / "calls.log").string();
        proc_path = (dir / "isp_subdev0").string();
        write_proc(kProcText);
        ::setenv("VELA_ISP_LOG", log_path.c_str(), 1);
        ::setenv("VELA_ISP_PROC", proc_path.c_str(), 1);
        ::unsetenv("VELA_ISP_FAIL");
        ::unsetenv("VELA_ISP_FPS");
        ::unsetenv("VELA_ISP_DQ_TIMEOUT_MS");
        // Comes after the variables are set, the same order that fail() and no_faults() keep.
        VelaIspSim_reset();

        KalCommonTracer_open(&tracer_);
        KalCommonTracer_setLevel(tracer_, 0);
        KalCommonTracer_setCallback(tracer_, &Harness::keep_trace, this);
        // The global handle is swapped for the test's tracer and kept, so that TearDown can put it
        // back.
        saved_tracer_ = KalCommonTracerHandle;
        KalCommonTracerHandle = tracer_;

        // A fatal failure here ends SetUp and skips the test body, but TearDown still runs.
        ASSERT_EQ(KalDatabase_open(nullptr, &database), 0);
        for (auto* q :
             {&injectQueue, &injectMetaQueue, &rawQueue, &statisticsQueue, &streamQueue}) {
            ASSERT_EQ(KalCommonBufferQueue_open(nullptr, q), 0);
        }
        ipt = record<KalDatabaseInput>("IPT");
        opt = record<KalDatabaseOutput>("OPT");
        rpt = record<KalDatabaseReport>("RPT");
        ss = record<KalDatabaseSensor>("SS");
        dvc = record<KalDatabaseDevice>("DVC");
        tl = record<KalDatabaseTile>("TL");
        mt = record<KalDatabaseMeta>("MT");
        dump = record<KalDatabaseDump>("DUMP");
        rpt->level = 2;
    }

    void TearDown() override {
        // Null when the test never opened a driver. The three session kinds are switched off
        // before deinit, and only the status of the close is checked, so a session that was never
        // started cannot fail the test here.
        if (driver != nullptr) {
            KalDriver_stream(driver, 0);
            KalDriver_raw(driver, 0);
            KalDriver_inject(driver, 0);
            KalDriver_deinit(driver);
            EXPECT_EQ(KalDriver_close(&driver), 0);
        }
        // The queues and the database go only after the driver that was given them in params().
        for (auto* q :
             {&injectQueue, &injectMetaQueue, &rawQueue, &statisticsQueue, &streamQueue}) {
            KalCommonBufferQueue_close(q);
        }
        KalDatabase_close(&database);
        // Restored before the tracer is closed, so the global handle does not point at a closed
        // tracer.
        KalCommonTracerHandle = saved_tracer_;
        KalCommonTracer_close(&tracer_);
        ::unsetenv("VELA_ISP_LOG");
        ::unsetenv("VELA_ISP_PROC");
        ::unsetenv("VELA_ISP_FAIL");
        ::unsetenv("VELA_ISP_FPS");
        fakes().reset();
    }

    template <typename T>
    T* record(const char* key) {
        void* r = nullptr;
        // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a
        // value. Nothing checks that T fits the key; the caller must pair them correctly.
        EXPECT_EQ(KalDatabase_query(database, key, &r), 0) << key;
        return static_cast<T*>(r);
    }

    // Opening truncates the old file, and the temporary stream closes at the end of the statement,
    // so the new text is readable as soon as this returns.
    void write_proc(const std::string& text) { std::ofstream(proc_path) << text; }

    // Makes the device calls named in rules fail ("Name[@N]=status,...").
    void fail(const std::string& rules) {
        ::setenv("VELA_ISP_FAIL", rules.c_str(), 1);
        VelaIspSim_reset();
    }
    void no_faults() {
        ::unsetenv("VELA_ISP_FAIL");
        VelaIspSim_reset();
    }

    // Injected frames on path 6 (RAW12 64x32), the main path NV12 64x32 and
    // the raw path 3 RAW10 64x32.
    void user_input(uint32_t input_mode = 0) {
        ipt->frameRate = 30;
        ipt->inputMode = input_mode;
        for (auto& in : ipt->inputs) {
            in.enable = 1;
            in.format = ORX_CAM_FMT_RAW12;
            in.width = 64;
            in.height = 32;
        }
        output(0, ORX_CAM_FMT_NV12, 0);
        // The index is an entry in the output record, not a path number: entry 2 describes raw
        // path 3.
        output(2, ORX_CAM_FMT_RAW10, 1);
    }

    // The simulated sensor in its 640x480 mode (2) at 30 frames per second,
    // with the same outputs.
    void sensor_input() {
        // This 2 is the input mode; the sensor's own mode is modeIndex below, which has the same
        // number here.
        user_input(2);
        std::strcpy(ss->name, "VSIM2M");
        ss->modeIndex = 2;
    }

    void output(int entry, uint16_t format, uint16_t depth, uint32_t w = 64, uint32_t h = 32) {
        auto& o = opt->outputs[entry];
        o.enable = 1;
        o.format = format;
        o.bitDepth = depth;
        o.width = w;
        o.height = h;
    }

    KalDriverParams params(uint32_t mode = 1) {
        // Value-initialised, so any field not set below is zero.
        KalDriverParams p{};
        p.injectQueue = injectQueue;
        p.injectMetaQueue = injectMetaQueue;
        p.rawQueue = rawQueue;
        p.statisticsQueue = statisticsQueue;
        p.streamQueue = streamQueue;
        p.database = database;
        p.skipPipeline = 1;
        // The sense is inverted: with_display false gives noDisplay 1.
        p.noDisplay = with_display ? 0 : 1;
        p.mode = mode;
        return p;
    }

    void open_driver(uint32_t mode = 1) {
        const KalDriverParams p = params(mode);
        // ASSERT returns only from this helper, so the calling test carries on after a failed open
        // unless it checks for that itself.
        ASSERT_EQ(KalDriver_open(&p, &driver), 0);
    }

    // The call log with device handles written as "dev".
    std::vector<std::string> calls() const {
        std::vector<std::string> lines;
        // If the log does not exist, the stream fails to open and the result is empty.
        std::ifstream in(log_path);
        static const std::regex handle("dev[0-9]+");
        for (std::string line; std::getline(in, line);) {
            // Replaces every match in the line, even inside a word: "dev12" becomes "dev", and
            // "isp_subdev0" becomes "isp_subdev".
            lines.push_back(std::regex_replace(line, handle, "dev"));
        }
        return lines;
    }

    // The called functions' names, in order.
    std::vector<std::string> call_names() const {
        std::vector<std::string> names;
        for (const auto& line : calls()) {
            // For a line without '(' find gives npos, and substr then keeps the whole line.
            names.push_back(line.substr(0, line.find('(')));
        }
        return names;
    }

    void clear_calls() { std::filesystem::remove(log_path); }

    // Returns a copy made under the lock, so a test can walk it while other threads go on tracing.
    std::vector<TraceLine> traces() {
        std::lock_guard<std::mutex> guard(trace_lock_);
        return traces_;
    }
    std::vector<std::string> trace_texts(int32_t level) {
        std::vector<std::string> texts;
        for (const auto& t : traces()) {
            if (t.level == level) {
                texts.push_back(t.text);
            }
        }
        return texts;
    }
    void clear_traces() {
        std::lock_guard<std::mutex> guard(trace_lock_);
        traces_.clear();
    }

    // A buffer holding size bytes of value.
    static KalCommonBuffer* filled(std::size_t size, uint8_t value) {
        KalCommonBuffer* b = nullptr;
        KalCommonBuffer_create(&b);
        // Size 0 still allocates one byte, so that data is not null because of an empty request;
        // length stays 0.
        b->data = std::malloc(size == 0 ? 1 : size);
        std::memset(b->data, value, size);
        b->length = size;
        b->owned = 1;
        return b;
    }
    static KalCommonBuffer* text_buffer(const std::string& text) {
        // No terminator is added: "{}" gives length 2, so readers must go by length.
        KalCommonBuffer* b = filled(text.size(), 0);
        std::memcpy(b->data, text.data(), text.size());
        return b;
    }

  private:
    // Static so that it can serve as a plain callback; user is the fixture SetUp registered. The
    // text is copied into a std::string, so it need not outlive the call.
    static void keep_trace(void* user, int32_t level, const char* text) {
        auto* self = static_cast<Harness*>(user);
        std::lock_guard<std::mutex> guard(self->trace_lock_);
        self->traces_.push_back({level, text});
    }

    KalCommonTracer* tracer_ = nullptr;
    KalCommonTracer* saved_tracer_ = nullptr;
    std::mutex trace_lock_;
    std::vector<TraceLine> traces_;
};

// Whether lines match expected, where an expected line ending in '*' only has
// to begin the actual line.
inline ::testing::AssertionResult match_lines(const std::vector<std::string>& actual,
                                              const std::vector<std::string>& expected) {
    std::string report;
    const std::size_t n = std::max(actual.size(), expected.size());
    bool ok = actual.size() == expected.size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::string a = i < actual.size() ? actual[i] : "<none>";
        const std::string e = i < expected.size() ? expected[i] : "<none>";
        bool same = a == e;
        if (!same && !e.empty() && e.back() == '*') {
            // Compares without the star: "open(*" needs the first five characters to be "open(". A
            // shorter actual line such as "ope" does not match, and "*" alone matches any line.
            same = a.compare(0, e.size() - 1, e, 0, e.size() - 1) == 0;
        }
        if (!same) {
            ok = false;
            report +=
                "\n  line " + std::to_string(i) + ":\n    actual:   " + a + "\n    expected: " + e;
        }
    }
    if (ok) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << report;
}

}  // namespace camflow_test
