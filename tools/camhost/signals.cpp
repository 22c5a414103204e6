/*
 * Keeps the number of the latest SIGINT or SIGTERM in one atomic, 0 until one arrives, for normal
 * code to poll.
 */
#include "signals.h"

#include <signal.h>

#include <atomic>

namespace camhost {
namespace {

std::atomic<int> g_stop_signal{0};
// The handler can interrupt a load of this same atomic, so a lock inside it could deadlock.
static_assert(std::atomic<int>::is_always_lock_free);

void on_stop(int number) {
    g_stop_signal.store(number, std::memory_order_relaxed);
}

}  // namespace

void install_signal_handlers() {
    struct sigaction action {};
    action.sa_handler = on_stop;
    sigemptyset(&action.sa_mask);
    // A blocked read resumes after the handler instead of failing with EINTR, so waiting code has
    // to poll the flag.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

bool stop_requested() {
    return g_stop_signal.load(std::memory_order_relaxed) != 0;
}

int stop_signal() {
    return g_stop_signal.load(std::memory_order_relaxed);
}

}  // namespace camhost
