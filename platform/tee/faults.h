// Failures a test asks for through the environment, read at every call:
//   VELA_TEE_FAIL_INIT=<result>                  TEEC_InitializeContext
//   VELA_TEE_FAIL_OPEN=<result>[:<origin>]       TEEC_OpenSession (origin 3, the TEE)
//   VELA_TEE_FAIL_ALLOC=<result>                 TEEC_AllocateSharedMemory
//   VELA_TEE_FAIL_INVOKE=<cmd|*>:<result>[:<origin>][,...]
//                                                TEEC_InvokeCommand (origin 4, the application)
// Numbers are C literals (0x... hex). The failing call changes nothing.
#pragma once

#include <cstdint>
#include <optional>

namespace vela_tee {

struct Fault {
    uint32_t result;
    uint32_t origin;
};

std::optional<Fault> fault_init();
std::optional<Fault> fault_open();
std::optional<Fault> fault_alloc();
std::optional<Fault> fault_invoke(uint32_t command);

}  // namespace vela_tee
