// Semaphores: the attribute word, counting, timeouts, concurrent posters and
// waiters, and close waking its waiters.
#include <gtest/gtest.h>
#include <kal_common.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "blocked.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(CommonSemaphore, AttributeWordGivesTheInitialCountAndReservesTheHighBits) {
    // count is the number of waits that must succeed at once after opening with word. It plays no
    // part where the open is refused.
    struct Case {
        KalCommonSemaphoreAttributes word;
        KalStatus status;
        uint32_t count;
    };
    // The count fills the low 32 bits. 0x100000000 sets the lowest bit above them, and
    // 0x8000000000000001 the highest bit next to a count of 1, so a valid low half does not save
    // the word.
    constexpr Case kCases[] = {
        {0, KAL_STATUS_OK, 0},
        {3, KAL_STATUS_OK, 3},
        {0x100000000ull, KAL_STATUS_INVALID_ARGUMENT, 0},
        {0x8000000000000001ull, KAL_STATUS_INVALID_ARGUMENT, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.word);
        KalCommonSemaphore* semaphore = nullptr;
        ASSERT_EQ(KalCommonSemaphore_open(&c.word, &semaphore), c.status);
        if (c.status != KAL_STATUS_OK) {
            EXPECT_EQ(semaphore, nullptr);
            continue;
        }
        // With word 3, three waits succeed without waiting and the fourth finds the count at 0.
        // One more or one fewer would show an initial count that is off.
        for (uint32_t i = 0; i < c.count; ++i) {
            EXPECT_EQ(KalCommonSemaphore_waitTimeout(semaphore, 0), KAL_STATUS_OK);
        }
        EXPECT_EQ(KalCommonSemaphore_waitTimeout(semaphore, 0), KAL_STATUS_TIMEOUT);
        EXPECT_EQ(KalCommonSemaphore_close(&semaphore), KAL_STATUS_OK);
        EXPECT_EQ(semaphore, nullptr);
    }
    // Null attributes act like the word 0: the semaphore opens with nothing to take.
    KalCommonSemaphore* semaphore = nullptr;
    ASSERT_EQ(KalCommonSemaphore_open(nullptr, &semaphore), KAL_STATUS_OK);
    EXPECT_EQ(KalCommonSemaphore_waitTimeout(semaphore, 0), KAL_STATUS_TIMEOUT);
    EXPECT_EQ(KalCommonSemaphore_close(&semaphore), KAL_STATUS_OK);
}

TEST(CommonSemaphore, CountsPostsAndTimesOut) {
    const KalCommonSemaphoreAttributes zero = 0;
    KalCommonSemaphore* semaphore = nullptr;
    ASSERT_EQ(KalCommonSemaphore_open(&zero, &semaphore), KAL_STATUS_OK);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(KalCommonSemaphore_waitTimeout(semaphore, 300), KAL_STATUS_TIMEOUT);
    // Compares the full clock durations, with no rounding to milliseconds. There is no upper
    // bound, since a busy machine may wake the thread late.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(KalCommonSemaphore_post(semaphore), KAL_STATUS_OK);
    EXPECT_EQ(KalCommonSemaphore_post(semaphore), KAL_STATUS_OK);
    // The two posts are stored, so these two waits return without sleeping, even the one without
    // limit. The wait after them finds the count back at 0.
    EXPECT_EQ(KalCommonSemaphore_waitTimeout(semaphore, 300), KAL_STATUS_OK);
    EXPECT_EQ(KalCommonSemaphore_waitTimeout(semaphore, -1), KAL_STATUS_OK);
    // A timeout of 0 on an empty semaphore reports KAL_STATUS_TIMEOUT, where a queue pop reports
    // KAL_STATUS_NOT_FOUND.
    EXPECT_EQ(KalCommonSemaphore_waitTimeout(semaphore, 0), KAL_STATUS_TIMEOUT);
    // As with the queues, -1 means no limit and other negative values are refused.
    EXPECT_EQ(KalCommonSemaphore_waitTimeout(semaphore, -2), KAL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(KalCommonSemaphore_waitTimeout(nullptr, 0), KAL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(KalCommonSemaphore_post(nullptr), KAL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(KalCommonSemaphore_open(&zero, nullptr), KAL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(KalCommonSemaphore_close(nullptr), KAL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(KalCommonSemaphore_close(&semaphore), KAL_STATUS_OK);
    EXPECT_EQ(KalCommonSemaphore_close(&semaphore), KAL_STATUS_OK);  // null handle: nothing
}

TEST(CommonSemaphore, CountStopsAtItsLargestValue) {
    // Starting at 0xFFFFFFFE puts the limit two posts away: the first brings the count to
    // 0xFFFFFFFF, the second has to fail.
    const KalCommonSemaphoreAttributes almost = 0xFFFFFFFEu;
    KalCommonSemaphore* semaphore = nullptr;
    ASSERT_EQ(KalCommonSemaphore_open(&almost, &semaphore), KAL_STATUS_OK);
    EXPECT_EQ(KalCommonSemaphore_post(semaphore), KAL_STATUS_OK);
    EXPECT_EQ(KalCommonSemaphore_post(semaphore), KAL_STATUS_OVERFLOW);
    // Shows that the failed post did not wrap the count to 0, as this wait would then time out. It
    // takes one off, and the next post fits again.
    EXPECT_EQ(KalCommonSemaphore_waitTimeout(semaphore, 0), KAL_STATUS_OK);
    EXPECT_EQ(KalCommonSemaphore_post(semaphore), KAL_STATUS_OK);
    EXPECT_EQ(KalCommonSemaphore_close(&semaphore), KAL_STATUS_OK);
}

TEST(CommonSemaphore, WaiterWithoutLimitWakesOnPost) {
    KalCommonSemaphore* semaphore = nullptr;
    ASSERT_EQ(KalCommonSemaphore_open(nullptr, &semaphore), KAL_STATUS_OK);
    std::atomic<pid_t> tid{0};
    // Starts as a failure, so a waiter that stored nothing is noticed. It is read after the join,
    // which orders the thread's write before the read.
    KalStatus status = KAL_STATUS_FAILED;
    std::thread waiter([&] {
        tid = common_test::thread_id();
        status = KalCommonSemaphore_waitTimeout(semaphore, -1);
    });
    // Without this the post could come first, and the wait would take a stored count without ever
    // sleeping.
    common_test::wait_until_asleep(tid);
    EXPECT_EQ(KalCommonSemaphore_post(semaphore), KAL_STATUS_OK);
    waiter.join();
    EXPECT_EQ(status, KAL_STATUS_OK);
    // The waiter used up the post, so nothing may be left to take.
    EXPECT_EQ(KalCommonSemaphore_waitTimeout(semaphore, 0), KAL_STATUS_TIMEOUT);
    EXPECT_EQ(KalCommonSemaphore_close(&semaphore), KAL_STATUS_OK);
}

TEST(CommonSemaphoreThreads, EveryPostIsTakenExactlyOnce) {
    constexpr int kPosters = 3;
    constexpr int kWaiters = 3;
    constexpr int kPosts = 4000;
    KalCommonSemaphore* semaphore = nullptr;
    ASSERT_EQ(KalCommonSemaphore_open(nullptr, &semaphore), KAL_STATUS_OK);
    std::atomic<int> taken{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWaiters; ++w) {
        threads.emplace_back([&] {
            // The waiters share one target, 3 * 4000 = 12000, and go on until their takes together
            // reach it.
            while (taken.load() < kPosters * kPosts) {
                // The limit of 20 ms lets a waiter look at taken again. Without it, one that began
                // to wait just before another took the last post would sleep forever.
                const KalStatus status = KalCommonSemaphore_waitTimeout(semaphore, 20);
                if (status == KAL_STATUS_OK) {
                    // A timeout is normal here and leads to the next round; any status besides
                    // that and OK ends the thread as a failure.
                    ++taken;
                } else if (status != KAL_STATUS_TIMEOUT) {
                    ++failures;
                    return;
                }
            }
        });
    }
    for (int p = 0; p < kPosters; ++p) {
        threads.emplace_back([&] {
            for (int i = 0; i < kPosts; ++i) {
                if (KalCommonSemaphore_post(semaphore) != KAL_STATUS_OK) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, 0);
    // A post taken twice would push the total past 12000, and a lost one would keep the waiters
    // from ever reaching it. The wait below then checks that no surplus is left.
    EXPECT_EQ(taken, kPosters * kPosts);
    EXPECT_EQ(KalCommonSemaphore_waitTimeout(semaphore, 0), KAL_STATUS_TIMEOUT);
    EXPECT_EQ(KalCommonSemaphore_close(&semaphore), KAL_STATUS_OK);
}

TEST(CommonSemaphoreThreads, CloseWakesEveryWaiterWithClosed) {
    KalCommonSemaphore* semaphore = nullptr;
    ASSERT_EQ(KalCommonSemaphore_open(nullptr, &semaphore), KAL_STATUS_OK);
    constexpr int kWaiters = 4;
    std::atomic<pid_t> tids[kWaiters] = {};
    std::atomic<int> closed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kWaiters; ++i) {
        threads.emplace_back([&, i] {
            // Stored before the wait, so that the main thread can tell when this waiter has gone
            // to sleep.
            tids[i] = common_test::thread_id();
            // Waiter 0 has a limit of 60 seconds and the other three have none, so both kinds of
            // wait must be ended by close.
            if (KalCommonSemaphore_waitTimeout(semaphore, i == 0 ? 60000 : -1) ==
                KAL_STATUS_CLOSED) {
                ++closed;
            }
        });
    }
    // The lambdas capture semaphore by reference and close sets it to null. Each waiter must have
    // handed the handle to its wait before that happens.
    for (const auto& tid : tids) {
        common_test::wait_until_asleep(tid);
    }
    // Returns while the four threads are not yet joined. They use nothing of the semaphore once
    // their wait has come back, just the closed counter.
    EXPECT_EQ(KalCommonSemaphore_close(&semaphore), KAL_STATUS_OK);
    EXPECT_EQ(semaphore, nullptr);
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(closed, kWaiters);
}

}  // namespace
