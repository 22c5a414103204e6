// The two factory flows: the EVT flow programs a bare OTP layout; the full
// flow provisions a board from an OTP pack and marks it done.
#pragma once

#include <cstdint>

namespace provtool {

// Codes of the full flow's steps; 0 is success.
enum FlowCode : int32_t {
    kFlowOk = 0,
    kFlowProgramOtp = 8,
    kFlowOpenPack = 4,
    kFlowNoMemory = 5,
    kFlowReadPack = 6,
    kFlowAlreadyDone = 7,
    kFlowIntegrity = 9,
    kFlowWriteKeys = 11,
    kFlowBootKeys = 12,
    kFlowCheckKeys = 13,
    kFlowOtpLayout = 14,
    kFlowProductionImage = 15,
    kFlowPreboot = 16,
    kFlowKeyAreas = 17,
    kFlowMarkerLookup = 18,
    kFlowMarkerWrite = 19,
};

// Programs the OTP layout file at path; 0 or 1.
int32_t evt_factory_flow(const char* path);

// Runs the steps of the full flow on the pack at path; 0 or the failing
// step's code after its line.
int32_t full_factory_flow(const char* path);

}  // namespace provtool
