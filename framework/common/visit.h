// Calls under way on an object that close may release. Every call is counted
// before it waits for the object's mutex and uncounted while it still holds
// the mutex; close marks the object closed, wakes its waiters and waits under
// the mutex until the count is zero, so it never releases the object under a
// call that had begun. (A call that begins after close has begun is the
// caller's error: the handle is gone.)
//
// Object needs: std::mutex mutex; std::atomic<uint32_t> inside;
// std::condition_variable all_left; bool closed.
#pragma once

#include <mutex>

namespace kal_common {

template <class Object>
class Visit {
  public:
    explicit Visit(Object& object) : object_(object), lock_(enter(object)) {}
    ~Visit() {
        if (object_.inside.fetch_sub(1) == 1 && object_.closed) {
            object_.all_left.notify_all();
        }
    }  // the lock is released after this body
    Visit(const Visit&) = delete;
    Visit& operator=(const Visit&) = delete;
    std::unique_lock<std::mutex>& lock() { return lock_; }

  private:
    static std::mutex& enter(Object& object) {
        object.inside.fetch_add(1);
        return object.mutex;
    }
    Object& object_;
    std::unique_lock<std::mutex> lock_;
};

// Marks the object closed, calls wake() under the mutex, and returns once no
// call is under way.
template <class Object, class Wake>
void close_when_left(Object& object, Wake wake) {
    std::unique_lock lock(object.mutex);
    object.closed = true;
    wake();
    object.all_left.wait(lock, [&] { return object.inside.load() == 0; });
}

}  // namespace kal_common
