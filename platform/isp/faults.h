// Failures a test asks for: VELA_ISP_FAIL holds comma-separated rules
//   <function>[@<n>]=<status>
// <function> is an exported name (OrxCamDeviceSetOutFormat) or "*" for any;
// <n> fails only the n-th call of that function (from 1), "*" or no "@"
// fails every call; <status> is a decimal or 0x hex number, negative allowed.
// Calls are counted per function from the first call after the variable
// took its current value (a new value starts the count again), or after
// VelaIspSim_reset(). An injected failure does nothing else: the device is
// left as it was.
#pragma once

#include <cstdint>
#include <optional>

namespace isp_sim::faults {

// Counts one call of function and returns the status to fail it with.
std::optional<int32_t> on_call(const char* function);

// Starts every count again.
void reset();

}  // namespace isp_sim::faults
