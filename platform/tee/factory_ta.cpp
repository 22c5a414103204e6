/*
 * Answers session openings and commands by working on a chip state leased for the length of one
 * call. factory_ta_invoke picks a handler by command number, and the handler turns parameters into
 * a read or a burn. Reads leave the lease unsaved, while fuse writes and layout programming go
 * through burn, which saves it. The origin in the result tells the two kinds of failure apart: the
 * application judged the request, or the chip could not be reached or saved.
 */
#include "factory_ta.h"

#include <cstdio>
#include <cstring>
#include <span>

#include "chip_store.h"
#include "factory_status.h"
#include "otp_fuses.h"

namespace vela_tee {
namespace {

using T = TaParamType;

TaResult answer(TEEC_Result result) {
    return {result, TEEC_ORIGIN_TRUSTED_APP};
}

// The chip could not be reached: the TEE itself answers.
TaResult chip_unreachable(const ChipLease& lease) {
    std::fprintf(stderr, "tee stand-in: %s\n", lease.error().c_str());
    return {TEEC_ERROR_GENERIC, TEEC_ORIGIN_TEE};
}

// One output memory reference filled with `bytes`.
TaResult read_buffer(TaParams& params, std::span<const uint8_t> bytes) {
    if (!ta_types_are(params, T::MemrefOutput, T::None, T::None, T::None)) {
        return answer(TEEC_ERROR_BAD_PARAMETERS);
    }
    TaParam& out = params[0];
    // A short buffer gets the needed size back and no bytes: 5 bytes offered for an 8-byte id turn
    // size into 8.
    if (out.size < bytes.size()) {
        out.size = bytes.size();
        return answer(TEEC_ERROR_SHORT_BUFFER);
    }
    std::memcpy(out.buffer, bytes.data(), bytes.size());
    out.size = bytes.size();
    return answer(TEEC_SUCCESS);
}

// The lease is taken before read_buffer looks at the parameter types, so an unreachable chip is
// reported even when the types are wrong too.
TaResult read_chip(uint32_t command, TaParams& params) {
    ChipLease lease;
    if (!lease.ok()) {
        return chip_unreachable(lease);
    }
    ChipState& chip = lease.chip();
    switch (command) {
        case kCmdReadNdsId:
            return read_buffer(params, chip.nds_id);
        case kCmdReadJtagStatus:
            return read_buffer(params, std::span<const uint8_t>(&chip.jtag_status, 1));
        case kCmdReadPublicItems:
            return read_buffer(params, chip.items);
        case kCmdReadSocUid:
            return read_buffer(params, chip.soc_uid);
        // Stands for kCmdReadChipRev, the one remaining command that factory_ta_invoke sends here.
        default:
            return read_buffer(params, std::span<const uint8_t>(&chip.chip_rev, 1));
    }
}

TaResult otp_read(TaParams& params) {
    if (!ta_types_are(params, T::ValueInput, T::ValueOutput, T::ValueOutput, T::None)) {
        return answer(TEEC_ERROR_BAD_PARAMETERS);
    }
    ChipLease lease;
    if (!lease.ok()) {
        return chip_unreachable(lease);
    }
    // Start from the caller's words, because fuse_read may leave them alone: an unknown index
    // changes neither, a write-only field sets just the mask.
    uint32_t value = params[1].a;
    uint32_t mask = params[2].a;
    const uint32_t status = fuse_read(lease.chip(), params[0].a, value, mask);
    params[1].a = value;
    params[2].a = mask;
    return answer(status);
}

// Burnt bits are kept even when the command as a whole fails.
TaResult burn(uint32_t (*step)(ChipState&, const TaParams&), const TaParams& params) {
    ChipLease lease;
    if (!lease.ok()) {
        return chip_unreachable(lease);
    }
    const uint32_t status = step(lease.chip(), params);
    // A failed save replaces the status of the step, so even a successful burn is then reported as
    // TEEC_ERROR_GENERIC.
    if (!lease.save()) {
        return chip_unreachable(lease);
    }
    return answer(status);
}

TaResult otp_write(TaParams& params) {
    if (!ta_types_are(params, T::ValueInput, T::ValueInput, T::ValueInput, T::None)) {
        return answer(TEEC_ERROR_BAD_PARAMETERS);
    }
    return burn(
        [](ChipState& chip, const TaParams& p) { return fuse_write(chip, p[0].a, p[1].a, p[2].a); },
        params);
}

TaResult program_layout(TaParams& params) {
    if (!ta_types_are(params, T::MemrefInput, T::None, T::None, T::None)) {
        return answer(TEEC_ERROR_BAD_PARAMETERS);
    }
    // Checked ahead of burn, so a layout of the wrong size takes no lease and saves nothing.
    if (params[0].size != kLayoutSize) {
        return answer(kStatusFailure);
    }
    return burn(
        [](ChipState& chip, const TaParams& p) {
            return fuse_program_layout(chip, std::span<const uint8_t>(p[0].buffer, p[0].size));
        },
        params);
}

}  // namespace

// The login is judged before the parameters, so a wrong login that also brings parameters gets
// TEEC_ERROR_ACCESS_DENIED.
TaResult factory_ta_open(uint32_t login, const TaParams& params) {
    if (login != TEEC_LOGIN_USER) {
        return answer(TEEC_ERROR_ACCESS_DENIED);
    }
    if (!ta_types_are(params, T::None, T::None, T::None, T::None)) {
        return answer(TEEC_ERROR_BAD_PARAMETERS);
    }
    // Taken only to prove that the chip can be reached; it ends with this call, and later commands
    // take their own.
    ChipLease lease;
    if (!lease.ok()) {
        return chip_unreachable(lease);
    }
    return answer(TEEC_SUCCESS);
}

TaResult factory_ta_invoke(uint32_t command, TaParams& params) {
    switch (command) {
        case kCmdProgramLayout:
            return program_layout(params);
        case kCmdReadNdsId:
        case kCmdReadJtagStatus:
        case kCmdReadPublicItems:
        case kCmdReadSocUid:
        case kCmdReadChipRev:
            return read_chip(command, params);
        case kCmdOtpRead:
            return otp_read(params);
        case kCmdOtpWrite:
            return otp_write(params);
        default:
            return answer(TEEC_ERROR_NOT_SUPPORTED);
    }
}

}  // namespace vela_tee
