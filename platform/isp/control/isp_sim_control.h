// The simulator's own control call, for tests (not part of the device
// library's interface): starts the VELA_ISP_FAIL call counts again.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void VelaIspSim_reset(void);

#ifdef __cplusplus
}
#endif
