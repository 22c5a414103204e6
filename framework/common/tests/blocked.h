// Waiting until a thread is blocked inside a library call: the thread records
// its id, and the test reads the thread's state from /proc until the kernel
// reports it asleep. The threads that use this do nothing else that sleeps,
// so asleep means waiting inside the call.
#pragma once

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace common_test {

inline pid_t thread_id() {
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

// The one-letter state of a thread of this process, or '?' when unknown.
inline char thread_state(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return '?';
    }
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) {
        return '?';
    }
    return line[close + 2];
}

// Returns once the thread whose id appears in tid is asleep (at most 20 s).
inline void wait_until_asleep(const std::atomic<pid_t>& tid) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < give_up) {
        const pid_t id = tid.load();
        if (id != 0 && thread_state(id) == 'S') {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "thread never blocked";
}

}  // namespace common_test
