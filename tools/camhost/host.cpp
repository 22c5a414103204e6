/*
 * Wraps the library's C handles in objects whose destructors release them. Library statuses go
 * back as given, 0 for success; only a failed database open is turned into text. A Driver goes
 * through open, init and finish in that order, and calling finish early reports the status that
 * its destructor would drop.
 */
#include "host.h"

namespace camhost {

bool Database::open(const std::string& path, std::string& error) {
    const KalStatus status = KalDatabase_open(path.c_str(), &handle_);
    if (status != 0) {
        // The handle is asked for its message even after a failed open; a null or empty one falls
        // back to the path and status.
        const char* message = KalDatabase_message(handle_);
        error = message != nullptr && *message != '\0'
                    ? std::string(message)
                    : path + ": cannot load: " + status_text(status);
        return false;
    }
    return true;
}

Queues::~Queues() {
    for (KalCommonBufferQueue** queue : {&inject, &injectMeta, &raw, &statistics, &stream}) {
        KalCommonBufferQueue_close(queue);
    }
}

KalStatus Queues::open() {
    const KalCommonBufferQueueAttributes bounded{kQueueCapacity, 0};
    // The two inject queues get no attributes, while the three the library fills are bounded. The
    // first failure skips the remaining opens, leaving their pointers null.
    KalStatus status = KalCommonBufferQueue_open(nullptr, &inject);
    if (status == 0) {
        status = KalCommonBufferQueue_open(nullptr, &injectMeta);
    }
    if (status == 0) {
        status = KalCommonBufferQueue_open(&bounded, &raw);
    }
    if (status == 0) {
        status = KalCommonBufferQueue_open(&bounded, &statistics);
    }
    if (status == 0) {
        status = KalCommonBufferQueue_open(&bounded, &stream);
    }
    return status;
}

KalStatus Driver::open(const KalDriverParams& params) {
    return KalDriver_open(&params, &driver_);
}

KalStatus Driver::init() {
    initialised_ = true;  // a failed init still leaves something for deinit
    return KalDriver_init(driver_);
}

KalStatus Driver::finish() {
    KalStatus first = 0;
    if (driver_ != nullptr && initialised_) {
        // Cleared before the call, so deinit runs once per init. A failed deinit still goes on to
        // the close, but its status wins.
        initialised_ = false;
        first = KalDriver_deinit(driver_);
    }
    if (driver_ != nullptr) {
        const KalStatus status = KalDriver_close(&driver_);
        if (first == 0) {
            first = status;
        }
        driver_ = nullptr;  // a refused close is not retried at exit
    }
    return first;
}

void give_back(KalCommonBufferQueue* queue, KalCommonBuffer*& buffer) {
    if (KalCommonBufferQueue_inputPush(queue, &buffer) != 0) {
        KalCommonBuffer_delete(&buffer);
    }
}

std::string status_text(KalStatus status) {
    return std::to_string(status) + " (" + KalCommonError_text(status) + ")";
}

}  // namespace camhost
