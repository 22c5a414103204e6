// The simulator's own control calls, for tests (not part of the device
// library's interface).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Starts the VELA_ISP_FAIL call counts again.
void VelaIspSim_reset(void);

// Sets the scene's light for every device from the next frame on: colour
// temperature 2800 to 7500 K, intensity 0.01 to 100 (1 is the default level).
// Returns 0, or -1 with nothing changed when a value is out of range.
int VelaIspSim_setLight(float kelvin, float intensity);

#ifdef __cplusplus
}
#endif
