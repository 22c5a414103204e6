// Tasks: the entry runs once on its own thread with its argument, close joins
// it, and many tasks may run and be closed at the same time.
#include <gtest/gtest.h>
#include <kal_common.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Starts tasks whose entry notes what it saw in a TaskRun, closes them, and only then reads the
// notes. The record goes to the thread as a bare pointer, so it must outlive the task. thread,
// name and self_close are plain fields: the join inside close is what orders the entry's writes
// before the test's reads. Session and session_loop cover the other pattern, a loop that runs
// until the host clears a flag.
struct TaskRun {
    std::atomic<int> calls{0};
    std::thread::id thread;
    std::string name;
    std::atomic<bool> finished{false};
    int sleep_ms = 0;
    KalCommonTask* self = nullptr;
    KalStatus self_close = KAL_STATUS_OK;
};

KalStatus entry(void* argument) {
    auto* run = static_cast<TaskRun*>(argument);
    ++run->calls;
    run->thread = std::this_thread::get_id();
    // Linux thread names hold at most 15 characters and a terminator, so 16 bytes fit any of them.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    run->name = name;
    // The sleep comes before finished is set, so a close that did not wait would find finished
    // still false.
    std::this_thread::sleep_for(std::chrono::milliseconds(run->sleep_ms));
    run->finished = true;
    return KAL_STATUS_OK;
}

TEST(CommonTask, EntryRunsOnceOnItsOwnThreadAndCloseWaitsForIt) {
    TaskRun run;
    run.sleep_ms = 200;
    const KalCommonTaskDescriptor descriptor{nullptr, entry, &run};
    KalCommonTask* task = nullptr;
    ASSERT_EQ(KalCommonTask_open(&descriptor, &task), KAL_STATUS_OK);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(KalCommonTask_close(&task), KAL_STATUS_OK);
    EXPECT_EQ(task, nullptr);
    EXPECT_TRUE(run.finished);  // close returned only after the entry did
    EXPECT_EQ(run.calls, 1);
    EXPECT_NE(run.thread, std::this_thread::get_id());
}

TEST(CommonTask, ThreadTakesTheNameCutToFifteenCharacters) {
    struct Case {
        const char* name;
        const char* expected;
    };
    // "statistics session" has 18 characters; the first 15, the space included, are "statistics
    // sess".
    for (const Case& c :
         {Case{"stream", "stream"}, Case{"statistics session", "statistics sess"}}) {
        TaskRun run;
        const KalCommonTaskDescriptor descriptor{c.name, entry, &run};
        KalCommonTask* task = nullptr;
        ASSERT_EQ(KalCommonTask_open(&descriptor, &task), KAL_STATUS_OK);
        ASSERT_EQ(KalCommonTask_close(&task), KAL_STATUS_OK);
        EXPECT_EQ(run.name, c.expected);
    }
}

// An entry that calls close on its own task. A thread cannot join itself, so the call has to come
// back with a refusal instead of waiting; the result is kept in self_close for the test to read
// after the real close.
KalStatus close_itself(void* argument) {
    auto* run = static_cast<TaskRun*>(argument);
    // Wait until the opener has stored the handle.
    while (__atomic_load_n(&run->self, __ATOMIC_ACQUIRE) == nullptr) {
        std::this_thread::yield();
    }
    // A local copy of the handle, so whatever close does to its argument leaves run->self and the
    // opener's variable alone.
    KalCommonTask* self = __atomic_load_n(&run->self, __ATOMIC_ACQUIRE);
    run->self_close = KalCommonTask_close(&self);
    return KAL_STATUS_OK;
}

TEST(CommonTask, ATaskCannotCloseItself) {
    TaskRun run;
    const KalCommonTaskDescriptor descriptor{nullptr, close_itself, &run};
    KalCommonTask* task = nullptr;
    ASSERT_EQ(KalCommonTask_open(&descriptor, &task), KAL_STATUS_OK);
    // The entry may already be running when open returns, so it spins until this store. The
    // release pairs with the acquire loads in close_itself; without the store the entry would
    // never end, nor would the close below.
    __atomic_store_n(&run.self, task, __ATOMIC_RELEASE);
    EXPECT_EQ(KalCommonTask_close(&task), KAL_STATUS_OK);
    EXPECT_EQ(run.self_close, KAL_STATUS_UNSUPPORTED);
}

TEST(CommonTask, RefusesBadArguments) {
    TaskRun run;
    KalCommonTask* task = nullptr;
    const KalCommonTaskDescriptor no_entry{nullptr, nullptr, &run};
    EXPECT_EQ(KalCommonTask_open(&no_entry, &task), KAL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(task, nullptr);
    const KalCommonTaskDescriptor descriptor{nullptr, entry, &run};
    EXPECT_EQ(KalCommonTask_open(nullptr, &task), KAL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(KalCommonTask_open(&descriptor, nullptr), KAL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(KalCommonTask_close(nullptr), KAL_STATUS_INVALID_ARGUMENT);
    // task is still null here because every open above was refused, and closing a null handle
    // counts as success.
    EXPECT_EQ(KalCommonTask_close(&task), KAL_STATUS_OK);
    EXPECT_EQ(run.calls, 0);
}

// A session as camflow runs one: a loop on a flag that the host clears
// before it closes the task.
struct Session {
    std::atomic<bool> running{true};
    std::atomic<uint64_t> passes{0};
    KalCommonSemaphore* semaphore = nullptr;
};

KalStatus session_loop(void* argument) {
    auto* session = static_cast<Session*>(argument);
    while (session->running.load()) {
        // The result is ignored on purpose: a timeout is a pass as well. The 5 ms limit bounds how
        // long the loop can go without looking at running again, even when nobody posts.
        KalCommonSemaphore_waitTimeout(session->semaphore, 5);
        ++session->passes;
    }
    return KAL_STATUS_OK;
}

TEST(CommonTaskThreads, ManyTasksOpenedAndClosedFromSeveralThreads) {
    constexpr std::size_t kOpeners = 3;
    constexpr std::size_t kTasksEach = 20;
    // Sized once up front: TaskRun holds atomics and cannot be moved, and the tasks keep pointers
    // to the elements.
    std::vector<TaskRun> runs(kOpeners * kTasksEach);
    std::atomic<int> failures{0};
    std::vector<std::thread> openers;
    for (std::size_t o = 0; o < kOpeners; ++o) {
        openers.emplace_back([&, o] {
            std::vector<KalCommonTask*> tasks;
            for (std::size_t t = 0; t < kTasksEach; ++t) {
                // Each opener owns its own block of 20 records, so no two tasks share one: opener
                // 2 with task 5 uses index 45.
                TaskRun& run = runs[o * kTasksEach + t];
                run.sleep_ms = static_cast<int>(t % 3);
                const KalCommonTaskDescriptor descriptor{"worker", entry, &run};
                KalCommonTask* task = nullptr;
                // Failures are counted in an atomic and checked after the joins, since an ASSERT
                // in here would leave only the lambda and not the test.
                if (KalCommonTask_open(&descriptor, &task) != KAL_STATUS_OK) {
                    ++failures;
                    continue;
                }
                tasks.push_back(task);
            }
            // Taken by reference so that close can null the element itself, which the check then
            // looks at.
            for (KalCommonTask*& task : tasks) {
                if (KalCommonTask_close(&task) != KAL_STATUS_OK || task != nullptr) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& opener : openers) {
        opener.join();
    }
    EXPECT_EQ(failures, 0);
    for (const TaskRun& run : runs) {
        EXPECT_EQ(run.calls, 1);
        EXPECT_TRUE(run.finished);
    }
}

TEST(CommonTaskThreads, SessionLoopStopsWhenItsFlagIsClearedAndClosed) {
    Session session;
    ASSERT_EQ(KalCommonSemaphore_open(nullptr, &session.semaphore), KAL_STATUS_OK);
    const KalCommonTaskDescriptor descriptor{nullptr, session_loop, &session};
    KalCommonTask* task = nullptr;
    ASSERT_EQ(KalCommonTask_open(&descriptor, &task), KAL_STATUS_OK);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(KalCommonSemaphore_post(session.semaphore), KAL_STATUS_OK);
    }
    // Ensures that the loop has really run before it is told to stop.
    while (session.passes.load() < 10) {
        std::this_thread::yield();
    }
    // Must come before close: close joins the thread, and the loop does not end while the flag is
    // set.
    session.running = false;
    EXPECT_EQ(KalCommonTask_close(&task), KAL_STATUS_OK);
    const uint64_t passes = session.passes.load();
    // 20 ms is four of the loop's 5 ms waits, enough for a surviving loop to add passes.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(session.passes.load(), passes);  // the thread is gone
    // Closed after the task, because the loop waits on this semaphore until it ends.
    EXPECT_EQ(KalCommonSemaphore_close(&session.semaphore), KAL_STATUS_OK);
}

}  // namespace
