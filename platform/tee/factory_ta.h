// The factory trusted application, simulated in the client's process: chip
// and OTP information, single OTP words and OTP layout programming.
#pragma once

#include "ta_param.h"

namespace vela_tee {

// 1316a183-894d-43fe-9893-bb946ae10420
inline constexpr TEEC_UUID kFactoryTaUuid = {
    0x1316a183, 0x894d, 0x43fe, {0x98, 0x93, 0xbb, 0x94, 0x6a, 0xe1, 0x04, 0x20}};

inline constexpr uint32_t kCmdProgramLayout = 0xE001;
inline constexpr uint32_t kCmdReadNdsId = 0xE006;
inline constexpr uint32_t kCmdReadJtagStatus = 0xE007;
inline constexpr uint32_t kCmdReadPublicItems = 0xE008;
inline constexpr uint32_t kCmdReadSocUid = 0xE009;
inline constexpr uint32_t kCmdReadChipRev = 0xE00A;
inline constexpr uint32_t kCmdOtpRead = 0xE00C;
inline constexpr uint32_t kCmdOtpWrite = 0xE00D;

// A session opening: only user logins without parameters are let in, and
// only when the chip can be reached.
TaResult factory_ta_open(uint32_t login, const TaParams& params);

// One command on an open session.
TaResult factory_ta_invoke(uint32_t command, TaParams& params);

}  // namespace vela_tee
