// The five reads of chip information, one buffer-returning command each.
// Every one returns 0 for success and 1 for failure.
#pragma once

namespace chipquery {

int _read_jtag_status();
int _read_cas4_pubOtp();
int _read_public_otp_items();
int _read_SOC_UID();
int _read_chip_rev();

}  // namespace chipquery
