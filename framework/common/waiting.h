// Timed waits on a condition variable, shared by the queues and semaphores.
// A timeout is in milliseconds: -1 waits without limit, 0 does not wait, a
// positive value waits at most that long on the monotonic clock (the
// steady clock, which the condition variable waits on with
// pthread_cond_clockwait, so changes of the wall clock do not matter).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kal_common {

constexpr int32_t kWaitForever = -1;

inline bool valid_timeout(int32_t timeout) {
    return timeout >= kWaitForever;
}

// Waits until ready() holds or the timeout has passed; returns ready(). The
// lock is held on entry and on return.
template <class Ready>
bool wait_until_ready(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                      int32_t timeout, Ready ready) {
    if (timeout == 0) {
        return ready();
    }
    if (timeout == kWaitForever) {
        condition.wait(lock, ready);
        return true;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    return condition.wait_until(lock, deadline, ready);
}

// Counts a thread waiting on a condition, so that the other side notifies
// only when someone waits. The object's mutex is held at construction and
// destruction.
class Waiting {
  public:
    explicit Waiting(uint32_t& count) : count_(count) { ++count_; }
    ~Waiting() { --count_; }
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;

  private:
    uint32_t& count_;
};

}  // namespace kal_common
