// The call log: with VELA_ISP_LOG naming a file, every call of the device
// library appends one line to it, for example
//   OrxCamDeviceSetOutFormat(dev1, 0, 36:80070000380400000000000008) = 0
// Arguments in order: a handle as "dev<N>", numbers in decimal, texts quoted,
// a structure passed in as "<size>:<hex bytes>" with trailing zero bytes left
// out, a pointer the call writes through as "out", a null pointer as "null".
// A failure injected through VELA_ISP_FAIL ends in " injected".
#pragma once

#include <string>

namespace isp_sim::call_log {

// Whether VELA_ISP_LOG names a file.
bool enabled();

// Appends line and a newline to the file, whole, even from several threads.
void write(const std::string& line);

}  // namespace isp_sim::call_log
