// One pass of each session loop, called directly on an initialised driver's
// units: injected frames in slices, the consume bit, metadata sets, frames
// longer than their slice, the pacing of injection, raw frames with and
// without metadata, the statistics text, and the stream's pacing and limit
// of frames the host holds.
#include <pthread.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "harness.h"

namespace camflow_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class CamflowLoops : public Harness {
  protected:
    KalDriverUnits* units = nullptr;

    void bring_up() {
        open_driver();
        ASSERT_EQ(KalDriver_init(driver), 0);
        units = driver->units;
        clear_calls();
        clear_traces();
    }

    void queue_frame(KalCommonBufferQueue* q, std::size_t size, uint8_t value) {
        KalCommonBuffer* b = filled(size, value);
        ASSERT_EQ(KalCommonBufferQueue_outputPush(q, &b), 0);
    }
    void queue_text(KalCommonBufferQueue* q, const std::string& text) {
        KalCommonBuffer* b = text_buffer(text);
        ASSERT_EQ(KalCommonBufferQueue_outputPush(q, &b), 0);
    }

    std::vector<Enqueued> inputs() {
        std::lock_guard<std::mutex> guard(fakes().lock);
        return fakes().enqueued_inputs;
    }

    // Pops every buffer the driver handed over; gives each back when asked.
    std::vector<std::string> take_all(KalCommonBufferQueue* q, bool give_back) {
        std::vector<std::string> texts;
        KalCommonBuffer* b = nullptr;
        while (KalCommonBufferQueue_outputPop(q, &b, 0) == 0) {
            texts.emplace_back(static_cast<const char*>(b->data), b->length);
            if (give_back) {
                KalCommonBufferQueue_inputPush(q, &b);
            } else {
                KalCommonBuffer_delete(&b);
            }
        }
        return texts;
    }
};

const std::string kMetaSet = R"({"frameIndex": 7, "groupA": [1, 2, 3, 4], "groupB": [5, 6, 7, 8]})";
const std::string kConfigLine =
    "OrxCamDeviceConfigMetadata(dev, 776712:07000000"
    "0000803f"
    "00000040"
    "00004040"
    "00008040"
    "0000a040"
    "0000c040"
    "0000e040"
    "00000041) = 0";

TEST_F(CamflowLoops, FormatCodeGivesTheSlicesOfOneDeviceBuffer) {
    struct Case {
        uint16_t format;
        uint32_t slices;
    };
    const std::size_t slice = 64 * 32 * 2;  // one 16-bit exposure
    for (const Case c : {Case{13, 1}, Case{14, 2}, Case{15, 3}}) {
        SCOPED_TRACE(c.format);
        user_input();
        opt->outputs[0].enable = 0;
        ipt->inputs[0].format = c.format;
        ipt->frameRate = 1000;
        fakes().enqueued_inputs.clear();
        bring_up();
        // Fewer frames than slices: nothing to do yet, and the pass counts.
        for (uint32_t i = 0; i + 1 < c.slices; ++i) {
            queue_frame(injectQueue, slice, static_cast<uint8_t>(i + 1));
        }
        EXPECT_EQ(KalDriverUnits_loopInject(units), 0);
        EXPECT_TRUE(inputs().empty());
        queue_frame(injectQueue, slice, static_cast<uint8_t>(c.slices));
        EXPECT_EQ(KalDriverUnits_loopInject(units), 0);
        const auto in = inputs();
        ASSERT_EQ(in.size(), 1u);
        EXPECT_EQ(in[0].path, 6u);
        ASSERT_EQ(in[0].data.size(), slice * c.slices);
        for (uint32_t i = 0; i < c.slices; ++i) {
            EXPECT_EQ(std::count(in[0].data.begin() + i * slice,
                                 in[0].data.begin() + (i + 1) * slice, i + 1),
                      static_cast<long>(slice))
                << "slice " << i;
        }
        KalDriver_deinit(driver);
        KalDriver_close(&driver);
        take_all(injectQueue, false);
    }
}

TEST_F(CamflowLoops, ConsumeBitDecidesWhetherFramesRepeat) {
    for (uint8_t consume : {0, 1}) {
        SCOPED_TRACE(static_cast<int>(consume));
        user_input();
        opt->outputs[0].enable = 0;
        ipt->frameRate = 1000;
        ipt->consumeInjected = consume;
        fakes().enqueued_inputs.clear();
        bring_up();
        for (uint8_t v : {1, 2, 3}) {
            queue_frame(injectQueue, 4096, v);
        }
        for (int pass = 0; pass < 4; ++pass) {
            EXPECT_EQ(KalDriverUnits_loopInject(units), 0);
        }
        std::vector<int> fed;
        for (const auto& e : inputs()) {
            fed.push_back(e.data.front());
        }
        const std::vector<int> expected =
            consume ? std::vector<int>{1, 2, 3} : std::vector<int>{1, 2, 3, 1};
        EXPECT_EQ(fed, expected);
        EXPECT_EQ(KalCommonBufferQueue_outputLength(injectQueue), consume ? 0u : 3u);
        KalDriver_deinit(driver);
        KalDriver_close(&driver);
        take_all(injectQueue, false);
    }
}

TEST_F(CamflowLoops, FrameLongerThanItsSliceIsRefusedAndNeverWritten) {
    user_input();
    opt->outputs[0].enable = 0;
    ipt->inputs[0].format = 14;  // two slices of 4096 bytes
    ipt->frameRate = 1000;
    ipt->consumeInjected = 1;
    bring_up();
    queue_frame(injectQueue, 4096, 1);
    queue_frame(injectQueue, 4097, 9);  // one byte too long for the last slice
    EXPECT_EQ(KalDriverUnits_loopInject(units), KAL_STATUS_OVERFLOW);
    EXPECT_EQ(units->injectRefused, 1u);
    const auto in = inputs();
    ASSERT_EQ(in.size(), 1u);  // the device buffer still goes back
    EXPECT_EQ(std::count(in[0].data.begin(), in[0].data.end(), 9), 0);
    EXPECT_EQ(std::count(in[0].data.begin(), in[0].data.begin() + 4096, 1), 4096);
    EXPECT_EQ(trace_texts(3),
              (std::vector<std::string>{"kal_driver_c/source/kal_driver_units_loop:681: "
                                        "KalDriverUnits_loopInject(): value too large for its "
                                        "destination(12)\n"}));
}

TEST_F(CamflowLoops, MetadataSetsGoToTheRecordAndTheDeviceAndComeRound) {
    user_input();
    opt->outputs[0].enable = 0;
    ipt->frameRate = 1000;
    ipt->injectMetadata = 1;
    bring_up();
    queue_text(injectMetaQueue, kMetaSet);
    queue_frame(injectQueue, 4096, 1);
    ASSERT_EQ(KalDriverUnits_loopInject(units), 0);
    EXPECT_EQ(mt->frameIndex, 7u);
    EXPECT_EQ(mt->groupA[3], 4.0f);
    EXPECT_EQ(mt->groupB[0], 5.0f);
    const auto lines = calls();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], kConfigLine);
    EXPECT_EQ(trace_texts(0).at(0), "Inject channel: config meta: frameIndex = 7\n");
    EXPECT_EQ(KalCommonBufferQueue_outputLength(injectMetaQueue), 1u);  // put back for later

    // No metadata set within 300 ms: the pass is not counted, nothing traced.
    take_all(injectMetaQueue, false);
    clear_traces();
    EXPECT_EQ(KalDriverUnits_loopInject(units), KAL_STATUS_TIMEOUT);
    EXPECT_TRUE(trace_texts(3).empty());

    // A set that is not JSON is refused with the reader's status.
    queue_text(injectMetaQueue, "{frameIndex");
    EXPECT_EQ(KalDriverUnits_loopInject(units), KAL_STATUS_PARSE);
    EXPECT_EQ(trace_texts(3).size(), 1u);
}

// The metadata configuration (776,712 bytes) must not need a thread stack of
// that size: an inject pass on a 256 KiB stack runs through.
TEST_F(CamflowLoops, MetadataPassRunsOnASmallThreadStack) {
    user_input();
    opt->outputs[0].enable = 0;
    ipt->frameRate = 1000;
    ipt->injectMetadata = 1;
    bring_up();
    queue_text(injectMetaQueue, kMetaSet);
    queue_frame(injectQueue, 4096, 1);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    struct Run {
        KalDriverUnits* units;
        KalStatus status = -1;
    } run{units};
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void* p) -> void* {
                      auto* r = static_cast<Run*>(p);
                      r->status = KalDriverUnits_loopInject(r->units);
                      return nullptr;
                  },
                  &run),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(calls().at(0), kConfigLine);
}

TEST_F(CamflowLoops, InjectPacingFollowsTheFrameRateAndHasARuleForNoRate) {
    struct Case {
        float rate;
        long at_least_ms;
        long below_ms;
    };
    // 1000 / rate after the pass began; a rate of zero, below zero or not a
    // number paces at 33 ms (30 frames per second).
    const Case cases[] = {
        {20.0f, 45, 1000}, {0.0f, 28, 1000}, {-5.0f, 28, 1000}, {std::nanf(""), 28, 1000}};
    user_input();
    opt->outputs[0].enable = 0;
    ipt->consumeInjected = 0;
    bring_up();
    queue_frame(injectQueue, 4096, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        ipt->frameRate = c.rate;
        const auto start = Clock::now();
        EXPECT_EQ(KalDriverUnits_loopInject(units), 0);
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        EXPECT_GE(ms, c.at_least_ms);
        EXPECT_LT(ms, c.below_ms);
    }
}

TEST_F(CamflowLoops, RawFrameWithMetadataFeedsTheStatisticsText) {
    user_input();
    opt->outputs[0].enable = 0;
    ipt->frameRate = 1000;
    ipt->injectMetadata = 1;
    bring_up();
    ASSERT_EQ(KalDriverUnits_raw(units, 1), 0);
    queue_text(injectMetaQueue, kMetaSet);
    queue_frame(injectQueue, 4096, 0x40);
    ASSERT_EQ(KalDriverUnits_loopInject(units), 0);
    *mt = {};
    ASSERT_EQ(KalDriverUnits_loopRaw(units), 0);
    EXPECT_EQ(mt->frameIndex, 7u);
    EXPECT_EQ(mt->groupB[3], 8.0f);
    const auto raw = take_all(rawQueue, true);
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_EQ(raw[0].size(), 4096u);  // RAW10 64 x 32, two bytes a sample
    ASSERT_EQ(KalDriverUnits_loopStatistics(units), 0);
    EXPECT_EQ(take_all(statisticsQueue, true),
              (std::vector<std::string>{
                  R"({"frameIndex":7,"groupA":[1.0,2.0,3.0,4.0],"groupB":[5.0,6.0,7.0,8.0]})"}));
    // The host gave both back; the next passes delete them.
    EXPECT_EQ(KalCommonBufferQueue_inputLength(rawQueue), 1u);
    ASSERT_EQ(KalDriverUnits_loopInject(units), 0);
    ASSERT_EQ(KalDriverUnits_loopRaw(units), 0);
    EXPECT_EQ(KalCommonBufferQueue_inputLength(rawQueue), 0u);
    EXPECT_EQ(KalCommonBufferQueue_outputLength(rawQueue), 1u);
}

TEST_F(CamflowLoops, RawFrameWithoutMetadataPostsNothingForStatistics) {
    user_input();
    opt->outputs[0].enable = 0;
    ipt->frameRate = 1000;
    bring_up();
    fakes().strip_metadata = true;
    ASSERT_EQ(KalDriverUnits_raw(units, 1), 0);
    queue_frame(injectQueue, 4096, 0x40);
    ASSERT_EQ(KalDriverUnits_loopInject(units), 0);
    ASSERT_EQ(KalDriverUnits_loopRaw(units), 0);
    EXPECT_EQ(take_all(rawQueue, false).size(), 1u);
    EXPECT_EQ(KalDriverUnits_loopStatistics(units), KAL_STATUS_TIMEOUT);
    EXPECT_TRUE(take_all(statisticsQueue, false).empty());
    // Nothing to dequeue: the pass fails untraced.
    clear_traces();
    EXPECT_NE(KalDriverUnits_loopRaw(units), 0);
    EXPECT_TRUE(trace_texts(3).empty());
}

// The stream loop against the simulated sensor at 30 frames per second.
class CamflowStream : public CamflowLoops {
  protected:
    void SetUp() override {
        CamflowLoops::SetUp();
        ::setenv("VELA_ISP_FPS", "30", 1);
        sensor_input();
        opt->outputs[2].enable = 0;
        bring_up();
        ASSERT_EQ(KalDriverUnits_stream(units, 1), 0);
    }
    void TearDown() override {
        KalDriverUnits_stream(units, 0);
        CamflowLoops::TearDown();
    }
};

TEST_F(CamflowStream, FramesEvery33MsReachTheHostAtMostEvery333Ms) {
    int frames = 0;
    int delivered = 0;
    std::vector<Clock::time_point> times;
    const auto end = Clock::now() + 1400ms;
    while (Clock::now() < end) {
        const uint64_t before = KalCommonBufferQueue_outputLength(streamQueue);
        const KalStatus status = KalDriverUnits_loopStream(units);
        if (status == 0 || KalCommonBufferQueue_outputLength(streamQueue) != before) {
            ++frames;
        }
        for (const auto& f : take_all(streamQueue, true)) {
            EXPECT_EQ(f.size(), 64u * 32 * 3 / 2);
            ++delivered;
            times.push_back(Clock::now());
        }
    }
    EXPECT_GE(frames, 30);
    // The first frame of the process always goes to the host, then one in
    // every 333.3 ms at most.
    EXPECT_GE(delivered, 4);
    EXPECT_LE(delivered, 5);
    for (std::size_t i = 1; i < times.size(); ++i) {
        EXPECT_GE(times[i] - times[i - 1], 300ms);
    }
}

TEST_F(CamflowStream, HostHoldingThreeFramesGetsNoMore) {
    const auto end = Clock::now() + 1800ms;
    while (Clock::now() < end) {
        KalDriverUnits_loopStream(units);
        EXPECT_LE(KalCommonBufferQueue_outputLength(streamQueue), 3u);
    }
    EXPECT_EQ(KalCommonBufferQueue_outputLength(streamQueue), 3u);
    take_all(streamQueue, false);
}

// Only what a loaded machine cannot spoil is asserted: a call that returned
// within 333 ms of the last pass is refused, and one made more than 333 ms
// after the last pass returned passes.
TEST(CamflowPacing, FirstCallPassesThenOneIn333Ms) {
    constexpr auto kPeriod = 333ms;
    // Earlier tests in the same process may have passed a frame just now.
    std::this_thread::sleep_for(kPeriod + 10ms);
    auto before = Clock::now();
    ASSERT_EQ(KalDriverUnits_allowStream(), 1);
    auto passed = Clock::now();
    const auto refused_if_early = [&] {
        const int32_t allowed = KalDriverUnits_allowStream();
        if (Clock::now() - before < kPeriod) {
            EXPECT_EQ(allowed, 0);
        }
    };
    refused_if_early();
    std::this_thread::sleep_for(200ms);
    refused_if_early();

    std::this_thread::sleep_until(passed + kPeriod + 10ms);
    before = Clock::now();
    EXPECT_EQ(KalDriverUnits_allowStream(), 1);
    passed = Clock::now();
    refused_if_early();
}

}  // namespace
}  // namespace camflow_test
