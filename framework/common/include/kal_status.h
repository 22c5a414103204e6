/* Status codes shared by the framework's common, database and JSON libraries.
 *
 * Every framework function returns one of these as a signed 32-bit value; 0 is
 * success. camflow passes any non-zero status up unchanged. camflow itself adds
 * -1 (a file or display failure) and 13 (a path type with no buffer table), so
 * the libraries never use those two values. KalCommonError_text() gives the
 * text of each. */
#ifndef KAL_STATUS_H
#define KAL_STATUS_H

#include <stdint.h>

typedef int32_t KalStatus;

enum {
    KAL_STATUS_OK = 0,
    KAL_STATUS_FAILED = 1,           /* an operation failed for a reason not listed below */
    KAL_STATUS_INVALID_ARGUMENT = 2, /* a null handle or pointer, or a value out of range */
    KAL_STATUS_NOT_FOUND = 3,        /* an unknown key, or nothing to take */
    KAL_STATUS_END = 4,              /* a session loop asks to end its session */
    KAL_STATUS_TIMEOUT = 5,          /* a wait ran out of time */
    KAL_STATUS_NO_MEMORY = 6,        /* an allocation failed */
    KAL_STATUS_CLOSED = 7,           /* the object was closed while the caller waited */
    KAL_STATUS_IO = 8,               /* a file could not be read or written */
    KAL_STATUS_PARSE = 9,            /* malformed text (JSON, hexadecimal) */
    KAL_STATUS_FULL = 10,            /* a bounded queue is full */
    KAL_STATUS_UNSUPPORTED = 11,     /* the call is not supported in this state */
    KAL_STATUS_OVERFLOW = 12         /* a value does not fit its destination */
                                     /* 13 is camflow's own (a path type with no buffer table) */
};

#endif
