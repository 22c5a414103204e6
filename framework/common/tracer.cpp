// The tracer: a level threshold and one output (a FILE*, standard error by
// default, or a callback). Each message is formatted first and then written
// in one piece under the tracer's lock, so lines from different threads never
// mix.
#include <kal_common.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>

#include "c_edge.h"

// Holds one tracer's settings and carries a message from print through emit to the callback or
// file. threshold is atomic so that print can drop a message without locking; the mutex guards
// file, callback and user, which must be read as one consistent set. A set callback takes
// precedence over the file. The caller keeps ownership of the file and the user pointer.
struct KalCommonTracer {
    std::atomic<int32_t> threshold{KAL_COMMON_TRACE_WARNING};
    std::mutex mutex;
    FILE* file = nullptr;  // null: standard error
    KalCommonTracerCallback callback = nullptr;
    void* user = nullptr;
};

namespace {

// constinit makes this initialised at compile time, so static constructors elsewhere can already
// print through it.
constinit KalCommonTracer default_tracer;

// Messages up to this size are formatted on the stack.
constexpr std::size_t kStackMessage = 512;

// The 3 in the attribute is the position of format; the 0 says that the arguments come as a
// va_list and cannot be checked against it.
__attribute__((format(printf, 3, 0))) KalStatus emit(KalCommonTracer& tracer, int32_t level,
                                                     const char* format, va_list args) {
    char small[kStackMessage];
    va_list again;
    // vsnprintf uses up the list it is given, so the first pass works on a copy and leaves args
    // for a possible second pass.
    va_copy(again, args);
    const int length = std::vsnprintf(small, sizeof small, format, again);
    va_end(again);
    if (length < 0) {
        return KAL_STATUS_INVALID_ARGUMENT;
    }
    const char* text = small;
    std::unique_ptr<char[]> large;
    // length excludes the terminator: 511 characters still fit the stack buffer, while 512 need a
    // heap buffer of 513.
    if (static_cast<std::size_t>(length) >= sizeof small) {
        const std::size_t size = static_cast<std::size_t>(length) + 1;
        large = std::make_unique<char[]>(size);
        std::vsnprintf(large.get(), size, format, args);
        text = large.get();
    }
    // Taken only after formatting, so threads wait for each other just during output. The callback
    // runs with the mutex held and must not print to or reconfigure the same tracer, which would
    // lock it twice.
    const std::lock_guard lock(tracer.mutex);
    if (tracer.callback != nullptr) {
        tracer.callback(tracer.user, level, text);
        return KAL_STATUS_OK;
    }
    FILE* out = tracer.file != nullptr ? tracer.file : stderr;
    // Flushing at once brings a write error back to the caller of this very message.
    if (std::fputs(text, out) == EOF || std::fflush(out) != 0) {
        return KAL_STATUS_IO;
    }
    return KAL_STATUS_OK;
}

}  // namespace

extern "C" {

KalCommonTracer* KalCommonTracerHandle = &default_tracer;

KalStatus KalCommonTracer_print(KalCommonTracer* tracer, int32_t level, const char* format, ...) {
    if (tracer == nullptr) {
        return KAL_STATUS_OK;
    }
    if (format == nullptr) {
        return KAL_STATUS_INVALID_ARGUMENT;
    }
    // Tested before any formatting, so a suppressed message costs one atomic load.
    if (level < tracer->threshold.load(std::memory_order_relaxed)) {
        return KAL_STATUS_OK;
    }
    va_list args;
    va_start(args, format);
    // emit can throw, from make_unique or from the lock, so it runs inside guarded, which supplies
    // the status returned to the C caller.
    const KalStatus status =
        kal_common::guarded([&] { return emit(*tracer, level, format, args); });
    va_end(args);
    return status;
}

KalStatus KalCommonTracer_open(KalCommonTracer** tracer) {
    if (tracer == nullptr) {
        return KAL_STATUS_INVALID_ARGUMENT;
    }
    auto* created = new (std::nothrow) KalCommonTracer;
    if (created == nullptr) {
        return KAL_STATUS_NO_MEMORY;
    }
    *tracer = created;
    return KAL_STATUS_OK;
}

KalStatus KalCommonTracer_close(KalCommonTracer** tracer) {
    // The default tracer has static storage and must not reach delete. A null *tracer passes on,
    // since deleting null does nothing, and gives OK.
    if (tracer == nullptr || *tracer == &default_tracer) {
        return KAL_STATUS_INVALID_ARGUMENT;
    }
    delete *tracer;
    *tracer = nullptr;
    return KAL_STATUS_OK;
}

KalStatus KalCommonTracer_setLevel(KalCommonTracer* tracer, int32_t threshold) {
    if (tracer == nullptr) {
        return KAL_STATUS_INVALID_ARGUMENT;
    }
    // Relaxed order is enough because the threshold protects no other data; a print running at the
    // same time may still use the old value.
    tracer->threshold.store(threshold, std::memory_order_relaxed);
    return KAL_STATUS_OK;
}

int32_t KalCommonTracer_level(const KalCommonTracer* tracer) {
    return tracer == nullptr ? KAL_COMMON_TRACE_OFF
                             : tracer->threshold.load(std::memory_order_relaxed);
}

KalStatus KalCommonTracer_setOutput(KalCommonTracer* tracer, FILE* file) {
    if (tracer == nullptr) {
        return KAL_STATUS_INVALID_ARGUMENT;
    }
    return kal_common::guarded([&] {
        const std::lock_guard lock(tracer->mutex);
        // A null file selects standard error. The callback is cleared with it, as emit would
        // otherwise keep preferring the callback.
        tracer->file = file;
        tracer->callback = nullptr;
        tracer->user = nullptr;
        return KAL_STATUS_OK;
    });
}

KalStatus KalCommonTracer_setCallback(KalCommonTracer* tracer, KalCommonTracerCallback callback,
                                      void* user) {
    if (tracer == nullptr) {
        return KAL_STATUS_INVALID_ARGUMENT;
    }
    return kal_common::guarded([&] {
        const std::lock_guard lock(tracer->mutex);
        // file is left alone, so a null callback returns the output to the last file set, or to
        // standard error if there was none.
        tracer->callback = callback;
        tracer->user = callback != nullptr ? user : nullptr;
        return KAL_STATUS_OK;
    });
}

}  // extern "C"
