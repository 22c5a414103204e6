// Time on the monotonic clock: readings, and sleeps until a moment measured
// from an earlier reading (an absolute sleep, so interruptions and slow
// wake-ups do not add up over a paced loop).
#include <kal_common.h>
#include <time.h>

#include <cerrno>
#include <cstdint>

namespace {

// Turns clock_gettime readings into KalCommonTime values, and a reading plus milliseconds into the
// absolute moment clock_nanosleep waits for. No state is kept between calls: the caller holds the
// readings.
constexpr int64_t kNanosPerSecond = 1000000000;
constexpr int64_t kNanosPerMilli = 1000000;
constexpr int64_t kMillisPerSecond = 1000;

// sleepSinceMs relies on this range: two parts below one second sum to less than two, so a single
// carry is enough.
bool valid(const KalCommonTime& time) {
    return time.nanoseconds >= 0 && time.nanoseconds < kNanosPerSecond;
}

}  // namespace

extern "C" {

KalStatus KalCommonTime_now(KalCommonTime* time) {
    if (time == nullptr) {
        return KAL_STATUS_INVALID_ARGUMENT;
    }
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
        return KAL_STATUS_FAILED;
    }
    time->seconds = now.tv_sec;
    time->nanoseconds = now.tv_nsec;
    return KAL_STATUS_OK;
}

KalStatus KalCommonTime_sleepSinceMs(const KalCommonTime* since, int64_t milliseconds) {
    if (since == nullptr || milliseconds < 0 || !valid(*since)) {
        return KAL_STATUS_INVALID_ARGUMENT;
    }
    int64_t seconds = 0;
    // Checked because signed overflow is undefined; the carry below needs its own check.
    if (__builtin_add_overflow(since->seconds, milliseconds / kMillisPerSecond, &seconds)) {
        return KAL_STATUS_OVERFLOW;
    }
    // For example, 1500 ms after {10 s, 700000000 ns} gives 11 s and 1200000000 ns, which the
    // carry turns into 12 s and 200000000 ns.
    int64_t nanoseconds = since->nanoseconds + (milliseconds % kMillisPerSecond) * kNanosPerMilli;
    if (nanoseconds >= kNanosPerSecond) {
        nanoseconds -= kNanosPerSecond;
        if (__builtin_add_overflow(seconds, 1, &seconds)) {
            return KAL_STATUS_OVERFLOW;
        }
    }
    const timespec until{static_cast<time_t>(seconds), static_cast<long>(nanoseconds)};
    int error = 0;
    do {
        // Returns the error number itself instead of setting errno. After a signal the same
        // absolute moment is simply passed again, with no remaining time to work out.
        error = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
    } while (error == EINTR);
    return error == 0 ? KAL_STATUS_OK : KAL_STATUS_FAILED;
}

int64_t KalCommonTime_elapsedMs(const KalCommonTime* earlier, const KalCommonTime* later) {
    if (earlier == nullptr || later == nullptr) {
        return 0;
    }
    const int64_t seconds = later->seconds - earlier->seconds;
    const int64_t nanoseconds = later->nanoseconds - earlier->nanoseconds;
    // The nanosecond difference may be negative: from {5 s, 900000000} to {7 s, 100000000} it is
    // 2000 - 800 = 1200 ms.
    return seconds * kMillisPerSecond + nanoseconds / kNanosPerMilli;
}

}  // extern "C"
