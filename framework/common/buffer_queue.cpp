// Two-sided buffer queues. Each side is a first-in first-out list chained
// through the buffers' link field (no allocation per push), with an optional
// capacity. One mutex guards the whole queue; waiters sleep on a condition
// variable per side and direction, and are woken after the mutex is
// released.
//
// Shutting down marks the queue closed and wakes every waiter. Close shuts
// down, deletes the buffers still queued and lets go of the handle's hold;
// the queue itself goes when the last call under way has left (holds.h).
#include <kal_common.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "c_edge.h"
#include "holds.h"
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
    std::condition_variable filled;   // a buffer arrived, or the queue closed
    std::condition_variable drained;  // room appeared, or the queue closed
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

    void wake_all() {
        filled.notify_all();
        drained.notify_all();
    }
};

}  // namespace

struct KalCommonBufferQueue {
    std::mutex mutex;
    Side output;
    Side input;
    bool closed = false;
    std::atomic<uint32_t> holds{1};  // the handle and every call under way
};

namespace {

using Hold = kal_common::Hold<KalCommonBufferQueue>;
using kal_common::Waiting;

KalStatus push(KalCommonBufferQueue* queue, Side KalCommonBufferQueue::*which,
               KalCommonBuffer** buffer, int32_t timeout) {
    if (queue == nullptr || buffer == nullptr || *buffer == nullptr ||
        !kal_common::valid_timeout(timeout)) {
        return KAL_STATUS_INVALID_ARGUMENT;
    }
    const Hold hold(*queue);
    return kal_common::guarded([&] {
        Side& side = queue->*which;
        std::unique_lock lock(queue->mutex);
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
                room = kal_common::wait_until_ready(side.drained, lock, timeout,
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
        const bool wake = side.takers != 0;
        lock.unlock();
        if (wake) {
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
    const Hold hold(*queue);
    return kal_common::guarded([&] {
        Side& side = queue->*which;
        std::unique_lock lock(queue->mutex);
        if (side.length == 0) {
            if (queue->closed) {
                return KAL_STATUS_CLOSED;
            }
            if (timeout == 0) {
                return KAL_STATUS_NOT_FOUND;
            }
            {
                const Waiting waiting(side.takers);
                kal_common::wait_until_ready(side.filled, lock, timeout,
                                             [&] { return queue->closed || side.length != 0; });
            }
            if (side.length == 0) {
                return queue->closed ? KAL_STATUS_CLOSED : KAL_STATUS_TIMEOUT;
            }
        }
        *buffer = side.take();
        const bool wake = side.givers != 0;
        lock.unlock();
        if (wake) {
            side.drained.notify_one();
        }
        return KAL_STATUS_OK;
    });
}

uint64_t length(KalCommonBufferQueue* queue, Side KalCommonBufferQueue::*which) {
    if (queue == nullptr) {
        return 0;
    }
    const Hold hold(*queue);
    try {
        const std::lock_guard lock(queue->mutex);
        return (queue->*which).length;
    } catch (...) {
        return 0;
    }
}

// Marks the queue closed; with drain, deletes what it holds. Waiters are
// woken after the mutex is released.
KalStatus close_down(KalCommonBufferQueue& queue, bool drain) {
    return kal_common::guarded([&] {
        {
            const std::lock_guard lock(queue.mutex);
            queue.closed = true;
            for (Side* side : {&queue.output, &queue.input}) {
                while (drain && side->head != nullptr) {
                    KalCommonBuffer* buffer = side->take();
                    KalCommonBuffer_delete(&buffer);
                }
            }
        }
        queue.output.wake_all();
        queue.input.wake_all();
        return KAL_STATUS_OK;
    });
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
    const Hold hold(*queue);
    return close_down(*queue, false);
}

KalStatus KalCommonBufferQueue_close(KalCommonBufferQueue** queue) {
    if (queue == nullptr) {
        return KAL_STATUS_INVALID_ARGUMENT;
    }
    KalCommonBufferQueue* doomed = *queue;
    if (doomed == nullptr) {
        return KAL_STATUS_OK;
    }
    const KalStatus status = close_down(*doomed, true);
    if (status != KAL_STATUS_OK) {
        return status;
    }
    *queue = nullptr;
    kal_common::let_go(*doomed);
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
