// Two-sided buffer queues. Each side is a first-in first-out list chained
// through the buffers' link field (no allocation per push), with an optional
// capacity. One mutex guards the whole queue; waiters sleep on a condition
// variable per side and direction and are woken under the mutex.
//
// Shutting down marks the queue closed and wakes every waiter. Close shuts
// down, waits until every call that had begun has left (visit.h), and only
// then deletes the remaining buffers and the queue itself.
#include <kal_common.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "c_edge.h"
#include "visit.h"
#include "waiting.h"

namespace {

// The link of the last buffer of a side points here, so that every queued
// buffer has a non-null link and a buffer in no queue a null one.
KalCommonBuffer end_marker{};
KalCommonBuffer* const kEnd = &end_marker;

struct Side {
    KalCommonBuffer* head = nullptr;
    KalCommonBuffer* tail = nullptr;
    uint64_t length = 0;
    uint64_t capacity = 0;            // 0: without limit
    std::condition_variable filled;   // a buffer arrived, or the queue shut down
    std::condition_variable drained;  // room appeared, or the queue shut down
    uint32_t takers = 0;              // threads waiting in a pop
    uint32_t givers = 0;              // threads waiting in a push

    bool full() const { return capacity != 0 && length >= capacity; }

    void append(KalCommonBuffer* buffer) {
        buffer->link = kEnd;
        if (tail != nullptr) {
            tail->link = buffer;
        } else {
            head = buffer;
        }
        tail = buffer;
        ++length;
    }

    KalCommonBuffer* take() {
        KalCommonBuffer* buffer = head;
        head = buffer->link == kEnd ? nullptr : buffer->link;
        if (head == nullptr) {
            tail = nullptr;
        }
        buffer->link = nullptr;
        --length;
        return buffer;
    }
};

}  // namespace

struct KalCommonBufferQueue {
    std::mutex mutex;
    Side output;
    Side input;
    bool closed = false;
    std::atomic<uint32_t> inside{0};   // calls under way
    std::condition_variable all_left;  // close waits here for inside == 0
};

namespace {

using Visit = kal_common::Visit<KalCommonBufferQueue>;

// Counts a thread waiting on one side, so that pushes and pops notify only
// when someone waits. The mutex is held at construction and destruction.
class Waiting {
  public:
    explicit Waiting(uint32_t& count) : count_(count) { ++count_; }
    ~Waiting() { --count_; }
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;

  private:
    uint32_t& count_;
};

void wake_everyone(KalCommonBufferQueue& queue) {
    for (Side* side : {&queue.output, &queue.input}) {
        side->filled.notify_all();
        side->drained.notify_all();
    }
}

KalStatus push(KalCommonBufferQueue* queue, Side KalCommonBufferQueue::*which,
               KalCommonBuffer** buffer, int32_t timeout) {
    if (queue == nullptr || buffer == nullptr || *buffer == nullptr ||
        !kal_common::valid_timeout(timeout)) {
        return KAL_STATUS_INVALID_ARGUMENT;
    }
    return kal_common::guarded([&] {
        Side& side = queue->*which;
        Visit visit(*queue);
        KalCommonBuffer* incoming = *buffer;
        if (incoming->link != nullptr) {
            return KAL_STATUS_INVALID_ARGUMENT;  // already in a queue
        }
        if (queue->closed) {
            return KAL_STATUS_CLOSED;
        }
        if (side.full()) {
            if (timeout == 0) {
                return KAL_STATUS_FULL;
            }
            bool room = false;
            {
                const Waiting waiting(side.givers);
                room = kal_common::wait_until_ready(side.drained, visit.lock(), timeout,
                                                    [&] { return queue->closed || !side.full(); });
            }
            if (queue->closed) {
                return KAL_STATUS_CLOSED;
            }
            if (!room) {
                return KAL_STATUS_TIMEOUT;
            }
        }
        side.append(incoming);
        *buffer = nullptr;
        if (side.takers != 0) {
            side.filled.notify_one();
        }
        return KAL_STATUS_OK;
    });
}

KalStatus pop(KalCommonBufferQueue* queue, Side KalCommonBufferQueue::*which,
              KalCommonBuffer** buffer, int32_t timeout) {
    if (queue == nullptr || buffer == nullptr || !kal_common::valid_timeout(timeout)) {
        return KAL_STATUS_INVALID_ARGUMENT;
    }
    return kal_common::guarded([&] {
        Side& side = queue->*which;
        Visit visit(*queue);
        if (side.length == 0) {
            if (queue->closed) {
                return KAL_STATUS_CLOSED;
            }
            if (timeout == 0) {
                return KAL_STATUS_NOT_FOUND;
            }
            {
                const Waiting waiting(side.takers);
                kal_common::wait_until_ready(side.filled, visit.lock(), timeout,
                                             [&] { return queue->closed || side.length != 0; });
            }
            if (side.length == 0) {
                return queue->closed ? KAL_STATUS_CLOSED : KAL_STATUS_TIMEOUT;
            }
        }
        *buffer = side.take();
        if (side.givers != 0) {
            side.drained.notify_one();
        }
        return KAL_STATUS_OK;
    });
}

uint64_t length(KalCommonBufferQueue* queue, Side KalCommonBufferQueue::*which) {
    if (queue == nullptr) {
        return 0;
    }
    try {
        const Visit visit(*queue);
        return (queue->*which).length;
    } catch (...) {
        return 0;
    }
}

}  // namespace

extern "C" {

KalStatus KalCommonBufferQueue_open(const KalCommonBufferQueueAttributes* attributes,
                                    KalCommonBufferQueue** queue) {
    if (queue == nullptr) {
        return KAL_STATUS_INVALID_ARGUMENT;
    }
    auto* created = new (std::nothrow) KalCommonBufferQueue;
    if (created == nullptr) {
        return KAL_STATUS_NO_MEMORY;
    }
    if (attributes != nullptr) {
        created->output.capacity = attributes->outputCapacity;
        created->input.capacity = attributes->inputCapacity;
    }
    *queue = created;
    return KAL_STATUS_OK;
}

KalStatus KalCommonBufferQueue_shutdown(KalCommonBufferQueue* queue) {
    if (queue == nullptr) {
        return KAL_STATUS_INVALID_ARGUMENT;
    }
    return kal_common::guarded([&] {
        const Visit visit(*queue);
        queue->closed = true;
        wake_everyone(*queue);
        return KAL_STATUS_OK;
    });
}

KalStatus KalCommonBufferQueue_close(KalCommonBufferQueue** queue) {
    if (queue == nullptr) {
        return KAL_STATUS_INVALID_ARGUMENT;
    }
    KalCommonBufferQueue* doomed = *queue;
    if (doomed == nullptr) {
        return KAL_STATUS_OK;
    }
    const KalStatus status = kal_common::guarded([&] {
        kal_common::close_when_left(*doomed, [&] { wake_everyone(*doomed); });
        return KAL_STATUS_OK;
    });
    if (status != KAL_STATUS_OK) {
        return status;
    }
    for (Side* side : {&doomed->output, &doomed->input}) {
        while (side->head != nullptr) {
            KalCommonBuffer* buffer = side->take();
            KalCommonBuffer_delete(&buffer);
        }
    }
    delete doomed;
    *queue = nullptr;
    return KAL_STATUS_OK;
}

KalStatus KalCommonBufferQueue_outputPush(KalCommonBufferQueue* queue, KalCommonBuffer** buffer) {
    return push(queue, &KalCommonBufferQueue::output, buffer, 0);
}

KalStatus KalCommonBufferQueue_inputPush(KalCommonBufferQueue* queue, KalCommonBuffer** buffer) {
    return push(queue, &KalCommonBufferQueue::input, buffer, 0);
}

KalStatus KalCommonBufferQueue_outputPushTimeout(KalCommonBufferQueue* queue,
                                                 KalCommonBuffer** buffer, int32_t timeout) {
    return push(queue, &KalCommonBufferQueue::output, buffer, timeout);
}

KalStatus KalCommonBufferQueue_inputPushTimeout(KalCommonBufferQueue* queue,
                                                KalCommonBuffer** buffer, int32_t timeout) {
    return push(queue, &KalCommonBufferQueue::input, buffer, timeout);
}

KalStatus KalCommonBufferQueue_outputPop(KalCommonBufferQueue* queue, KalCommonBuffer** buffer,
                                         int32_t timeout) {
    return pop(queue, &KalCommonBufferQueue::output, buffer, timeout);
}

KalStatus KalCommonBufferQueue_inputPop(KalCommonBufferQueue* queue, KalCommonBuffer** buffer,
                                        int32_t timeout) {
    return pop(queue, &KalCommonBufferQueue::input, buffer, timeout);
}

uint64_t KalCommonBufferQueue_outputLength(KalCommonBufferQueue* queue) {
    return length(queue, &KalCommonBufferQueue::output);
}

uint64_t KalCommonBufferQueue_inputLength(KalCommonBufferQueue* queue) {
    return length(queue, &KalCommonBufferQueue::input);
}

}  // extern "C"
