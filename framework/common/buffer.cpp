// Buffers: a zero-filled record from the C heap. With bit 0 of owned set the
// data goes with the buffer. A buffer that sits in a queue (its link is set)
// belongs to the queue and cannot be deleted.
#include <kal_common.h>

#include <cstdlib>

extern "C" {

KalStatus KalCommonBuffer_create(KalCommonBuffer** buffer) {
    if (buffer == nullptr) {
        return KAL_STATUS_INVALID_ARGUMENT;
    }
    auto* created = static_cast<KalCommonBuffer*>(std::calloc(1, sizeof(KalCommonBuffer)));
    if (created == nullptr) {
        return KAL_STATUS_NO_MEMORY;
    }
    *buffer = created;
    return KAL_STATUS_OK;
}

KalStatus KalCommonBuffer_delete(KalCommonBuffer** buffer) {
    if (buffer == nullptr) {
        return KAL_STATUS_INVALID_ARGUMENT;
    }
    KalCommonBuffer* doomed = *buffer;
    if (doomed == nullptr) {
        return KAL_STATUS_OK;
    }
    if (doomed->link != nullptr) {
        return KAL_STATUS_INVALID_ARGUMENT;
    }
    if ((doomed->owned & 1U) != 0) {
        std::free(doomed->data);
    }
    std::free(doomed);
    *buffer = nullptr;
    return KAL_STATUS_OK;
}

}  // extern "C"
