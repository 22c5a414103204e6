/*
 * Installs a callback that prints the first library messages and counts them all, through one
 * atomic counter shared by every calling thread.
 */
#include "library_messages.h"

#include <unistd.h>

#include <atomic>
#include <cstring>

#include "kal_common.h"

namespace camhost {
namespace {

std::atomic<uint64_t> g_seen{0};

void on_message(void*, int32_t, const char* text) {
    // fetch_add returns the count before this message, so 0 to 19 are shown; a null text still
    // counts.
    if (g_seen.fetch_add(1) < kShownMessages && text != nullptr) {
        // One write per message keeps lines from several threads whole.
        [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
    }
}

}  // namespace

void route_library_messages() {
    KalCommonTracer_setCallback(KalCommonTracerHandle, on_message, nullptr);
}

uint64_t library_messages_hidden() {
    const uint64_t seen = g_seen.load();
    return seen > kShownMessages ? seen - kShownMessages : 0;
}

}  // namespace camhost
