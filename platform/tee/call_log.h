// With VELA_TEE_LOG naming a file, every client API call appends one line to
// it ("OpenSession uuid=... login=1 ... -> 0x00000000/3"), so that a test can
// see what a program passed and in what order.
#pragma once

namespace vela_tee {

void call_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vela_tee
