// Time: readings of the monotonic clock and sleeps measured from a reading.
// Only lower bounds are checked; how late a sleep wakes is the machine's.
#include <gtest/gtest.h>
#include <kal_common.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Takes a direct clock_gettime reading between two calls of KalCommonTime_now and compares all
// three as nanosecond totals, so a different clock or a mixed-up field would break the order.
TEST(CommonTime, NowReadsTheMonotonicClock) {
    KalCommonTime before{};
    KalCommonTime after{};
    timespec reference{};
    ASSERT_EQ(KalCommonTime_now(&before), KAL_STATUS_OK);
    clock_gettime(CLOCK_MONOTONIC, &reference);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(KalCommonTime_now(&after), KAL_STATUS_OK);
    EXPECT_GE(after.nanoseconds, 0);
    EXPECT_LT(after.nanoseconds, 1000000000);
    // The same clock as CLOCK_MONOTONIC: the reference lies between the two.
    const int64_t reference_ns = reference.tv_sec * 1000000000LL + reference.tv_nsec;
    EXPECT_LE(before.seconds * 1000000000LL + before.nanoseconds, reference_ns);
    EXPECT_GE(after.seconds * 1000000000LL + after.nanoseconds, reference_ns);
    // The 20 ms sleep lies wholly between the two readings, so the difference is at least 20, and
    // at most -20 with the arguments swapped.
    EXPECT_GE(KalCommonTime_elapsedMs(&before, &after), 20);
    EXPECT_LE(KalCommonTime_elapsedMs(&after, &before), -20);
    EXPECT_EQ(KalCommonTime_now(nullptr), KAL_STATUS_INVALID_ARGUMENT);
}

TEST(CommonTime, SleepSinceEndsThatLongAfterTheReading) {
    KalCommonTime start{};
    ASSERT_EQ(KalCommonTime_now(&start), KAL_STATUS_OK);
    const Clock::time_point begun = Clock::now();
    // These 30 ms count towards the 120, so the following call has only about 90 left to sleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // work done in the pass
    ASSERT_EQ(KalCommonTime_sleepSinceMs(&start, 120), KAL_STATUS_OK);
    KalCommonTime end{};
    ASSERT_EQ(KalCommonTime_now(&end), KAL_STATUS_OK);
    EXPECT_GE(KalCommonTime_elapsedMs(&start, &end), 120);
    // begun is read slightly after start, so this span can be a little shorter than 120 ms; hence
    // 119.
    EXPECT_GE(Clock::now() - begun, std::chrono::milliseconds(119));

    // Milliseconds that carry into the next second.
    KalCommonTime late = end;
    late.seconds -= 1;
    // Adding 1 ms gives 1000999999 ns, which must become one more second and 999999 ns;
    // clock_nanosleep rejects a nanosecond field of a full second or more.
    late.nanoseconds = 999999999;
    ASSERT_EQ(KalCommonTime_sleepSinceMs(&late, 1), KAL_STATUS_OK);
    KalCommonTime after{};
    ASSERT_EQ(KalCommonTime_now(&after), KAL_STATUS_OK);
    EXPECT_GT(after.seconds * 1000000000LL + after.nanoseconds,
              late.seconds * 1000000000LL + late.nanoseconds + 1000000 - 1);
}

TEST(CommonTime, SleepSinceAPastMomentReturns) {
    // The target is one second after the clock's zero point, which has long passed, so the
    // absolute sleep ends at once.
    const KalCommonTime zero{};  // the caller's zeroed value, never filled
    EXPECT_EQ(KalCommonTime_sleepSinceMs(&zero, 1000), KAL_STATUS_OK);
    KalCommonTime now{};
    ASSERT_EQ(KalCommonTime_now(&now), KAL_STATUS_OK);
    EXPECT_EQ(KalCommonTime_sleepSinceMs(&now, 0), KAL_STATUS_OK);
}

TEST(CommonTime, RefusesBadArguments) {
    KalCommonTime now{};
    ASSERT_EQ(KalCommonTime_now(&now), KAL_STATUS_OK);
    EXPECT_EQ(KalCommonTime_sleepSinceMs(nullptr, 1), KAL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(KalCommonTime_sleepSinceMs(&now, -1), KAL_STATUS_INVALID_ARGUMENT);
    KalCommonTime broken = now;
    // The first value above the valid range; -1 below is the first one under it.
    broken.nanoseconds = 1000000000;
    EXPECT_EQ(KalCommonTime_sleepSinceMs(&broken, 1), KAL_STATUS_INVALID_ARGUMENT);
    broken.nanoseconds = -1;
    EXPECT_EQ(KalCommonTime_sleepSinceMs(&broken, 1), KAL_STATUS_INVALID_ARGUMENT);
    // 1000 ms is exactly one whole second, and adding it to INT64_MAX does not fit.
    const KalCommonTime far{INT64_MAX, 0};
    EXPECT_EQ(KalCommonTime_sleepSinceMs(&far, 1000), KAL_STATUS_OVERFLOW);
    // elapsedMs has no status to return, so a null reading gives 0.
    EXPECT_EQ(KalCommonTime_elapsedMs(nullptr, &now), 0);
}

}  // namespace
