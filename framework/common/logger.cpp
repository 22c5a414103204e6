// The message logger. It owns every message block handed to it: the block is
// delivered (to the callback, to the file, or kept for messageGet) and then
// released with free, on every path, failures included.
#include <kal_common.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

#include "c_edge.h"

namespace {

// Blocks arrive as plain char pointers from C callers, so they go back through free; the default
// deleter of unique_ptr would use delete, which does not match malloc.
struct FreeBlock {
    void operator()(char* block) const { std::free(block); }
};
using Message = std::unique_ptr<char, FreeBlock>;

constexpr uint64_t kDefaultCapacity = 64;

}  // namespace

// The mutex is mutable so that KalCommonLogger_dropped can lock it through a const pointer. The
// deque holds the oldest message at the front and fills only when there is neither a callback nor
// a file.
struct KalCommonLogger {
    mutable std::mutex mutex;
    KalCommonLoggerCallback callback = nullptr;
    void* user = nullptr;
    FILE* file = nullptr;
    uint64_t capacity = kDefaultCapacity;
    std::deque<Message> kept;
    uint64_t dropped = 0;
};

namespace {

// The message is taken by value, so each return frees it unless it was moved into kept. The
// callback wins over the file, and the file over keeping. The callback runs with the mutex held:
// calls to it come one at a time, and it must not call back into the same logger.
KalStatus deliver(KalCommonLogger& logger, Message message) {
    const std::lock_guard lock(logger.mutex);
    if (logger.callback != nullptr) {
        logger.callback(logger.user, message.get());
        return KAL_STATUS_OK;
    }
    if (logger.file != nullptr) {
        const std::size_t length = std::strlen(message.get());
        const bool has_line_end = length > 0 && message.get()[length - 1] == '\n';
        // The chain stops at the first failure. "abc" gets a line end added, "abc\n" does not, and
        // an empty message becomes an empty line.
        if (std::fputs(message.get(), logger.file) == EOF ||
            (!has_line_end && std::fputc('\n', logger.file) == EOF) ||
            std::fflush(logger.file) != 0) {
            return KAL_STATUS_IO;
        }
        return KAL_STATUS_OK;
    }
    // With a capacity of 64, the 65th message pushes out the oldest and dropped becomes 1. Open
    // never stores a capacity of 0, so the deque is not empty here.
    if (logger.kept.size() >= logger.capacity) {
        logger.kept.pop_front();
        ++logger.dropped;
    }
    logger.kept.push_back(std::move(message));
    return KAL_STATUS_OK;
}

}  // namespace

extern "C" {

KalStatus KalCommonLogger_open(const KalCommonLoggerAttributes* attributes,
                               KalCommonLogger** logger) {
    if (logger == nullptr) {
        return KAL_STATUS_INVALID_ARGUMENT;
    }
    auto* created = new (std::nothrow) KalCommonLogger;
    if (created == nullptr) {
        return KAL_STATUS_NO_MEMORY;
    }
    if (attributes != nullptr) {
        created->callback = attributes->callback;
        created->user = attributes->user;
        created->file = attributes->file;
        if (attributes->capacity != 0) {
            created->capacity = attributes->capacity;
        }
    }
    *logger = created;
    return KAL_STATUS_OK;
}

KalStatus KalCommonLogger_close(KalCommonLogger** logger) {
    if (logger == nullptr) {
        return KAL_STATUS_INVALID_ARGUMENT;
    }
    // Deleting frees the messages still kept but leaves the FILE open for its owner. No lock is
    // taken, so no other call may still be using the logger.
    delete *logger;
    *logger = nullptr;
    return KAL_STATUS_OK;
}

KalStatus KalCommonLogger_messageSet(KalCommonLogger* logger, char** message) {
    if (message == nullptr) {
        return KAL_STATUS_INVALID_ARGUMENT;
    }
    Message owned(*message);  // ours from here on, whatever happens
    *message = nullptr;
    if (logger == nullptr || owned == nullptr) {
        return KAL_STATUS_INVALID_ARGUMENT;
    }
    return kal_common::guarded([&] { return deliver(*logger, std::move(owned)); });
}

KalStatus KalCommonLogger_messageGet(KalCommonLogger* logger, char** message) {
    if (logger == nullptr || message == nullptr) {
        return KAL_STATUS_INVALID_ARGUMENT;
    }
    return kal_common::guarded([&] {
        const std::lock_guard lock(logger->mutex);
        if (logger->kept.empty()) {
            return KAL_STATUS_NOT_FOUND;
        }
        *message = logger->kept.front().release();
        // The block was released first, so popping destroys an empty pointer and the caller now
        // has to free the message.
        logger->kept.pop_front();
        return KAL_STATUS_OK;
    });
}

uint64_t KalCommonLogger_dropped(const KalCommonLogger* logger) {
    if (logger == nullptr) {
        return 0;
    }
    try {
        const std::lock_guard lock(logger->mutex);
        return logger->dropped;
    } catch (...) {
        return 0;
    }
}

}  // extern "C"
