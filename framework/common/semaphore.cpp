// Counting semaphores on a mutex and a condition variable. Close marks the
// semaphore closed and wakes every waiter (they return KAL_STATUS_CLOSED);
// the semaphore goes when the last call under way has left (holds.h).
#include <kal_common.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>

#include "c_edge.h"
#include "holds.h"
#include "waiting.h"

struct KalCommonSemaphore {
    std::mutex mutex;
    std::condition_variable posted;  // the count rose, or the semaphore closed
    uint32_t count = 0;
    // Read by post under the mutex to decide whether a notify is needed at all.
    uint32_t waiters = 0;
    bool closed = false;
    // Atomic because a call takes its hold before it locks the mutex. The initial 1 belongs to the
    // handle, and close gives it up.
    std::atomic<uint32_t> holds{1};  // the handle and every call under way
};

namespace {

using Hold = kal_common::Hold<KalCommonSemaphore>;

// The attributes are one word whose low 32 bits are the starting count. A word such as 0x100000000
// is refused, not cut down to 0.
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
    // Declared outside the guarded call, so the hold outlasts the lock and the semaphore still
    // exists for the unlock and the notify, even if close runs in between.
    const Hold hold(*semaphore);
    return kal_common::guarded([&] {
        std::unique_lock lock(semaphore->mutex);
        if (semaphore->closed) {
            return KAL_STATUS_CLOSED;
        }
        // At 4294967295 another post would wrap the count to 0 and lose every post so far.
        if (semaphore->count == std::numeric_limits<uint32_t>::max()) {
            return KAL_STATUS_OVERFLOW;
        }
        ++semaphore->count;
        // Read before unlocking. A waiter registers under this same mutex before it sleeps, so it
        // either sees the new count or is seen here.
        const bool wake = semaphore->waiters != 0;
        lock.unlock();
        if (wake) {
            semaphore->posted.notify_one();
        }
        return KAL_STATUS_OK;
    });
}

KalStatus KalCommonSemaphore_waitTimeout(KalCommonSemaphore* semaphore, int32_t timeout) {
    if (semaphore == nullptr || !kal_common::valid_timeout(timeout)) {
        return KAL_STATUS_INVALID_ARGUMENT;
    }
    const Hold hold(*semaphore);
    return kal_common::guarded([&] {
        std::unique_lock lock(semaphore->mutex);
        if (semaphore->count == 0 && !semaphore->closed) {
            const kal_common::Waiting waiting(semaphore->waiters);
            kal_common::wait_until_ready(semaphore->posted, lock, timeout, [&] {
                return semaphore->closed || semaphore->count != 0;
            });
        }
        // Closed is tested before the count, so a closed semaphore with a count of 3 still reports
        // KAL_STATUS_CLOSED.
        if (semaphore->closed) {
            return KAL_STATUS_CLOSED;
        }
        // The count decides, not the result of the wait, so a post that arrives just as the time
        // runs out is still taken.
        if (semaphore->count == 0) {
            return KAL_STATUS_TIMEOUT;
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
        {
            const std::lock_guard lock(doomed->mutex);
            // Set under the mutex, so a waiter cannot check the flag, miss the change and then
            // sleep through the notify.
            doomed->closed = true;
        }
        doomed->posted.notify_all();
        return KAL_STATUS_OK;
    });
    // On failure the caller keeps the handle and can call close again.
    if (status != KAL_STATUS_OK) {
        return status;
    }
    *semaphore = nullptr;
    // Gives up the handle's own hold. The semaphore may be gone once this returns, so nothing
    // after it may touch doomed.
    kal_common::let_go(*doomed);
    return KAL_STATUS_OK;
}

}  // extern "C"
