// A shared memory block of the session's context, released when it goes.
#pragma once

#include <tee_client_api.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace chipquery {

// Owns at most one registered block. Copying is deleted because two owners would release the same
// block twice. The context must still be open when the block is released, so the buffer has to go
// before the session is torn down.
class SharedBuffer {
  public:
    SharedBuffer() = default;
    ~SharedBuffer() { release(); }
    SharedBuffer(const SharedBuffer&) = delete;
    SharedBuffer& operator=(const SharedBuffer&) = delete;

    TEEC_Result allocate(TEEC_Context* context, std::size_t size, uint32_t flags) {
        shm_.size = size;
        shm_.flags = flags;
        const TEEC_Result result = TEEC_AllocateSharedMemory(context, &shm_);
        // Only a successful allocation arms release(), so a failed one leaves the destructor
        // nothing to do.
        allocated_ = result == TEEC_SUCCESS;
        return result;
    }
    void release() {
        if (allocated_) {
            TEEC_ReleaseSharedMemory(&shm_);
            allocated_ = false;
        }
    }

    TEEC_SharedMemory* get() { return &shm_; }
    // The size is the caller's and must not exceed the one allocated.
    std::span<const uint8_t> bytes(std::size_t size) const {
        return {static_cast<const uint8_t*>(shm_.buffer), size};
    }

  private:
    TEEC_SharedMemory shm_{};
    bool allocated_ = false;
};

}  // namespace chipquery
