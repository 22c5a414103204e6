// The tracer: threshold, outputs (file and callback), whole lines from many
// threads, and the process's default tracer behind KalCommonTracerHandle.
#include <gtest/gtest.h>
#include <kal_common.h>

#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Sends messages through a tracer and compares what arrives, either in a Captured list filled by
// the capture callback or in a temporary file read back with read_all. The fixture gives each of
// its tests a fresh tracer, while the CommonTracerDefault tests touch the process-wide one and
// must leave it as they found it. The tracer keeps only a pointer to the Captured, so nothing may
// be printed through it once that object is gone.
struct Captured {
    std::vector<std::pair<int32_t, std::string>> lines;
};

// The text is copied into a string because the tracer's buffer lives only until the callback
// returns.
void capture(void* user, int32_t level, const char* text) {
    static_cast<Captured*>(user)->lines.emplace_back(level, text);
}

// Returns the whole file from its start. The rewind is needed because the tracer's writes left the
// position at the end, and because a stream must be repositioned between writing and reading.
std::string read_all(FILE* file) {
    std::rewind(file);
    std::string text;
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        text.append(chunk, got);
    }
    return text;
}

class CommonTracer : public ::testing::Test {
  protected:
    // If the open fails here, gtest skips the test body, so the tests can use tracer_ without
    // checking it.
    void SetUp() override { ASSERT_EQ(KalCommonTracer_open(&tracer_), KAL_STATUS_OK); }
    void TearDown() override { EXPECT_EQ(KalCommonTracer_close(&tracer_), KAL_STATUS_OK); }
    KalCommonTracer* tracer_ = nullptr;
};

TEST_F(CommonTracer, PrintsLevelsAtOrAboveTheThreshold) {
    Captured captured;
    ASSERT_EQ(KalCommonTracer_setCallback(tracer_, capture, &captured), KAL_STATUS_OK);
    EXPECT_EQ(KalCommonTracer_level(tracer_), KAL_COMMON_TRACE_WARNING);  // the default
    // Threshold t lets levels t to 3 through, so 0 to 3 yield 4 + 3 + 2 + 1 = 10 lines, and OFF
    // yields none.
    for (int32_t threshold : {0, 1, 2, 3, int32_t{KAL_COMMON_TRACE_OFF}}) {
        ASSERT_EQ(KalCommonTracer_setLevel(tracer_, threshold), KAL_STATUS_OK);
        for (int32_t level = 0; level <= 3; ++level) {
            // A message held back by the threshold still returns OK; only the captured list shows
            // the difference.
            EXPECT_EQ(KalCommonTracer_print(tracer_, level, "t%d l%d\n", threshold, level),
                      KAL_STATUS_OK);
        }
    }
    const std::vector<std::pair<int32_t, std::string>> expected = {
        {0, "t0 l0\n"}, {1, "t0 l1\n"}, {2, "t0 l2\n"}, {3, "t0 l3\n"}, {1, "t1 l1\n"},
        {2, "t1 l2\n"}, {3, "t1 l3\n"}, {2, "t2 l2\n"}, {3, "t2 l3\n"}, {3, "t3 l3\n"},
    };
    EXPECT_EQ(captured.lines, expected);
}

TEST_F(CommonTracer, WritesTheErrorTraceToItsFile) {
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(KalCommonTracer_setOutput(tracer_, file), KAL_STATUS_OK);
    EXPECT_EQ(
        KalCommonTracer_print(tracer_, 3, "%s:%d: %s(): %s(%d)\n", "kal_driver_c/source/kal_driver",
                              120, "KalDriver_open", KalCommonError_text(KAL_STATUS_NOT_FOUND), 3),
        KAL_STATUS_OK);
    // The threshold was not set in this test, so the default, warning, applies and level 1 must
    // leave no trace in the file.
    EXPECT_EQ(KalCommonTracer_print(tracer_, 1, "below the threshold\n"), KAL_STATUS_OK);
    EXPECT_EQ(read_all(file),
              "kal_driver_c/source/kal_driver:120: KalDriver_open(): not found(3)\n");
    // The test closes the file itself, since the tracer does not own it. Closing the tracer
    // afterwards in TearDown does not touch the file.
    std::fclose(file);
}

TEST_F(CommonTracer, LongMessagesArriveWhole) {
    Captured captured;
    ASSERT_EQ(KalCommonTracer_setCallback(tracer_, capture, &captured), KAL_STATUS_OK);
    // With the brackets this makes 5002 characters, far over the tracer's 512-byte stack buffer,
    // so the heap path is taken.
    const std::string long_text(5000, 'x');
    EXPECT_EQ(KalCommonTracer_print(tracer_, 3, "[%s]", long_text.c_str()), KAL_STATUS_OK);
    ASSERT_EQ(captured.lines.size(), 1u);
    EXPECT_EQ(captured.lines[0].second, "[" + long_text + "]");
}

TEST_F(CommonTracer, CallbackReplacedByFileAndBack) {
    Captured captured;
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(KalCommonTracer_setCallback(tracer_, capture, &captured), KAL_STATUS_OK);
    KalCommonTracer_print(tracer_, 3, "one\n");
    // Setting a file also removes the callback, so "two" goes to the file alone.
    ASSERT_EQ(KalCommonTracer_setOutput(tracer_, file), KAL_STATUS_OK);
    KalCommonTracer_print(tracer_, 3, "two\n");
    ASSERT_EQ(KalCommonTracer_setCallback(tracer_, capture, &captured), KAL_STATUS_OK);
    KalCommonTracer_print(tracer_, 3, "three\n");
    // Removing the callback leaves the file from the earlier setOutput in place, so "four" lands
    // there and not on standard error.
    ASSERT_EQ(KalCommonTracer_setCallback(tracer_, nullptr, nullptr), KAL_STATUS_OK);
    KalCommonTracer_print(tracer_, 3, "four\n");
    ASSERT_EQ(captured.lines.size(), 2u);
    EXPECT_EQ(captured.lines[0].second, "one\n");
    EXPECT_EQ(captured.lines[1].second, "three\n");
    EXPECT_EQ(read_all(file), "two\nfour\n");
    std::fclose(file);
}

TEST_F(CommonTracer, LinesFromManyThreadsStayWhole) {
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(KalCommonTracer_setOutput(tracer_, file), KAL_STATUS_OK);
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < kLines; ++i) {
                KalCommonTracer_print(tracer_, 3, "thread %d line %03d %s\n", t, i,
                                      "abcdefghijklmnopqrstuvwxyz");
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const std::string text = read_all(file);
    std::fclose(file);
    // The next line number expected from each thread. Threads may interleave in any order, but the
    // lines of one thread must arrive in the order it printed them.
    std::vector<int> next(kThreads, 0);
    std::size_t start = 0;
    int lines = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        int thread = -1;
        int line = -1;
        char tail[32] = {};
        // %d reads the padded "007" as 7, and %31s leaves room for the terminator in tail. A line
        // torn by another thread would fail to parse or fail one of the checks below.
        ASSERT_EQ(std::sscanf(text.substr(start, end - start).c_str(), "thread %d line %d %31s",
                              &thread, &line, tail),
                  3);
        ASSERT_GE(thread, 0);
        ASSERT_LT(thread, kThreads);
        EXPECT_EQ(line, next[static_cast<std::size_t>(thread)]++);
        EXPECT_STREQ(tail, "abcdefghijklmnopqrstuvwxyz");
        start = end + 1;
        ++lines;
    }
    // Catches lines lost at the end, which the per-thread order alone would not show.
    EXPECT_EQ(lines, kThreads * kLines);
}

TEST(CommonTracerDefault, HandleStartsAtTheDefaultTracerWhichCannotBeClosed) {
    // A copy, so that close gets a variable of the test's own and the global handle is not at
    // risk.
    KalCommonTracer* handle = KalCommonTracerHandle;
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(KalCommonTracer_level(handle), KAL_COMMON_TRACE_WARNING);
    EXPECT_EQ(KalCommonTracer_close(&handle), KAL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(handle, KalCommonTracerHandle);

    Captured captured;
    ASSERT_EQ(KalCommonTracer_setCallback(KalCommonTracerHandle, capture, &captured),
              KAL_STATUS_OK);
    KalCommonTracer_print(KalCommonTracerHandle, 2, "warned %d\n", 7);
    KalCommonTracer_print(KalCommonTracerHandle, 1, "not shown\n");
    // The default tracer outlives this test, so the callback must go before captured is destroyed.
    ASSERT_EQ(KalCommonTracer_setCallback(KalCommonTracerHandle, nullptr, nullptr), KAL_STATUS_OK);
    ASSERT_EQ(captured.lines.size(), 1u);
    EXPECT_EQ(captured.lines[0].second, "warned 7\n");
}

TEST_F(CommonTracer, AFailedWriteIsReported) {
    // Linux lets /dev/full be opened, but each write to it fails for lack of space.
    FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    ASSERT_EQ(KalCommonTracer_setOutput(tracer_, full), KAL_STATUS_OK);
    // So short a text fits the stream's buffer, so the error shows only because the tracer flushes
    // after each message.
    EXPECT_EQ(KalCommonTracer_print(tracer_, 3, "no room\n"), KAL_STATUS_IO);
    // The threshold is checked before the output is touched, so the broken file does not matter.
    EXPECT_EQ(KalCommonTracer_print(tracer_, 1, "below the threshold: not written\n"),
              KAL_STATUS_OK);
    std::fclose(full);
}

TEST(CommonTracerDefault, NullTracerPrintsNothingAndNullArgumentsAreRefused) {
    // Printing to a null tracer is a silent success, in line with its level reading as OFF; the
    // calls that change a tracer refuse null instead.
    EXPECT_EQ(KalCommonTracer_print(nullptr, 3, "nothing\n"), KAL_STATUS_OK);
    EXPECT_EQ(KalCommonTracer_level(nullptr), KAL_COMMON_TRACE_OFF);
    EXPECT_EQ(KalCommonTracer_setLevel(nullptr, 0), KAL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(KalCommonTracer_setOutput(nullptr, stderr), KAL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(KalCommonTracer_setCallback(nullptr, capture, nullptr), KAL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(KalCommonTracer_open(nullptr), KAL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(KalCommonTracer_close(nullptr), KAL_STATUS_INVALID_ARGUMENT);
    KalCommonTracer* none = nullptr;
    EXPECT_EQ(KalCommonTracer_close(&none), KAL_STATUS_OK);
}

}  // namespace
