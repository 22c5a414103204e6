/* The framework's common library (libkal_common_c.so.6): tracer, status texts,
 * message logger, buffers and two-sided buffer queues, semaphores, tasks,
 * time and hexadecimal conversion.
 *
 * Plain C, usable from C and C++. Every function that can fail returns a
 * KalStatus (kal_status.h): 0 for success. Handles are pointers to opaque
 * objects; an open function takes the address of the caller's handle and
 * writes it, a close function takes that address, releases the object and
 * clears the handle. Closing a null handle does nothing and returns 0.
 *
 * Timeouts are in milliseconds on the monotonic clock: -1 waits without
 * limit, 0 does not wait; any other negative value is refused with
 * KAL_STATUS_INVALID_ARGUMENT.
 *
 * framework/common/README.md describes the behaviour of each family, the
 * thread-safety rules and what a close means for threads still using an
 * object. */
#ifndef KAL_COMMON_H
#define KAL_COMMON_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "kal_status.h"

#ifdef __cplusplus
extern "C" {
#define KAL_COMMON_STATIC_ASSERT(condition, message) static_assert(condition, message)
#else
#define KAL_COMMON_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif

#if defined(__GNUC__)
#define KAL_COMMON_PRINTF(format_index, first_argument) \
    __attribute__((format(printf, format_index, first_argument)))
#else
#define KAL_COMMON_PRINTF(format_index, first_argument)
#endif

/* ---- Status texts ------------------------------------------------------- */

/* A constant text for every status of kal_status.h, for camflow's own -1
 * and 13 and for the camera device's -101 to -109 ("device: ..."); "unknown
 * status" for any other value. Never released by the caller. */
const char* KalCommonError_text(KalStatus status);

/* ---- Tracer ------------------------------------------------------------- */

typedef struct KalCommonTracer KalCommonTracer;

/* Trace levels as callers use them; a tracer prints a message whose level is
 * at or above its threshold. */
enum {
    KAL_COMMON_TRACE_DETAIL = 0,
    KAL_COMMON_TRACE_INFO = 1,
    KAL_COMMON_TRACE_WARNING = 2,
    KAL_COMMON_TRACE_ERROR = 3,
    KAL_COMMON_TRACE_OFF = INT32_MAX /* as a threshold: print nothing */
};

/* Receives each printed message (formatted, as the format gave it). Called
 * under the tracer's lock: one message at a time; it must not print through
 * the same tracer. */
typedef void (*KalCommonTracerCallback)(void* user, int32_t level, const char* text);

/* The process's tracer. It starts at the library's default tracer (threshold
 * KAL_COMMON_TRACE_WARNING, output standard error). A host may point it at a
 * tracer of its own or set it to NULL (no output) while no thread traces. */
extern KalCommonTracer* KalCommonTracerHandle;

/* printf-style output through tracer if level is at or above its threshold.
 * A NULL tracer prints nothing and returns 0. */
KalStatus KalCommonTracer_print(KalCommonTracer* tracer, int32_t level, const char* format, ...)
    KAL_COMMON_PRINTF(3, 4);

/* A new tracer with the default threshold and output; closing the default
 * tracer is refused with KAL_STATUS_INVALID_ARGUMENT. */
KalStatus KalCommonTracer_open(KalCommonTracer** tracer);
KalStatus KalCommonTracer_close(KalCommonTracer** tracer);

KalStatus KalCommonTracer_setLevel(KalCommonTracer* tracer, int32_t threshold);
int32_t KalCommonTracer_level(const KalCommonTracer* tracer);
/* Output to file (NULL: standard error); the caller keeps the file open while
 * the tracer uses it. Replaces a callback. */
KalStatus KalCommonTracer_setOutput(KalCommonTracer* tracer, FILE* file);
/* Output to callback (NULL: back to the file output). */
KalStatus KalCommonTracer_setCallback(KalCommonTracer* tracer, KalCommonTracerCallback callback,
                                      void* user);

/* ---- Message logger ----------------------------------------------------- */

typedef struct KalCommonLogger KalCommonLogger;

/* Receives each message text; called under the logger's lock, one message at
 * a time; the text is released after the call returns. It must not call the
 * same logger. */
typedef void (*KalCommonLoggerCallback)(void* user, const char* message);

/* Where messages go: to callback if set, else to file if set (the text and a
 * line end), else they are kept in the logger (at most capacity, 0 meaning
 * 64; the oldest is dropped first) for KalCommonLogger_messageGet. */
typedef struct KalCommonLoggerAttributes {
    KalCommonLoggerCallback callback;
    void* user;
    FILE* file;
    uint64_t capacity;
} KalCommonLoggerAttributes;

/* attributes may be NULL: messages are kept. */
KalStatus KalCommonLogger_open(const KalCommonLoggerAttributes* attributes,
                               KalCommonLogger** logger);
/* Releases the logger and every message still kept in it. */
KalStatus KalCommonLogger_close(KalCommonLogger** logger);

/* Hands one message over: *message is a NUL-terminated text in a block from
 * malloc. The logger always takes the block (also when it returns a failure,
 * for example for a NULL logger), releases it with free and clears
 * *message. */
KalStatus KalCommonLogger_messageSet(KalCommonLogger* logger, char** message);

/* Takes the oldest kept message; the caller releases it with free.
 * KAL_STATUS_NOT_FOUND when none is kept. */
KalStatus KalCommonLogger_messageGet(KalCommonLogger* logger, char** message);

/* Number of messages dropped because the logger was full. */
uint64_t KalCommonLogger_dropped(const KalCommonLogger* logger);

/* ---- Buffers ------------------------------------------------------------ */

/* A buffer record. data and length are the caller's to fill; link belongs to
 * the library (the queues chain buffers through it) and callers leave it
 * alone; with bit 0 of owned set, KalCommonBuffer_delete releases data with
 * free, so data must then come from malloc. */
typedef struct KalCommonBuffer {
    void* data;
    uint64_t length;
    struct KalCommonBuffer* link;
    uint8_t owned;
} KalCommonBuffer;

KAL_COMMON_STATIC_ASSERT(offsetof(KalCommonBuffer, data) == 0, "buffer data at 0");
KAL_COMMON_STATIC_ASSERT(offsetof(KalCommonBuffer, length) == 8, "buffer length at 8");
KAL_COMMON_STATIC_ASSERT(offsetof(KalCommonBuffer, link) == 16, "buffer link at 16");
KAL_COMMON_STATIC_ASSERT(offsetof(KalCommonBuffer, owned) == 24, "buffer ownership flag at 24");
KAL_COMMON_STATIC_ASSERT(sizeof(KalCommonBuffer) == 32, "buffer record of 32 bytes");

/* A new zero-filled buffer in *buffer. */
KalStatus KalCommonBuffer_create(KalCommonBuffer** buffer);
/* Releases the buffer (and its data when owned) and clears *buffer. A buffer
 * that is still in a queue is refused with KAL_STATUS_INVALID_ARGUMENT. */
KalStatus KalCommonBuffer_delete(KalCommonBuffer** buffer);

/* ---- Buffer queues ------------------------------------------------------ */

/* Two sides: the producer pushes buffers on the output side and the consumer
 * pops them there; the consumer gives finished buffers back on the input side
 * and the producer pops them there. Both sides are first in, first out. */
typedef struct KalCommonBufferQueue KalCommonBufferQueue;

/* Most buffers each side holds; 0 = without limit. */
typedef struct KalCommonBufferQueueAttributes {
    uint64_t outputCapacity;
    uint64_t inputCapacity;
} KalCommonBufferQueueAttributes;

/* attributes may be NULL: both sides without limit. */
KalStatus KalCommonBufferQueue_open(const KalCommonBufferQueueAttributes* attributes,
                                    KalCommonBufferQueue** queue);

/* Refuses every later push with KAL_STATUS_CLOSED, wakes every waiter (they
 * return KAL_STATUS_CLOSED) and makes pops on an empty side return
 * KAL_STATUS_CLOSED at once; buffers already queued can still be popped. The
 * queue stays valid until KalCommonBufferQueue_close. */
KalStatus KalCommonBufferQueue_shutdown(KalCommonBufferQueue* queue);

/* Shuts the queue down, deletes the buffers still queued and gives up the
 * handle. Calls that had begun before (waiting or not) end safely: the queue's
 * memory goes when the last of them has left. No call on the queue may begin
 * once close has begun. */
KalStatus KalCommonBufferQueue_close(KalCommonBufferQueue** queue);

/* Push: the buffer (from KalCommonBuffer_create, in no queue) goes to the back
 * of the side and *buffer is cleared; on failure *buffer is untouched and
 * still the caller's. A full side fails with KAL_STATUS_FULL. */
KalStatus KalCommonBufferQueue_outputPush(KalCommonBufferQueue* queue, KalCommonBuffer** buffer);
KalStatus KalCommonBufferQueue_inputPush(KalCommonBufferQueue* queue, KalCommonBuffer** buffer);
/* Push that waits at most timeout ms for room on a full side
 * (KAL_STATUS_TIMEOUT when none came). */
KalStatus KalCommonBufferQueue_outputPushTimeout(KalCommonBufferQueue* queue,
                                                 KalCommonBuffer** buffer, int32_t timeout);
KalStatus KalCommonBufferQueue_inputPushTimeout(KalCommonBufferQueue* queue,
                                                KalCommonBuffer** buffer, int32_t timeout);

/* Pop: takes the front buffer into *buffer, waiting at most timeout ms for
 * one (KAL_STATUS_TIMEOUT when none came, KAL_STATUS_NOT_FOUND at once for
 * timeout 0 on an empty side). On failure *buffer is untouched. */
KalStatus KalCommonBufferQueue_outputPop(KalCommonBufferQueue* queue, KalCommonBuffer** buffer,
                                         int32_t timeout);
KalStatus KalCommonBufferQueue_inputPop(KalCommonBufferQueue* queue, KalCommonBuffer** buffer,
                                        int32_t timeout);

/* Number of buffers on each side (0 for a NULL queue). */
uint64_t KalCommonBufferQueue_outputLength(KalCommonBufferQueue* queue);
uint64_t KalCommonBufferQueue_inputLength(KalCommonBufferQueue* queue);

/* ---- Semaphores --------------------------------------------------------- */

typedef struct KalCommonSemaphore KalCommonSemaphore;

/* Attribute word: bits 0 to 31 the initial count; bits 32 to 63 must be 0. */
typedef uint64_t KalCommonSemaphoreAttributes;

/* attributes may be NULL (initial count 0). */
KalStatus KalCommonSemaphore_open(const KalCommonSemaphoreAttributes* attributes,
                                  KalCommonSemaphore** semaphore);
/* Adds one to the count and wakes one waiter. KAL_STATUS_OVERFLOW when the
 * count is already 4294967295. */
KalStatus KalCommonSemaphore_post(KalCommonSemaphore* semaphore);
/* Takes one from the count, waiting at most timeout ms for it to be non-zero
 * (KAL_STATUS_TIMEOUT). */
KalStatus KalCommonSemaphore_waitTimeout(KalCommonSemaphore* semaphore, int32_t timeout);
/* Wakes every waiter with KAL_STATUS_CLOSED and gives up the handle; the
 * semaphore's memory goes when the last call under way has left. No call may
 * begin once close has begun. */
KalStatus KalCommonSemaphore_close(KalCommonSemaphore** semaphore);

/* ---- Tasks -------------------------------------------------------------- */

typedef struct KalCommonTask KalCommonTask;

typedef KalStatus (*KalCommonTaskEntry)(void* argument);

/* Three pointer-sized words: an optional thread name (NULL, or a text of
 * which the first 15 characters name the thread), the entry function and its
 * argument. */
typedef struct KalCommonTaskDescriptor {
    const char* name;
    KalCommonTaskEntry entry;
    void* argument;
} KalCommonTaskDescriptor;

KAL_COMMON_STATIC_ASSERT(sizeof(KalCommonTaskDescriptor) == 3 * sizeof(void*),
                         "task descriptor of three words");

/* Starts one thread that calls entry(argument) once. */
KalStatus KalCommonTask_open(const KalCommonTaskDescriptor* descriptor, KalCommonTask** task);
/* Returns once the entry function has returned (the thread is joined), then
 * releases the task. A task closing itself is refused with
 * KAL_STATUS_UNSUPPORTED. */
KalStatus KalCommonTask_close(KalCommonTask** task);

/* ---- Time --------------------------------------------------------------- */

/* A reading of the monotonic clock. */
typedef struct KalCommonTime {
    int64_t seconds;
    int64_t nanoseconds;
} KalCommonTime;

KAL_COMMON_STATIC_ASSERT(sizeof(KalCommonTime) == 16, "time value of 16 bytes");

KalStatus KalCommonTime_now(KalCommonTime* time);
/* Sleeps until milliseconds have passed since *since on the monotonic clock;
 * returns at once when that moment is already past. */
KalStatus KalCommonTime_sleepSinceMs(const KalCommonTime* since, int64_t milliseconds);
/* Milliseconds from *earlier to *later (negative when later is earlier). */
int64_t KalCommonTime_elapsedMs(const KalCommonTime* earlier, const KalCommonTime* later);

/* ---- Hexadecimal conversion --------------------------------------------- */

/* Accepted text: an optional "0x" or "0X", then 1 to 16 hexadecimal digits
 * in either case, then the end of the text; nothing else (no spaces, no
 * sign). */

/* The value of text, or 0 when text is NULL, malformed or longer than 16
 * digits; KalCommonConvert_hex2longChecked tells these apart. */
uint64_t KalCommonConvert_hex2long(const char* text);

/* The value of the text in the first size bytes of text (it ends at the first
 * NUL or after size bytes, so a fixed field without a NUL can be read).
 * KAL_STATUS_PARSE for a malformed text, KAL_STATUS_OVERFLOW for more than
 * 16 digits, KAL_STATUS_INVALID_ARGUMENT for NULL pointers; *value is
 * written only on success. */
KalStatus KalCommonConvert_hex2longChecked(const char* text, size_t size, uint64_t* value);

/* Size of the value text of a register entry, NUL included. */
#define KAL_COMMON_HEX_TEXT_SIZE 12

/* Writes value as "0x" and upper-case digits without leading zeros ("0x0",
 * "0x1A2B") into text, at most KAL_COMMON_HEX_TEXT_SIZE bytes with the NUL.
 * A value above 0xFFFFFFFFF (more than 9 digits) does not fit: nothing is
 * written and KAL_STATUS_OVERFLOW returned. */
KalStatus KalCommonConvert_hex2long_(uint64_t value, char* text);

/* The same text into size bytes; KAL_STATUS_OVERFLOW (nothing written) when
 * the text and its NUL do not fit. */
KalStatus KalCommonConvert_long2hex(uint64_t value, char* text, size_t size);

#ifdef __cplusplus
}
#endif

#endif
