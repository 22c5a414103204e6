/*
 * Reads or writes one OTP word by sending one command to the trusted application, each call on a
 * session of its own. Both functions check the index, set up the session, pack index, value and
 * mask into three value parameters, invoke, and turn the TEEC result into 0 or 1. Nothing is kept
 * between calls; the session handle comes from tz_session() once Factory_TZInitialize has
 * succeeded.
 */
#include "otp_words.h"

#include <cstdio>

#include "tz_session.h"

namespace chipquery {
namespace {

constexpr uint32_t kCmdOtpRead = 0xE00C;
constexpr uint32_t kCmdOtpWrite = 0xE00D;

}  // namespace

int _otp_read(uint32_t index, uint32_t* value, uint32_t* mask) {
    if (value == nullptr || mask == nullptr) {
        std::printf("%s: invalid output pointer(s)\n", "_otp_read");
        return 1;
    }
    // Index 205 still passes. A hole in the table such as 50 passes too, and the application
    // answers it with an error.
    if (index > kOtpIndexMax) {
        std::printf("%s: invalid otp index %u\n", "_otp_read", index);
        return 1;
    }
    *value = 0;
    *mask = 0;
    // Declared before the set-up call so that its destructor runs on every return below, a failed
    // set-up included.
    SessionScope scope;
    if (Factory_TZInitialize() != 0) {
        std::printf("TZ initialize failed\n");
        return 1;
    }
    TEEC_Operation op{};
    op.started = 1;
    // Each type takes four bits, lowest parameter first: input 1, output 2, output 2 gives 0x0221.
    op.paramTypes =
        TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_VALUE_OUTPUT, TEEC_VALUE_OUTPUT, TEEC_NONE);
    op.params[0].value.a = index;
    uint32_t origin = 0;
    const TEEC_Result result = TEEC_InvokeCommand(tz_session(), kCmdOtpRead, &op, &origin);
    *value = op.params[1].value.a;
    *mask = op.params[2].value.a;
    int status = 0;
    if (result != TEEC_SUCCESS) {
        std::printf("%s:%d: Invoke failed, res=0x%08x origin=%u\n", "_otp_read", 746, result,
                    origin);
        status = 1;
    }
    // Printed after a failed invoke as well, with whatever the application left in the outputs.
    std::printf("%s: idx=%d, val=0x%08X, mask=0x%08X\n", "_otp_read", static_cast<int>(index),
                *value, *mask);
    return status;
}

int _otp_write(uint32_t index, uint32_t data, uint32_t mask) {
    // The request is printed before the index test, so a refused write shows it too. The cast
    // makes 0xFFFFFFFF appear as -1 here, while the refusal below prints it unsigned.
    std::printf("%s: idx=%d, val=0x%08X, mask=0x%08X\n", "_otp_write", static_cast<int>(index),
                data, mask);
    if (index > kOtpIndexMax) {
        std::printf("%s: invalid otp index %u\n", "_otp_write", index);
        return 1;
    }
    SessionScope scope;
    if (Factory_TZInitialize() != 0) {
        std::printf("TZ initialize failed\n");
        return 1;
    }
    TEEC_Operation op{};
    op.started = 1;
    op.paramTypes =
        TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_VALUE_INPUT, TEEC_VALUE_INPUT, TEEC_NONE);
    op.params[0].value.a = index;
    op.params[1].value.a = data;
    op.params[2].value.a = mask;
    uint32_t origin = 0;
    const TEEC_Result result = TEEC_InvokeCommand(tz_session(), kCmdOtpWrite, &op, &origin);
    if (result != TEEC_SUCCESS) {
        std::printf("%s: Invoke failed (idx=%d, val=0x%08X, mask=0x%08X), res=0x%08X origin=%u\n",
                    "_otp_write", static_cast<int>(index), data, mask, result, origin);
        return 1;
    }
    return 0;
}

}  // namespace chipquery
