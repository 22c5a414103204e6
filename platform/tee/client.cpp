// The TEE Client API functions. A context is a connection to the one TEE in
// this process; sessions reach the simulated factory application. Every call
// is checked the way the client library checks it before anything reaches
// the TEE, and appended to the call log.
#include <tee_client_api.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "call_log.h"
#include "factory_ta.h"
#include "faults.h"
#include "params.h"

// Only counts, with no list of the sessions or blocks themselves: finalizing can report what is
// left over but cannot release it.
struct teec_context_imp {
    int sessions = 0;
    int shared_blocks = 0;
};

// Points at the caller's own TEEC_Context, which therefore has to stay in place for as long as the
// session is used or until it is closed.
struct teec_session_imp {
    TEEC_Context* context = nullptr;
};

namespace {

using vela_tee::TaParams;
using vela_tee::TaResult;

void set_origin(uint32_t* return_origin, uint32_t origin) {
    if (return_origin != nullptr) {
        *return_origin = origin;
    }
}

// A non-null imp is the sole mark of an open context, and finalizing clears it. A structure that
// was never initialised has to be zeroed to be recognised as closed.
bool context_open(const TEEC_Context* context) {
    return context != nullptr && context->imp != nullptr;
}

void warn(const char* what) {
    std::fprintf(stderr, "tee stand-in: %s\n", what);
}

const char* presence(const void* p) {
    return p == nullptr ? "NULL" : "set";
}

bool same_uuid(const TEEC_UUID& a, const TEEC_UUID& b) {
    return a.timeLow == b.timeLow && a.timeMid == b.timeMid &&
           a.timeHiAndVersion == b.timeHiAndVersion &&
           std::memcmp(a.clockSeqAndNode, b.clockSeqAndNode, sizeof a.clockSeqAndNode) == 0;
}

// The parameters of an operation as the call log shows them.
void describe_params(const TEEC_Operation* op, char* out, std::size_t size) {
    out[0] = '\0';
    if (op == nullptr) {
        std::snprintf(out, size, " op=NULL");
        return;
    }
    // snprintf returns the length it wanted, so used can pass size when the text is cut. The loop
    // condition then stops before size - used could wrap around.
    std::size_t used =
        static_cast<std::size_t>(std::snprintf(out, size, " types=0x%04" PRIX32, op->paramTypes));
    for (int i = 0; i < 4 && used < size; ++i) {
        // Each parameter has four bits of paramTypes, the lowest for parameter 0. With 0x0061,
        // parameter 0 has type 1, a value input, and parameter 1 has type 6, a temporary output
        // buffer; the other two are 0 and add nothing to the line.
        const uint32_t type = (op->paramTypes >> (4 * i)) & 0xF;
        const TEEC_Parameter& p = op->params[i];
        int n = 0;
        if (type >= TEEC_VALUE_INPUT && type <= TEEC_VALUE_INOUT) {
            n = std::snprintf(out + used, size - used, " p%d=v(0x%" PRIX32 ",0x%" PRIX32 ")", i,
                              p.value.a, p.value.b);
        } else if (type >= TEEC_MEMREF_TEMP_INPUT && type <= TEEC_MEMREF_TEMP_INOUT) {
            n = std::snprintf(out + used, size - used, " p%d=t(%zu)", i, p.tmpref.size);
        } else if (type >= TEEC_MEMREF_WHOLE) {
            // Shown as offset, size and the size of the parent block, so a range outside its block
            // can be spotted in the log. This runs before the parameters are checked, so the
            // parent may still be null.
            n = std::snprintf(out + used, size - used, " p%d=m(%zu,%zu/%zu)", i, p.memref.offset,
                              p.memref.size,
                              p.memref.parent != nullptr ? p.memref.parent->size : 0);
        }
        used += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
}

// Cancellation asked for before the operation started, and the started mark.
bool start_operation(TEEC_Operation* op) {
    // An operation that is absent cannot be cancelled. Otherwise a request counts only while
    // started is 0; a refused operation keeps that 0, and one that goes ahead gets 1, so the
    // caller has to reset the field before a request can take effect on a reused operation.
    if (op == nullptr) {
        return true;
    }
    if (op->started == 0 && op->imp.cancel_requested != 0) {
        return false;
    }
    op->started = 1;
    return true;
}

// Only the group logins carry data, the group to log in as; the others must pass null. An unknown
// method is refused as well.
bool login_data_fits(uint32_t method, const void* data) {
    switch (method) {
        case TEEC_LOGIN_PUBLIC:
        case TEEC_LOGIN_USER:
        case TEEC_LOGIN_APPLICATION:
        case TEEC_LOGIN_USER_APPLICATION:
            return data == nullptr;
        case TEEC_LOGIN_GROUP:
        case TEEC_LOGIN_GROUP_APPLICATION:
            return data != nullptr;
        default:
            return false;
    }
}

// The order decides which error and origin a caller sees: bad arguments first, then cancellation,
// an injected fault, an unknown application and last the application's own answer. The import
// comes before start_operation so that a malformed operation is not marked as started.
// session->imp is not touched until the application has accepted.
TaResult open_session(TEEC_Context* context, TEEC_Session* session, const TEEC_UUID* destination,
                      uint32_t method, const void* data, TEEC_Operation* op) {
    if (!context_open(context) || session == nullptr || destination == nullptr ||
        !login_data_fits(method, data)) {
        return {TEEC_ERROR_BAD_PARAMETERS, TEEC_ORIGIN_API};
    }
    TaParams params;
    if (vela_tee::params_import(op, context, params) != TEEC_SUCCESS) {
        return {TEEC_ERROR_BAD_PARAMETERS, TEEC_ORIGIN_API};
    }
    if (!start_operation(op)) {
        return {TEEC_ERROR_CANCEL, TEEC_ORIGIN_COMMS};
    }
    // Asked before the UUID is compared, so an injected fault applies whatever the destination is.
    if (const auto fault = vela_tee::fault_open()) {
        return {fault->result, fault->origin};
    }
    if (!same_uuid(*destination, vela_tee::kFactoryTaUuid)) {
        return {TEEC_ERROR_ITEM_NOT_FOUND, TEEC_ORIGIN_TEE};
    }
    TaResult result = vela_tee::factory_ta_open(method, params);
    // Done before the result is looked at, so the export also runs when the application refuses
    // the session.
    vela_tee::params_export(params, op);
    if (result.result != TEEC_SUCCESS) {
        return result;
    }
    session->imp = new (std::nothrow) teec_session_imp{context};
    if (session->imp == nullptr) {
        return {TEEC_ERROR_OUT_OF_MEMORY, TEEC_ORIGIN_API};
    }
    // Counted only once the session has its imp, since close_session takes one off for each imp it
    // frees.
    ++context->imp->sessions;
    return result;
}

// Follows the same sequence as open_session, except that the context comes from the session. An
// injected fault returns after the operation is marked as started but before the application runs,
// so nothing is exported.
TaResult invoke(TEEC_Session* session, uint32_t command, TEEC_Operation* op) {
    if (session == nullptr || session->imp == nullptr) {
        return {TEEC_ERROR_BAD_PARAMETERS, TEEC_ORIGIN_API};
    }
    TaParams params;
    if (vela_tee::params_import(op, session->imp->context, params) != TEEC_SUCCESS) {
        return {TEEC_ERROR_BAD_PARAMETERS, TEEC_ORIGIN_API};
    }
    if (!start_operation(op)) {
        return {TEEC_ERROR_CANCEL, TEEC_ORIGIN_COMMS};
    }
    if (const auto fault = vela_tee::fault_invoke(command)) {
        return {fault->result, fault->origin};
    }
    const TaResult result = vela_tee::factory_ta_invoke(command, params);
    vela_tee::params_export(params, op);
    return result;
}

}  // namespace

namespace {

// Arguments are judged before the fault hook, so a bad call is answered as such and never reaches
// it. On success the context gets fresh counters; all outcomes meet at the one log line.
TEEC_Result initialize_context(const char* name, TEEC_Context* context) {
    TEEC_Result result = TEEC_SUCCESS;
    if (context == nullptr) {
        result = TEEC_ERROR_BAD_PARAMETERS;
    } else if (name != nullptr) {
        result = TEEC_ERROR_ITEM_NOT_FOUND;  // only the default TEE exists
    } else if (const auto fault = vela_tee::fault_init()) {
        result = fault->result;
    } else {
        context->imp = new (std::nothrow) teec_context_imp{};
        result = context->imp != nullptr ? TEEC_SUCCESS : TEEC_ERROR_OUT_OF_MEMORY;
    }
    vela_tee::call_log("InitializeContext name=%s -> 0x%08" PRIX32, name ? name : "NULL", result);
    return result;
}

void finalize_context(TEEC_Context* context) {
    // Logged ahead of the check so that a misplaced call shows up in the log too.
    vela_tee::call_log("FinalizeContext");
    if (!context_open(context)) {
        warn("TEEC_FinalizeContext on a context that is not initialised");
        return;
    }
    if (context->imp->sessions != 0 || context->imp->shared_blocks != 0) {
        std::fprintf(stderr,
                     "tee stand-in: context finalized with %d open session(s) and %d shared "
                     "memory block(s)\n",
                     context->imp->sessions, context->imp->shared_blocks);
    }
    // Sessions still open keep their pointer to the context. Closing one later finds imp null,
    // skips the counter and frees only the session's own part.
    delete context->imp;
    context->imp = nullptr;
}

// At least one of the input and output flags must be set and no other bit: 1, 2 and 3 pass, 0 and
// 4 do not. A null buffer is accepted only with size 0.
TEEC_Result register_shared_memory(TEEC_Context* context, TEEC_SharedMemory* shm) {
    TEEC_Result result = TEEC_SUCCESS;
    if (!context_open(context) || shm == nullptr ||
        (shm->flags & ~(TEEC_MEM_INPUT | TEEC_MEM_OUTPUT)) != 0 || shm->flags == 0 ||
        (shm->buffer == nullptr && shm->size != 0)) {
        result = TEEC_ERROR_BAD_PARAMETERS;
    } else if (shm->size > TEEC_CONFIG_SHAREDMEM_MAX_SIZE) {
        result = TEEC_ERROR_OUT_OF_MEMORY;
    } else {
        shm->imp.context = context;
        // A null allocation marks the buffer as the caller's, so release_shared_memory will not
        // free it.
        shm->imp.allocation = nullptr;
        ++context->imp->shared_blocks;
    }
    vela_tee::call_log("RegisterSharedMemory size=%zu flags=0x%" PRIX32 " -> 0x%08" PRIX32,
                       shm ? shm->size : 0, shm ? shm->flags : 0, result);
    return result;
}

TEEC_Result allocate_shared_memory(TEEC_Context* context, TEEC_SharedMemory* shm) {
    TEEC_Result result = TEEC_SUCCESS;
    if (!context_open(context) || shm == nullptr ||
        (shm->flags & ~(TEEC_MEM_INPUT | TEEC_MEM_OUTPUT)) != 0 || shm->flags == 0) {
        result = TEEC_ERROR_BAD_PARAMETERS;
    } else if (shm->size > TEEC_CONFIG_SHAREDMEM_MAX_SIZE) {
        result = TEEC_ERROR_OUT_OF_MEMORY;
    } else if (const auto fault = vela_tee::fault_alloc()) {
        // A block of size 0 still gets one byte, because calloc may answer null for 0 and that
        // would look like a lack of memory. shm->size stays 0.
        result = fault->result;
    } else if (void* memory = std::calloc(shm->size != 0 ? shm->size : 1, 1); memory == nullptr) {
        result = TEEC_ERROR_OUT_OF_MEMORY;
    } else {
        shm->buffer = memory;
        shm->imp.context = context;
        // Kept apart from buffer, which the caller can overwrite, so that the release frees the
        // pointer calloc returned.
        shm->imp.allocation = memory;
        ++context->imp->shared_blocks;
    }
    vela_tee::call_log("AllocateSharedMemory size=%zu flags=0x%" PRIX32 " -> 0x%08" PRIX32,
                       shm ? shm->size : 0, shm ? shm->flags : 0, result);
    return result;
}

void release_shared_memory(TEEC_SharedMemory* shm) {
    if (shm == nullptr) {
        return;
    }
    vela_tee::call_log("ReleaseSharedMemory size=%zu", shm->size);
    if (shm->imp.context == nullptr) {
        warn("TEEC_ReleaseSharedMemory on a block that is not allocated or registered");
        return;
    }
    if (context_open(shm->imp.context)) {
        --shm->imp.context->imp->shared_blocks;
    }
    // Only memory allocated here is freed and its buffer and size reset. A registered block keeps
    // both, as the memory is still the caller's.
    if (shm->imp.allocation != nullptr) {
        std::free(shm->imp.allocation);
        shm->buffer = nullptr;
        shm->size = 0;
    }
    // With the context cleared, a second release ends at the warning above instead of freeing or
    // counting down twice.
    shm->imp = {};
}

TEEC_Result open_session_call(TEEC_Context* context, TEEC_Session* session,
                              const TEEC_UUID* destination, uint32_t method, const void* data,
                              TEEC_Operation* operation, uint32_t* return_origin) {
    char params[256];
    // Taken before the call, because the export can change the operation and the log has to show
    // what the program passed in.
    describe_params(operation, params, sizeof params);
    const TaResult result = open_session(context, session, destination, method, data, operation);
    set_origin(return_origin, result.origin);
    // The text form needs 36 characters and the NUL. A null destination is refused by open_session
    // but still logged, as "NULL".
    char uuid[48] = "NULL";
    if (destination != nullptr) {
        const uint8_t* n = destination->clockSeqAndNode;
        std::snprintf(uuid, sizeof uuid,
                      "%08" PRIx32 "-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                      destination->timeLow, destination->timeMid, destination->timeHiAndVersion,
                      n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7]);
    }
    // params begins with its own blank, which is why the format has none between data and params.
    // The final pair is the result and its origin, logged even if the caller passed no place for
    // the origin.
    vela_tee::call_log("OpenSession uuid=%s login=%" PRIu32 " data=%s%s origin=%s -> 0x%08" PRIX32
                       "/%" PRIu32,
                       uuid, method, presence(data), params, presence(return_origin), result.result,
                       result.origin);
    return result.result;
}

void close_session(TEEC_Session* session) {
    vela_tee::call_log("CloseSession");
    if (session == nullptr || session->imp == nullptr) {
        warn("TEEC_CloseSession on a session that is not open");
        return;
    }
    // The context may have been finalized first, and then there is no counter left to lower.
    if (context_open(session->imp->context)) {
        --session->imp->context->imp->sessions;
    }
    delete session->imp;
    session->imp = nullptr;
}

TEEC_Result invoke_command(TEEC_Session* session, uint32_t command, TEEC_Operation* operation,
                           uint32_t* return_origin) {
    char params[256];
    // As for opening a session, described before the application can change the values.
    describe_params(operation, params, sizeof params);
    const TaResult result = invoke(session, command, operation);
    set_origin(return_origin, result.origin);
    vela_tee::call_log("InvokeCommand cmd=0x%04" PRIX32 "%s origin=%s -> 0x%08" PRIX32 "/%" PRIu32,
                       command, params, presence(return_origin), result.result, result.origin);
    return result.result;
}

void request_cancellation(TEEC_Operation* operation) {
    vela_tee::call_log("RequestCancellation");
    // Sets only a flag, which start_operation reads when the operation is next used. Once started
    // is 1 the request is logged and otherwise ignored.
    if (operation != nullptr && operation->started == 0) {
        operation->imp.cancel_requested = 1;
    }
}

// Every entry runs its body here, so that no exception (no memory for a log
// line or a state file's text) leaves the library: a failing entry says so
// on standard error and answers TEEC_ERROR_OUT_OF_MEMORY or
// TEEC_ERROR_GENERIC with the API as the origin.
template <typename Body>
TEEC_Result guarded(const char* entry, uint32_t* return_origin, Body body) noexcept {
    TEEC_Result result = TEEC_ERROR_GENERIC;
    try {
        return body();
    } catch (const std::bad_alloc&) {
        result = TEEC_ERROR_OUT_OF_MEMORY;
    } catch (...) {
        result = TEEC_ERROR_GENERIC;
    }
    std::fprintf(stderr, "tee stand-in: %s failed inside the stand-in\n", entry);
    // The body may have thrown before it set the origin, so the caller's variable would otherwise
    // keep an old value.
    set_origin(return_origin, TEEC_ORIGIN_API);
    return result;
}

// These entries return nothing, so the message on standard error is the only sign of a failure.
template <typename Body>
void guarded_void(const char* entry, Body body) noexcept {
    try {
        body();
    } catch (...) {
        std::fprintf(stderr, "tee stand-in: %s failed inside the stand-in\n", entry);
    }
}

}  // namespace

// The entries: thin C functions over the bodies above.
extern "C" {

// This entry has no origin argument; the null makes guarded skip that step.
TEEC_Result TEEC_InitializeContext(const char* name, TEEC_Context* context) {
    return guarded("TEEC_InitializeContext", nullptr,
                   [&] { return initialize_context(name, context); });
}

void TEEC_FinalizeContext(TEEC_Context* context) {
    guarded_void("TEEC_FinalizeContext", [&] { finalize_context(context); });
}

TEEC_Result TEEC_RegisterSharedMemory(TEEC_Context* context, TEEC_SharedMemory* shm) {
    return guarded("TEEC_RegisterSharedMemory", nullptr,
                   [&] { return register_shared_memory(context, shm); });
}

TEEC_Result TEEC_AllocateSharedMemory(TEEC_Context* context, TEEC_SharedMemory* shm) {
    return guarded("TEEC_AllocateSharedMemory", nullptr,
                   [&] { return allocate_shared_memory(context, shm); });
}

void TEEC_ReleaseSharedMemory(TEEC_SharedMemory* shm) {
    guarded_void("TEEC_ReleaseSharedMemory", [&] { release_shared_memory(shm); });
}

// return_origin is handed over twice: the body fills it when it runs to its end, guarded when an
// exception cut it short.
TEEC_Result TEEC_OpenSession(TEEC_Context* context, TEEC_Session* session,
                             const TEEC_UUID* destination, uint32_t method, const void* data,
                             TEEC_Operation* operation, uint32_t* return_origin) {
    return guarded("TEEC_OpenSession", return_origin, [&] {
        return open_session_call(context, session, destination, method, data, operation,
                                 return_origin);
    });
}

void TEEC_CloseSession(TEEC_Session* session) {
    guarded_void("TEEC_CloseSession", [&] { close_session(session); });
}

TEEC_Result TEEC_InvokeCommand(TEEC_Session* session, uint32_t command, TEEC_Operation* operation,
                               uint32_t* return_origin) {
    return guarded("TEEC_InvokeCommand", return_origin,
                   [&] { return invoke_command(session, command, operation, return_origin); });
}

void TEEC_RequestCancellation(TEEC_Operation* operation) {
    guarded_void("TEEC_RequestCancellation", [&] { request_cancellation(operation); });
}

}  // extern "C"
