// Where the simulated chip lives. With VELA_TEE_STATE naming a file, every
// command loads the chip from that file under an exclusive lock and writes it
// back when it changed, so that several runs (and several processes) see one
// chip. Without it the chip lives in this process's memory.
#pragma once

#include <string>

#include "chip_state.h"

namespace vela_tee {

inline constexpr const char* kStateEnv = "VELA_TEE_STATE";

// Exclusive use of the chip for the lifetime of the object.
class ChipLease {
  public:
    ChipLease();
    ~ChipLease();
    ChipLease(const ChipLease&) = delete;
    ChipLease& operator=(const ChipLease&) = delete;

    // False when the state file could not be opened, locked or parsed;
    // error() then says why.
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }

    ChipState& chip() { return chip_; }

    // Writes the chip back. False (with error()) if the file could not be written.
    bool save();

  private:
    int fd_ = -1;
    bool ok_ = false;
    std::string error_;
    ChipState chip_;
};

}  // namespace vela_tee
