// Counting semaphores on a mutex and a condition variable. Close wakes every
// waiter with KAL_STATUS_CLOSED and waits until every call under way has left
// (visit.h) before the semaphore is released.
#include <kal_common.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>

#include "c_edge.h"
#include "visit.h"
#include "waiting.h"

struct KalCommonSemaphore {
    std::mutex mutex;
    std::condition_variable posted;    // the count rose, or the semaphore closed
    std::condition_variable all_left;  // close waits here for inside == 0
    std::atomic<uint32_t> inside{0};   // calls under way (visit.h)
    uint32_t count = 0;
    uint32_t waiters = 0;
    bool closed = false;
};

namespace {

constexpr uint64_t kCountBits = 0xFFFFFFFFu;

}  // namespace

extern "C" {

KalStatus KalCommonSemaphore_open(const KalCommonSemaphoreAttributes* attributes,
                                  KalCommonSemaphore** semaphore) {
    if (semaphore == nullptr) {
        return KAL_STATUS_INVALID_ARGUMENT;
    }
    const uint64_t word = attributes != nullptr ? *attributes : 0;
    if ((word & ~kCountBits) != 0) {
        return KAL_STATUS_INVALID_ARGUMENT;
    }
    auto* created = new (std::nothrow) KalCommonSemaphore;
    if (created == nullptr) {
        return KAL_STATUS_NO_MEMORY;
    }
    created->count = static_cast<uint32_t>(word);
    *semaphore = created;
    return KAL_STATUS_OK;
}

KalStatus KalCommonSemaphore_post(KalCommonSemaphore* semaphore) {
    if (semaphore == nullptr) {
        return KAL_STATUS_INVALID_ARGUMENT;
    }
    return kal_common::guarded([&] {
        const kal_common::Visit visit(*semaphore);
        if (semaphore->closed) {
            return KAL_STATUS_CLOSED;
        }
        if (semaphore->count == std::numeric_limits<uint32_t>::max()) {
            return KAL_STATUS_OVERFLOW;
        }
        ++semaphore->count;
        if (semaphore->waiters != 0) {
            semaphore->posted.notify_one();
        }
        return KAL_STATUS_OK;
    });
}

KalStatus KalCommonSemaphore_waitTimeout(KalCommonSemaphore* semaphore, int32_t timeout) {
    if (semaphore == nullptr || !kal_common::valid_timeout(timeout)) {
        return KAL_STATUS_INVALID_ARGUMENT;
    }
    return kal_common::guarded([&] {
        kal_common::Visit visit(*semaphore);
        if (semaphore->closed) {
            return KAL_STATUS_CLOSED;
        }
        if (semaphore->count == 0) {
            ++semaphore->waiters;
            kal_common::wait_until_ready(semaphore->posted, visit.lock(), timeout, [&] {
                return semaphore->closed || semaphore->count != 0;
            });
            --semaphore->waiters;
            if (semaphore->closed) {
                return KAL_STATUS_CLOSED;
            }
            if (semaphore->count == 0) {
                return KAL_STATUS_TIMEOUT;
            }
        }
        --semaphore->count;
        return KAL_STATUS_OK;
    });
}

KalStatus KalCommonSemaphore_close(KalCommonSemaphore** semaphore) {
    if (semaphore == nullptr) {
        return KAL_STATUS_INVALID_ARGUMENT;
    }
    KalCommonSemaphore* doomed = *semaphore;
    if (doomed == nullptr) {
        return KAL_STATUS_OK;
    }
    const KalStatus status = kal_common::guarded([&] {
        kal_common::close_when_left(*doomed, [&] { doomed->posted.notify_all(); });
        return KAL_STATUS_OK;
    });
    if (status != KAL_STATUS_OK) {
        return status;
    }
    delete doomed;
    *semaphore = nullptr;
    return KAL_STATUS_OK;
}

}  // extern "C"
