/* The framework's JSON library, libkal_json_c.so.6: a reader that parses text
 * into values, a writer that turns values into text, and the values themselves.
 *
 * Handles are opaque pointers. Functions that take the address of a handle
 * create or destroy the object and write or clear the handle there. Every
 * function returns a KalStatus (kal_status.h); 0 is success.
 *
 * Values. A value is one JSON node: empty (null), boolean, integer, unsigned
 * integer, floating-point number, text, array or object. Object members keep
 * the order in which they were added or parsed. A value made by
 * KalJsonValue_create or KalJsonReader_parse is a root: it belongs to the
 * caller, who releases it with KalJsonValue_delete. A value handed out by
 * KalJsonValue_objectGet, KalJsonValue_objectAt or KalJsonValue_arrayAt is a
 * member: it belongs to its root, stays valid while the root lives and no
 * member is added to the container that holds it, and is never deleted on its
 * own (KalJsonValue_delete refuses it with KAL_STATUS_INVALID_ARGUMENT).
 * Adding a child to a container moves the child in: its root handle is
 * released and cleared. */
#ifndef KAL_JSON_H
#define KAL_JSON_H

#include <stddef.h>
#include <stdint.h>

#include "kal_status.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KalJsonReaderObject* KalJsonReader;
typedef struct KalJsonWriterObject* KalJsonWriter;
typedef struct KalJsonValueObject* KalJsonValue;

/* Kinds of value. */
enum {
    KAL_JSON_EMPTY = 0, /* null */
    KAL_JSON_BOOLEAN = 1,
    KAL_JSON_INTEGER = 2,  /* signed 64-bit */
    KAL_JSON_UNSIGNED = 3, /* unsigned 64-bit (parsed non-negative integers are of this kind) */
    KAL_JSON_NUMBER = 4,   /* double */
    KAL_JSON_TEXT = 5,     /* UTF-8 text */
    KAL_JSON_ARRAY = 6,
    KAL_JSON_OBJECT = 7
};

/* Writer options: the flags word, then 16 reserved bytes that must be zero.
 * Flags: KAL_JSON_WRITE_INDENT puts every member and element on a line of its
 * own, indented by the writer's parameter in spaces (0 means 2, at most 16);
 * KAL_JSON_WRITE_REPLACE_INVALID writes U+FFFD in place of bytes of a text that
 * are not UTF-8 (without it such a text is refused with KAL_STATUS_PARSE);
 * KAL_JSON_WRITE_ASCII escapes every non-ASCII character as \uXXXX. Without
 * KAL_JSON_WRITE_INDENT the text is compact (no spaces, no line breaks). Other
 * flag bits and non-zero reserved bytes are refused. camflow opens its writer
 * with 6 (replace invalid bytes, ASCII only, compact). */
enum { KAL_JSON_WRITE_INDENT = 1u, KAL_JSON_WRITE_REPLACE_INVALID = 2u, KAL_JSON_WRITE_ASCII = 4u };

typedef struct KalJsonWriterOptions {
    uint32_t flags;
    uint8_t reserved[16];
} KalJsonWriterOptions;

/* Writer. The writer keeps no state between calls; one writer may serve
 * several threads at once. */
KalStatus KalJsonWriter_open(const KalJsonWriterOptions* options, KalJsonWriter* writer,
                             uint64_t parameter);
KalStatus KalJsonWriter_close(KalJsonWriter* writer);
/* The text of value, NUL-terminated, in a heap block that becomes the caller's
 * (release it with free). Floating-point numbers are written in their shortest
 * form that reads back to the same double; a number that is not finite is
 * written as null. A value nested deeper than KAL_JSON_MAX_DEPTH arrays and
 * objects gives KAL_STATUS_OVERFLOW. On failure *text is set to NULL. */
KalStatus KalJsonWriter_stringify(KalJsonWriter writer, KalJsonValue value, char** text);

/* Reader. Parses RFC 8259 JSON: one value, surrounded only by white space.
 * Texts must be UTF-8. Nesting deeper than KAL_JSON_MAX_DEPTH arrays and
 * objects is refused. One reader may serve several threads at once. */
enum { KAL_JSON_MAX_DEPTH = 256 };

KalStatus KalJsonReader_open(KalJsonReader* reader);
KalStatus KalJsonReader_close(KalJsonReader* reader);
/* Parses the bytes from begin up to, not including, end into a new root value
 * (the caller's). Malformed text gives KAL_STATUS_PARSE and *value NULL. */
KalStatus KalJsonReader_parse(KalJsonReader reader, const void* begin, const void* end,
                              KalJsonValue* value);

/* Values: creating and releasing roots. kind is one of the kinds above; the new
 * value is null, false, 0, 0, 0.0, "", [] or {}. */
KalStatus KalJsonValue_create(uint32_t kind, KalJsonValue* value);
KalStatus KalJsonValue_delete(KalJsonValue* value);

/* The kind of a value. */
KalStatus KalJsonValue_kind(KalJsonValue value, uint32_t* kind);

/* Setting a value (root or member) to a scalar; whatever it held is dropped. A
 * text must be UTF-8 (KAL_STATUS_PARSE otherwise); setText takes a
 * NUL-terminated text, setTextN a text of length bytes that may hold NULs. */
KalStatus KalJsonValue_setEmpty(KalJsonValue value);
KalStatus KalJsonValue_setBoolean(KalJsonValue value, int boolean);
KalStatus KalJsonValue_setInteger(KalJsonValue value, int64_t number);
KalStatus KalJsonValue_setUnsigned(KalJsonValue value, uint64_t number);
KalStatus KalJsonValue_setNumber(KalJsonValue value, double number);
KalStatus KalJsonValue_setText(KalJsonValue value, const char* text);
KalStatus KalJsonValue_setTextN(KalJsonValue value, const char* text, size_t length);

/* Reading scalars. getInteger and getUnsigned accept both integer kinds when
 * the number fits (KAL_STATUS_OVERFLOW otherwise); getNumber accepts all three
 * numeric kinds. getText hands out the value's own NUL-terminated text (valid
 * while the value is unchanged) and, when length is not NULL, its length in
 * bytes. A value of another kind gives KAL_STATUS_INVALID_ARGUMENT. */
KalStatus KalJsonValue_getBoolean(KalJsonValue value, int* boolean);
KalStatus KalJsonValue_getInteger(KalJsonValue value, int64_t* number);
KalStatus KalJsonValue_getUnsigned(KalJsonValue value, uint64_t* number);
KalStatus KalJsonValue_getNumber(KalJsonValue value, double* number);
KalStatus KalJsonValue_getText(KalJsonValue value, const char** text, size_t* length);

/* Containers. size counts the elements of an array or the members of an
 * object (KAL_STATUS_INVALID_ARGUMENT for other kinds). */
KalStatus KalJsonValue_size(KalJsonValue value, uint64_t* size);
/* Adds child (a root) under key, replacing a member of the same key; an empty
 * value becomes an object first. The child is moved in and *child cleared. */
KalStatus KalJsonValue_objectSet(KalJsonValue object, const char* key, KalJsonValue* child);
/* The member under key (KAL_STATUS_NOT_FOUND when there is none). */
KalStatus KalJsonValue_objectGet(KalJsonValue object, const char* key, KalJsonValue* member);
/* The index-th member in order, with its key (valid while the object is
 * unchanged); KAL_STATUS_NOT_FOUND past the end. */
KalStatus KalJsonValue_objectAt(KalJsonValue object, uint64_t index, const char** key,
                                KalJsonValue* member);
/* Appends child (a root) to an array; an empty value becomes an array first. */
KalStatus KalJsonValue_arrayAppend(KalJsonValue array, KalJsonValue* child);
/* The index-th element; KAL_STATUS_NOT_FOUND past the end. */
KalStatus KalJsonValue_arrayAt(KalJsonValue array, uint64_t index, KalJsonValue* element);

#ifdef __cplusplus
}
#endif

#endif
