// Lifetime of an object that threads may still be inside when its owner
// closes it (queues, semaphores). The object counts holds: one for the
// owner's handle and one for every call under way. Close takes the handle's
// hold away after marking the object closed and waking its waiters; whoever
// lets go of the last hold, close or the last call to leave, deletes the
// object. So a call never finds the object freed under it, and waiters are
// woken after the mutex is released (no second sleep on the mutex).
//
// A call that begins after close has begun is the caller's error: the
// handle is gone.
//
// Object needs: std::atomic<uint32_t> holds, starting at 1.
#pragma once

#include <atomic>
#include <cstdint>

namespace kal_common {

template <class Object>
void let_go(Object& object) {
    if (object.holds.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete &object;
    }
}

template <class Object>
class Hold {
  public:
    explicit Hold(Object& object) : object_(object) {
        object_.holds.fetch_add(1, std::memory_order_relaxed);
    }
    ~Hold() { let_go(object_); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

  private:
    Object& object_;
};

}  // namespace kal_common
