// Buffer queues under concurrent producers and consumers (also run under
// ThreadSanitizer): nothing lost, nothing delivered twice, each producer's
// buffers in order, capacity respected, and a shutdown in the middle of the
// traffic ends every thread.
#include <gtest/gtest.h>
#include <kal_common.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// Tag that tells a consumer to end. Real tags run from 0 to 4 * 3000 - 1 = 11999, so none can be
// mistaken for it.
constexpr uint64_t kStop = UINT64_MAX;

// Returns null when the record cannot be created, without a gtest check. The push that follows
// refuses a null buffer, and the calling thread counts that as a failure.
KalCommonBuffer* tagged(uint64_t tag) {
    KalCommonBuffer* buffer = nullptr;
    if (KalCommonBuffer_create(&buffer) != KAL_STATUS_OK) {
        return nullptr;
    }
    buffer->data = std::malloc(16);
    buffer->length = tag;
    buffer->owned = 1;
    return buffer;
}

// Buffers go round in a circle: producers push them to the output side, consumers note the tag and
// hand them back on the input side, and producers delete what they find there. The tags are
// checked once all threads have ended.
TEST(CommonQueueThreads, ProducersAndConsumersExchangeEveryBufferOnce) {
    constexpr int kProducers = 4;
    constexpr int kConsumers = 3;
    constexpr uint64_t kEach = 3000;
    constexpr uint64_t kCapacity = 8;
    // The small output limit makes producers wait for room again and again. The input side has
    // none, so handing a buffer back never has to wait.
    const KalCommonBufferQueueAttributes attributes{kCapacity, 0};
    KalCommonBufferQueue* queue = nullptr;
    ASSERT_EQ(KalCommonBufferQueue_open(&attributes, &queue), KAL_STATUS_OK);

    // One list per consumer, written by that thread alone and read after the join, so no lock is
    // needed.
    std::vector<std::vector<uint64_t>> received(kConsumers);
    std::atomic<uint64_t> reclaimed{0};
    std::atomic<bool> over_capacity{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < kConsumers; ++c) {
        threads.emplace_back([&, c] {
            for (;;) {
                KalCommonBuffer* buffer = nullptr;
                if (KalCommonBufferQueue_outputPop(queue, &buffer, -1) != KAL_STATUS_OK) {
                    ++failures;
                    return;
                }
                // A sample taken amid the traffic. The length may change at any time, but no
                // moment may show more than 8.
                if (KalCommonBufferQueue_outputLength(queue) > kCapacity) {
                    over_capacity = true;
                }
                // The tag has to be copied before the buffer is handed back. From then on a
                // producer may pop and delete it at any time.
                const uint64_t tag = buffer->length;
                if (tag != kStop) {
                    received[static_cast<std::size_t>(c)].push_back(tag);
                }
                // Given back on the input side, where the producers reclaim it.
                if (KalCommonBufferQueue_inputPush(queue, &buffer) != KAL_STATUS_OK) {
                    ++failures;
                }
                // Checked after the buffer was handed back, so the stop buffers arrive on the
                // input side too and enter the final count.
                if (tag == kStop) {
                    return;
                }
            }
        });
    }
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (uint64_t i = 0; i < kEach; ++i) {
                // The tag carries the producer and its running number: producer 2 with i = 5 gives
                // 6005, and the check below gets back 6005 / 3000 = 2 and 6005 % 3000 = 5.
                KalCommonBuffer* buffer = tagged(static_cast<uint64_t>(p) * kEach + i);
                if (KalCommonBufferQueue_outputPushTimeout(queue, &buffer, -1) != KAL_STATUS_OK) {
                    ++failures;
                    KalCommonBuffer_delete(&buffer);
                }
                KalCommonBuffer* returned = nullptr;
                // Does not wait: a producer takes at most one returned buffer per round, and those
                // it misses stay on the input side for close.
                if (KalCommonBufferQueue_inputPop(queue, &returned, 0) == KAL_STATUS_OK) {
                    KalCommonBuffer_delete(&returned);
                    ++reclaimed;
                }
            }
        });
    }
    // The producers must be done before the stop buffers go in. The output side is first in, first
    // out, so the stops then lie behind all the real buffers.
    for (std::thread& producer : producers) {
        producer.join();
    }
    // One stop for each consumer. A consumer ends on the first it pops, so none can take a second
    // and leave another thread waiting forever.
    for (int c = 0; c < kConsumers; ++c) {
        KalCommonBuffer* stop = tagged(kStop);
        ASSERT_EQ(KalCommonBufferQueue_outputPushTimeout(queue, &stop, -1), KAL_STATUS_OK);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, 0);
    EXPECT_FALSE(over_capacity);
    EXPECT_EQ(KalCommonBufferQueue_outputLength(queue), 0u);
    // 4 * 3000 real buffers and 3 stops make 12003, each either deleted by a producer or still on
    // the input side.
    EXPECT_EQ(reclaimed + KalCommonBufferQueue_inputLength(queue), kProducers * kEach + kConsumers);

    std::vector<int> seen(kProducers * kEach, 0);
    for (const std::vector<uint64_t>& tags : received) {
        // Kept per consumer: buffers of one producer reach a given consumer in rising order, with
        // gaps where another consumer took some. Order across two consumers cannot be told from
        // their lists. Starting at -1 lets index 0 pass.
        std::vector<int64_t> last(kProducers, -1);
        for (uint64_t tag : tags) {
            ASSERT_LT(tag, seen.size());
            ++seen[tag];
            const auto producer = static_cast<std::size_t>(tag / kEach);
            const auto index = static_cast<int64_t>(tag % kEach);
            EXPECT_GT(index, last[producer]) << "producer " << producer << " out of order";
            last[producer] = index;
        }
    }
    // A count of 0 would be a lost buffer, 2 one delivered twice.
    for (std::size_t tag = 0; tag < seen.size(); ++tag) {
        ASSERT_EQ(seen[tag], 1) << "tag " << tag;
    }
    EXPECT_EQ(KalCommonBufferQueue_close(&queue), KAL_STATUS_OK);  // deletes the returned ones
}

TEST(CommonQueueThreads, ShutdownInTheMiddleOfTrafficEndsEveryThread) {
    // Both sides are limited to 4, so at the moment of shutdown threads can be waiting in pushes
    // as well as in pops.
    const KalCommonBufferQueueAttributes attributes{4, 4};
    KalCommonBufferQueue* queue = nullptr;
    ASSERT_EQ(KalCommonBufferQueue_open(&attributes, &queue), KAL_STATUS_OK);
    std::atomic<uint64_t> pushed{0};
    std::atomic<uint64_t> deleted{0};
    std::atomic<int> unexpected{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < 2; ++p) {
        threads.emplace_back([&] {
            // There is no last round: a producer runs until a push fails, which the shutdown
            // brings about.
            for (uint64_t i = 0;; ++i) {
                KalCommonBuffer* buffer = tagged(i);
                const KalStatus status = KalCommonBufferQueue_outputPushTimeout(queue, &buffer, -1);
                if (status != KAL_STATUS_OK) {
                    KalCommonBuffer_delete(&buffer);
                    // KAL_STATUS_CLOSED is the expected end, anything else is counted and fails
                    // the test.
                    unexpected += status == KAL_STATUS_CLOSED ? 0 : 1;
                    return;
                }
                ++pushed;
                KalCommonBuffer* returned = nullptr;
                // Waits up to 1 ms for a returned buffer. The status is not examined further,
                // because after a shutdown the next push ends the loop.
                if (KalCommonBufferQueue_inputPop(queue, &returned, 1) == KAL_STATUS_OK) {
                    KalCommonBuffer_delete(&returned);
                    ++deleted;
                }
            }
        });
    }
    for (int c = 0; c < 2; ++c) {
        threads.emplace_back([&] {
            for (;;) {
                KalCommonBuffer* buffer = nullptr;
                KalStatus status = KalCommonBufferQueue_outputPop(queue, &buffer, -1);
                // Buffers queued before the shutdown can still be popped, so a consumer may go
                // through a few more before it sees KAL_STATUS_CLOSED.
                if (status != KAL_STATUS_OK) {
                    unexpected += status == KAL_STATUS_CLOSED ? 0 : 1;
                    return;
                }
                status = KalCommonBufferQueue_inputPushTimeout(queue, &buffer, -1);
                // The buffer was popped but could not be handed back, so it is still this
                // thread's. It is deleted and counted here, or the sum at the end would be one
                // short.
                if (status != KAL_STATUS_OK) {
                    KalCommonBuffer_delete(&buffer);
                    ++deleted;
                    unexpected += status == KAL_STATUS_CLOSED ? 0 : 1;
                    return;
                }
            }
        });
    }
    // Holds back the shutdown until 2000 pushes have gone through, so that it falls into running
    // traffic and not before the threads have begun.
    while (pushed < 2000) {
        std::this_thread::yield();
    }
    ASSERT_EQ(KalCommonBufferQueue_shutdown(queue), KAL_STATUS_OK);
    // The counters and the two lengths stand still only after the join, which is why the sums are
    // taken below it.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(unexpected, 0);
    // Every pushed buffer was deleted by a thread or is still in the queue.
    EXPECT_EQ(deleted + KalCommonBufferQueue_outputLength(queue) +
                  KalCommonBufferQueue_inputLength(queue),
              pushed);
    EXPECT_EQ(KalCommonBufferQueue_close(&queue), KAL_STATUS_OK);
}

}  // namespace
