/*
 * Keeps one TEE context and one session in process-wide state, whose open flag makes both opening
 * and closing repeatable. The two accessors hand out pointers into that state without opening
 * anything, so Factory_TZInitialize has to succeed first.
 */
#include "tz_session.h"

#include <cstdio>

namespace chipquery {
namespace {

// 1316a183-894d-43fe-9893-bb946ae10420
constexpr TEEC_UUID kFactoryTaUuid = {
    0x1316a183, 0x894d, 0x43fe, {0x98, 0x93, 0xbb, 0x94, 0x6a, 0xe1, 0x04, 0x20}};

struct TzState {
    bool open = false;
    TEEC_Context context{};
    TEEC_Session session{};
};
TzState g_tz;

}  // namespace

int Factory_TZInitialize() {
    if (g_tz.open) {
        return 0;
    }
    g_tz.open = true;
    TEEC_Result result = TEEC_InitializeContext(nullptr, &g_tz.context);
    if (result != TEEC_SUCCESS) {
        std::printf("%s:%d: ret=0x%08x\n", "Factory_TZInitialize", 333, result);
        g_tz.open = false;
        return 1;
    }
    result = TEEC_OpenSession(&g_tz.context, &g_tz.session, &kFactoryTaUuid, TEEC_LOGIN_USER,
                              nullptr, nullptr, nullptr);
    if (result != TEEC_SUCCESS) {
        std::printf("%s:%d: ret=0x%08x\n", "Factory_TZInitialize", 367, result);
        // The context is already initialized here, so it is finalized before failing; otherwise
        // the next attempt would initialize over a live one.
        TEEC_FinalizeContext(&g_tz.context);
        g_tz.open = false;
        return 1;
    }
    return 0;
}

void Factory_TZClose() {
    if (!g_tz.open) {
        return;
    }
    g_tz.open = false;
    // The session was opened within the context, so it goes first.
    TEEC_CloseSession(&g_tz.session);
    TEEC_FinalizeContext(&g_tz.context);
}

TEEC_Context* tz_context() {
    return &g_tz.context;
}

TEEC_Session* tz_session() {
    return &g_tz.session;
}

}  // namespace chipquery
