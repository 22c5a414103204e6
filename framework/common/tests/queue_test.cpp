// Buffer queues on one or two threads: order and independence of the two
// sides, the caller's pointer on success and failure, capacity, timeouts,
// and shutdown and close waking every waiter.
#include <gtest/gtest.h>
#include <kal_common.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "blocked.h"

namespace {

using Clock = std::chrono::steady_clock;
using Push = KalStatus (*)(KalCommonBufferQueue*, KalCommonBuffer**);
using PushTimeout = KalStatus (*)(KalCommonBufferQueue*, KalCommonBuffer**, int32_t);
using Pop = KalStatus (*)(KalCommonBufferQueue*, KalCommonBuffer**, int32_t);
using Length = uint64_t (*)(KalCommonBufferQueue*);

// The calls of one side of a queue. Both sides have the same signatures, so a test can loop over
// kSides and run one body against each of them; name goes into the trace to tell which side
// failed.
struct SideCalls {
    const char* name;
    Push push;
    PushTimeout push_timeout;
    Pop pop;
    Length length;
};

constexpr SideCalls kOutput = {"output", KalCommonBufferQueue_outputPush,
                               KalCommonBufferQueue_outputPushTimeout,
                               KalCommonBufferQueue_outputPop, KalCommonBufferQueue_outputLength};
constexpr SideCalls kInput = {"input", KalCommonBufferQueue_inputPush,
                              KalCommonBufferQueue_inputPushTimeout, KalCommonBufferQueue_inputPop,
                              KalCommonBufferQueue_inputLength};
// Holds copies of kOutput and kInput, output first. A test that needs to know which side it is on
// compares with the address of kSides[0], since the address of kOutput would not match.
constexpr SideCalls kSides[] = {kOutput, kInput};

// A buffer whose length is its tag, with owned data so that a lost buffer
// shows as a leak.
KalCommonBuffer* tagged(uint64_t tag) {
    KalCommonBuffer* buffer = nullptr;
    // EXPECT and not ASSERT: gtest's fatal checks return without a value and do not compile in a
    // function that returns one.
    EXPECT_EQ(KalCommonBuffer_create(&buffer), KAL_STATUS_OK);
    // The block has 8 bytes whatever the tag is. The length is a mere label in these tests, so
    // data must not be read by it.
    buffer->data = std::malloc(8);
    buffer->length = tag;
    buffer->owned = 1;
    return buffer;
}

// Reads the tag before the delete, as the record is gone afterwards. The delete acts on the local
// copy of the pointer, so the caller's variable still holds the old address and must be set anew,
// for example by the next pop, before it is used.
uint64_t take_tag(KalCommonBuffer* buffer) {
    const uint64_t tag = buffer->length;
    EXPECT_EQ(KalCommonBuffer_delete(&buffer), KAL_STATUS_OK);
    return tag;
}

// The cast cuts off fractions: 99.9 ms count as 99, so a wait that ends slightly early fails a
// check for 100. The steady clock does not follow changes of the system time.
int64_t ms_since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Each test calls open itself because the capacities differ from test to test. TearDown closes the
// queue, which also deletes the buffers a test left in it.
class CommonQueue : public ::testing::Test {
  protected:
    // A capacity of 0 stands for no limit, so a plain open() gives two sides that accept any
    // number of pushes.
    void open(uint64_t output_capacity = 0, uint64_t input_capacity = 0) {
        const KalCommonBufferQueueAttributes attributes{output_capacity, input_capacity};
        ASSERT_EQ(KalCommonBufferQueue_open(&attributes, &queue_), KAL_STATUS_OK);
    }
    // Some tests close the queue themselves. queue_ is null then, and closing a null handle has to
    // return KAL_STATUS_OK for this check to pass.
    void TearDown() override { EXPECT_EQ(KalCommonBufferQueue_close(&queue_), KAL_STATUS_OK); }
    KalCommonBufferQueue* queue_ = nullptr;
};

TEST_F(CommonQueue, EachSideIsFirstInFirstOutAndTheSidesAreIndependent) {
    open();
    for (uint64_t tag : {1, 2, 3}) {
        KalCommonBuffer* buffer = tagged(tag);
        ASSERT_EQ(KalCommonBufferQueue_outputPush(queue_, &buffer), KAL_STATUS_OK);
        EXPECT_EQ(buffer, nullptr);
    }
    for (uint64_t tag : {10, 20}) {
        KalCommonBuffer* buffer = tagged(tag);
        ASSERT_EQ(KalCommonBufferQueue_inputPush(queue_, &buffer), KAL_STATUS_OK);
    }
    EXPECT_EQ(KalCommonBufferQueue_outputLength(queue_), 3u);
    EXPECT_EQ(KalCommonBufferQueue_inputLength(queue_), 2u);

    std::vector<uint64_t> output;
    std::vector<uint64_t> input;
    KalCommonBuffer* buffer = nullptr;
    // Takes one input buffer while three are waiting on the output side, then empties the output
    // before the second input pop. A mix-up between the sides would show as a wrong tag in one of
    // the lists.
    ASSERT_EQ(KalCommonBufferQueue_inputPop(queue_, &buffer, 0), KAL_STATUS_OK);
    input.push_back(take_tag(buffer));
    // The timeout of 0 makes the pop return at once, so the loop ends on the first status other
    // than OK, when the side is empty.
    while (KalCommonBufferQueue_outputPop(queue_, &buffer, 0) == KAL_STATUS_OK) {
        output.push_back(take_tag(buffer));
    }
    ASSERT_EQ(KalCommonBufferQueue_inputPop(queue_, &buffer, 0), KAL_STATUS_OK);
    input.push_back(take_tag(buffer));
    EXPECT_EQ(output, (std::vector<uint64_t>{1, 2, 3}));
    EXPECT_EQ(input, (std::vector<uint64_t>{10, 20}));
    EXPECT_EQ(KalCommonBufferQueue_outputLength(queue_), 0u);
    EXPECT_EQ(KalCommonBufferQueue_inputLength(queue_), 0u);

    // A made-up address that is compared and never followed. Starting from null could not show the
    // difference between a failed pop that leaves the variable alone and one that writes null to
    // it.
    KalCommonBuffer* untouched = reinterpret_cast<KalCommonBuffer*>(0x1234);
    EXPECT_EQ(KalCommonBufferQueue_outputPop(queue_, &untouched, 0), KAL_STATUS_NOT_FOUND);
    EXPECT_EQ(KalCommonBufferQueue_inputPop(queue_, &untouched, 0), KAL_STATUS_NOT_FOUND);
    EXPECT_EQ(untouched, reinterpret_cast<KalCommonBuffer*>(0x1234));
}

TEST_F(CommonQueue, ABufferIsInOneQueueAtATime) {
    open();
    KalCommonBufferQueue* other = nullptr;
    ASSERT_EQ(KalCommonBufferQueue_open(nullptr, &other), KAL_STATUS_OK);
    KalCommonBuffer* buffer = tagged(7);
    // The push nulls buffer, so this copy is what keeps the address for the attempts to queue the
    // same record again.
    KalCommonBuffer* alias = buffer;
    ASSERT_EQ(KalCommonBufferQueue_outputPush(queue_, &buffer), KAL_STATUS_OK);
    // Four attempts for one record: either side of the queue that holds it, and either side of
    // another queue. The lengths below confirm that none of them left a trace.
    for (const SideCalls& side : kSides) {
        SCOPED_TRACE(side.name);
        KalCommonBuffer* again = alias;
        EXPECT_EQ(side.push(queue_, &again), KAL_STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(side.push(other, &again), KAL_STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(again, alias);  // still the caller's on failure
    }
    EXPECT_EQ(KalCommonBufferQueue_outputLength(queue_), 1u);
    EXPECT_EQ(KalCommonBufferQueue_inputLength(queue_), 0u);
    EXPECT_EQ(KalCommonBufferQueue_outputLength(other), 0u);
    // Popped, it is free again.
    ASSERT_EQ(KalCommonBufferQueue_outputPop(queue_, &buffer, 0), KAL_STATUS_OK);
    // Success here, on a different queue and the opposite side, shows that the pop removed
    // whatever tied the record to the first queue.
    EXPECT_EQ(KalCommonBufferQueue_inputPush(other, &buffer), KAL_STATUS_OK);
    EXPECT_EQ(KalCommonBufferQueue_close(&other), KAL_STATUS_OK);  // deletes it
}

TEST_F(CommonQueue, AFullSideRefusesPushesUntilABufferLeaves) {
    for (const SideCalls& side : kSides) {
        SCOPED_TRACE(side.name);
        // Works because side is a reference into kSides, so its address is that of the array
        // element.
        const bool output = &side == &kSides[0];
        // Only the side under test gets the limit of 2. Opening again in the second round needs
        // queue_ to be null, which the close at the end of the round takes care of.
        open(output ? 2 : 0, output ? 0 : 2);
        const SideCalls& other = output ? kInput : kOutput;
        for (uint64_t tag : {1, 2}) {
            KalCommonBuffer* buffer = tagged(tag);
            ASSERT_EQ(side.push(queue_, &buffer), KAL_STATUS_OK);
        }
        KalCommonBuffer* third = tagged(3);
        // A push that may not wait reports KAL_STATUS_FULL, in the plain form as well as with a
        // timeout of 0. KAL_STATUS_TIMEOUT is kept for pushes that did wait.
        EXPECT_EQ(side.push(queue_, &third), KAL_STATUS_FULL);
        EXPECT_EQ(side.push_timeout(queue_, &third, 0), KAL_STATUS_FULL);
        // The refused buffer still belongs to the caller, and the same pointer is pushed again
        // below once there is room.
        ASSERT_NE(third, nullptr);
        EXPECT_EQ(side.length(queue_), 2u);
        // The other side has no limit.
        for (uint64_t tag = 0; tag < 100; ++tag) {
            KalCommonBuffer* buffer = tagged(tag);
            ASSERT_EQ(other.push(queue_, &buffer), KAL_STATUS_OK);
        }
        KalCommonBuffer* first = nullptr;
        ASSERT_EQ(side.pop(queue_, &first, 0), KAL_STATUS_OK);
        EXPECT_EQ(take_tag(first), 1u);
        // Tag 1 has left and tag 3 takes its place, so the length is 2 again. Together with the
        // 100 buffers of the other side that makes the 102 which close deletes.
        EXPECT_EQ(side.push(queue_, &third), KAL_STATUS_OK);
        EXPECT_EQ(side.length(queue_), 2u);
        EXPECT_EQ(KalCommonBufferQueue_close(&queue_), KAL_STATUS_OK);  // deletes 102 buffers
    }
}

TEST_F(CommonQueue, TimedWaitsRunOutWithTimeout) {
    open(1, 1);
    for (const SideCalls& side : kSides) {
        SCOPED_TRACE(side.name);
        KalCommonBuffer* buffer = nullptr;
        Clock::time_point start = Clock::now();
        // An empty side gives KAL_STATUS_TIMEOUT after a real wait, but KAL_STATUS_NOT_FOUND when
        // the timeout is 0.
        EXPECT_EQ(side.pop(queue_, &buffer, 100), KAL_STATUS_TIMEOUT);
        // Only a lower bound is checked: a busy machine may wake the thread much later than asked.
        EXPECT_GE(ms_since(start), 100);
        EXPECT_EQ(buffer, nullptr);

        KalCommonBuffer* first = tagged(1);
        ASSERT_EQ(side.push(queue_, &first), KAL_STATUS_OK);
        KalCommonBuffer* second = tagged(2);
        start = Clock::now();
        // The capacity is 1 and the first buffer fills it, so this push waits for room that never
        // comes.
        EXPECT_EQ(side.push_timeout(queue_, &second, 100), KAL_STATUS_TIMEOUT);
        EXPECT_GE(ms_since(start), 100);
        // After the timeout the second buffer is still the caller's to delete. The first stays in
        // the queue until TearDown closes it.
        EXPECT_EQ(KalCommonBuffer_delete(&second), KAL_STATUS_OK);
    }
}

TEST_F(CommonQueue, WaitsWithoutLimitEndWhenTheOtherThreadActs) {
    open(1, 1);
    for (const SideCalls& side : kSides) {
        SCOPED_TRACE(side.name);
        // A pop waiting without limit gets the buffer pushed later.
        std::atomic<pid_t> tid{0};
        KalCommonBuffer* popped = nullptr;
        // Starts as a failure so that a consumer which never stored its result cannot pass for a
        // success.
        KalStatus pop_status = KAL_STATUS_FAILED;
        std::thread consumer([&] {
            // Stored before the blocking call, so that the main thread has an id to watch.
            tid = common_test::thread_id();
            pop_status = side.pop(queue_, &popped, -1);
        });
        // The push must come after the consumer has gone to sleep. Otherwise the pop could find
        // the buffer at once and the wake-up would go untested.
        common_test::wait_until_asleep(tid);
        KalCommonBuffer* buffer = tagged(42);
        ASSERT_EQ(side.push(queue_, &buffer), KAL_STATUS_OK);
        // The join comes before pop_status and popped are read: both are plain variables written
        // by the other thread, and the join is what orders those writes before the reads.
        consumer.join();
        ASSERT_EQ(pop_status, KAL_STATUS_OK);
        EXPECT_EQ(take_tag(popped), 42u);

        // A push waiting for room gets in once a buffer leaves.
        KalCommonBuffer* first = tagged(1);
        ASSERT_EQ(side.push(queue_, &first), KAL_STATUS_OK);
        // Cleared before the next thread starts, or the wait below would look at the id of the
        // consumer, which has already ended.
        tid = 0;
        KalStatus push_status = KAL_STATUS_FAILED;
        std::thread producer([&] {
            KalCommonBuffer* second = tagged(2);
            tid = common_test::thread_id();
            push_status = side.push_timeout(queue_, &second, -1);
        });
        common_test::wait_until_asleep(tid);
        // Taking tag 1 makes the room the producer sleeps for.
        ASSERT_EQ(side.pop(queue_, &popped, 0), KAL_STATUS_OK);
        EXPECT_EQ(take_tag(popped), 1u);
        // Joined before the last pop, which has a timeout of 0 and would miss tag 2 if the
        // producer had not finished its push yet.
        producer.join();
        EXPECT_EQ(push_status, KAL_STATUS_OK);
        ASSERT_EQ(side.pop(queue_, &popped, 0), KAL_STATUS_OK);
        EXPECT_EQ(take_tag(popped), 2u);
    }
}

TEST_F(CommonQueue, ShutdownWakesEveryWaiterAndRefusesNewBuffers) {
    open(0, 1);
    KalCommonBuffer* filler = tagged(1);
    // Fills the input side, whose capacity is 1, so that the push of the third thread has to wait.
    ASSERT_EQ(KalCommonBufferQueue_inputPush(queue_, &filler), KAL_STATUS_OK);

    // Two waiting pops on the output side, one waiting push on the full input.
    std::atomic<pid_t> tids[3] = {};
    // Starts as OK, so a thread that stored no status fails the check for KAL_STATUS_CLOSED.
    KalStatus statuses[3] = {KAL_STATUS_OK, KAL_STATUS_OK, KAL_STATUS_OK};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        // i is captured by value, as the loop changes it while the thread runs; the arrays are
        // shared by reference.
        threads.emplace_back([&, i] {
            tids[i] = common_test::thread_id();
            KalCommonBuffer* buffer = nullptr;
            statuses[i] = KalCommonBufferQueue_outputPop(queue_, &buffer, -1);
        });
    }
    threads.emplace_back([&] {
        KalCommonBuffer* buffer = tagged(2);
        tids[2] = common_test::thread_id();
        statuses[2] = KalCommonBufferQueue_inputPushTimeout(queue_, &buffer, -1);
        // A push that ends with KAL_STATUS_CLOSED has not taken the buffer, so the thread deletes
        // it.
        KalCommonBuffer_delete(&buffer);
    });
    // All three must be asleep before the shutdown. A thread that arrived later would be refused
    // on entry and would not show that sleepers are woken.
    for (const auto& tid : tids) {
        common_test::wait_until_asleep(tid);
    }
    ASSERT_EQ(KalCommonBufferQueue_shutdown(queue_), KAL_STATUS_OK);
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (KalStatus status : statuses) {
        EXPECT_EQ(status, KAL_STATUS_CLOSED);
    }
    // After shutdown: no new buffers, the queued one can still be taken, then
    // an empty side answers at once.
    KalCommonBuffer* late = tagged(3);
    // The output side has no limit, so the refusal can come from the shutdown alone.
    EXPECT_EQ(KalCommonBufferQueue_outputPush(queue_, &late), KAL_STATUS_CLOSED);
    // The input side is still full here, but the answer is KAL_STATUS_CLOSED and not a timeout.
    EXPECT_EQ(KalCommonBufferQueue_inputPushTimeout(queue_, &late, 100), KAL_STATUS_CLOSED);
    EXPECT_EQ(KalCommonBuffer_delete(&late), KAL_STATUS_OK);
    KalCommonBuffer* buffer = nullptr;
    ASSERT_EQ(KalCommonBufferQueue_inputPop(queue_, &buffer, 0), KAL_STATUS_OK);
    EXPECT_EQ(take_tag(buffer), 1u);
    // Even a pop without limit returns on a side that is empty after shutdown, since no push can
    // succeed any more to wake it.
    EXPECT_EQ(KalCommonBufferQueue_inputPop(queue_, &buffer, -1), KAL_STATUS_CLOSED);
    // With a timeout of 0 the status also changes, from KAL_STATUS_NOT_FOUND before the shutdown
    // to KAL_STATUS_CLOSED after it.
    EXPECT_EQ(KalCommonBufferQueue_outputPop(queue_, &buffer, 0), KAL_STATUS_CLOSED);
}

TEST_F(CommonQueue, CloseWakesWaitersWaitsForThemAndDeletesWhatIsLeft) {
    open(1, 0);
    KalCommonBuffer* full = tagged(1);
    // Takes the single place of the output side. The input side has no limit and holds two buffers
    // meanwhile.
    ASSERT_EQ(KalCommonBufferQueue_outputPush(queue_, &full), KAL_STATUS_OK);
    for (uint64_t tag : {5, 6}) {
        KalCommonBuffer* buffer = tagged(tag);  // left for close to delete
        ASSERT_EQ(KalCommonBufferQueue_inputPush(queue_, &buffer), KAL_STATUS_OK);
    }
    constexpr int kWaiters = 4;
    std::atomic<pid_t> tids[kWaiters] = {};
    std::atomic<int> closed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kWaiters; ++i) {
        threads.emplace_back([&, i] {
            // Pushes waiting for room on the full output side, with and
            // without a limit.
            KalCommonBuffer* buffer = tagged(100);
            // Threads 0 and 2 wait without limit, 1 and 3 for up to 60 seconds. The long limit
            // keeps a timeout from ending the wait before close does.
            const int32_t timeout = i % 2 == 0 ? -1 : 60000;
            tids[i] = common_test::thread_id();
            const KalStatus status =
                KalCommonBufferQueue_outputPushTimeout(queue_, &buffer, timeout);
            // Runs whatever the status was: after a refusal the buffer is still this thread's.
            KalCommonBuffer_delete(&buffer);
            if (status == KAL_STATUS_CLOSED) {
                ++closed;
            }
        });
    }
    // The threads read queue_ through the fixture, and close sets it to null. Each must therefore
    // have passed the handle to its push before close is called.
    for (const auto& tid : tids) {
        common_test::wait_until_asleep(tid);
    }
    // Called while four threads are still inside a push on this queue, and before they are joined.
    // None of them touches the handle after its call returns.
    ASSERT_EQ(KalCommonBufferQueue_close(&queue_), KAL_STATUS_OK);
    EXPECT_EQ(queue_, nullptr);
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(closed, kWaiters);
}

TEST_F(CommonQueue, CloseWakesPoppersWaitingWithoutLimit) {
    open();
    constexpr int kWaiters = 3;
    std::atomic<pid_t> tids[kWaiters] = {};
    std::atomic<int> closed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kWaiters; ++i) {
        threads.emplace_back([&, i] {
            tids[i] = common_test::thread_id();
            KalCommonBuffer* buffer = nullptr;
            // Thread 0 waits on the input side, 1 and 2 on the output side, so the close has to
            // reach sleepers on both.
            const KalStatus status = i == 0 ? KalCommonBufferQueue_inputPop(queue_, &buffer, -1)
                                            : KalCommonBufferQueue_outputPop(queue_, &buffer, -1);
            // The status alone is not enough: a pop ended by close must not have stored a buffer
            // either.
            if (status == KAL_STATUS_CLOSED && buffer == nullptr) {
                ++closed;
            }
        });
    }
    for (const auto& tid : tids) {
        common_test::wait_until_asleep(tid);
    }
    ASSERT_EQ(KalCommonBufferQueue_close(&queue_), KAL_STATUS_OK);
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(closed, kWaiters);
}

TEST_F(CommonQueue, RefusesBadArguments) {
    open();
    // One buffer serves all the refused pushes. Since a refused push leaves it with the caller, a
    // single delete at the end is enough.
    KalCommonBuffer* buffer = tagged(1);
    KalCommonBuffer* none = nullptr;
    for (const SideCalls& side : kSides) {
        SCOPED_TRACE(side.name);
        EXPECT_EQ(side.push(nullptr, &buffer), KAL_STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(side.push(queue_, nullptr), KAL_STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(side.push(queue_, &none), KAL_STATUS_INVALID_ARGUMENT);
        // -1 is the one negative timeout with a meaning, waiting without limit. Others, down to
        // INT32_MIN, are refused and not read as endless.
        EXPECT_EQ(side.push_timeout(queue_, &buffer, -2), KAL_STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(side.pop(nullptr, &none, 0), KAL_STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(side.pop(queue_, nullptr, 0), KAL_STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(side.pop(queue_, &none, -2), KAL_STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(side.pop(queue_, &none, INT32_MIN), KAL_STATUS_INVALID_ARGUMENT);
        // The length call has no status to return, so a null queue counts as empty.
        EXPECT_EQ(side.length(nullptr), 0u);
    }
    // A stack record is not from KalCommonBuffer_create; a stale link shows it.
    KalCommonBuffer stale{};
    // Pointing the record at itself gives a link that is not null without needing a second record.
    // Every other field is zero.
    stale.link = &stale;
    KalCommonBuffer* pointer = &stale;
    EXPECT_EQ(KalCommonBufferQueue_outputPush(queue_, &pointer), KAL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(KalCommonBufferQueue_shutdown(nullptr), KAL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(KalCommonBufferQueue_open(nullptr, nullptr), KAL_STATUS_INVALID_ARGUMENT);
    // A null address is refused, unlike the address of a null handle, which TearDown passes after
    // a test has closed its queue.
    EXPECT_EQ(KalCommonBufferQueue_close(nullptr), KAL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(KalCommonBuffer_delete(&buffer), KAL_STATUS_OK);
}

}  // namespace
