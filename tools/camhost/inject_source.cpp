#include "inject_source.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace camhost {
namespace {

constexpr uint16_t kSingleExposureFormats = 13;
constexpr uint16_t kSlicesBase = 12;
constexpr uint64_t kQueuedFrames = 2;  // kept ahead of the inject session

}  // namespace

InjectLayout inject_layout(uint16_t format, uint64_t buffer_size) {
    InjectLayout layout;
    layout.slices = format > kSingleExposureFormats ? format - kSlicesBase : 1;
    layout.slice_bytes = buffer_size / layout.slices;
    return layout;
}

bool InjectSource::open(const std::string& path, InjectLayout layout, bool consumed,
                        std::string& error) {
    path_ = path;
    layout_ = layout;
    consumed_ = consumed;
    file_.reset(std::fopen(path.c_str(), "rbe"));
    if (!file_) {
        error = path + ": cannot read: " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fileno(file_.get()), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = path + ": not a regular file";
        return false;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (layout.slice_bytes == 0 || size == 0 || size % layout.frame_bytes() != 0) {
        error = path + ": " + std::to_string(size) + " bytes is not a whole number of frames of " +
                std::to_string(layout.frame_bytes()) + " bytes (" + std::to_string(layout.slices) +
                " slice(s) of " + std::to_string(layout.slice_bytes) + ")";
        return false;
    }
    frames_in_file_ = size / layout.frame_bytes();
    return true;
}

bool InjectSource::push_frame(KalCommonBufferQueue* queue, std::string& error) {
    for (uint64_t i = 0; i < layout_.slices; ++i) {
        void* data = std::malloc(layout_.slice_bytes);
        if (data == nullptr) {
            error = "out of memory for an injected frame";
            return false;
        }
        if (std::fread(data, 1, layout_.slice_bytes, file_.get()) != layout_.slice_bytes) {
            std::free(data);
            error = path_ + ": cannot read a whole frame";
            return false;
        }
        KalCommonBuffer* buffer = nullptr;
        KalStatus status = KalCommonBuffer_create(&buffer);
        if (status != 0) {
            std::free(data);
            error = "cannot make a buffer: " + std::string(KalCommonError_text(status));
            return false;
        }
        buffer->data = data;
        buffer->length = layout_.slice_bytes;
        buffer->owned = 1;
        status = KalCommonBufferQueue_outputPush(queue, &buffer);
        if (status != 0) {
            KalCommonBuffer_delete(&buffer);
            error = "cannot queue an injected frame: " + std::string(KalCommonError_text(status));
            return false;
        }
    }
    ++queued_;
    return true;
}

bool InjectSource::feed(KalCommonBufferQueue* queue, std::string& error) {
    if (!consumed_) {
        // The session puts the slices back: queue the first frames once.
        while (queued_ < frames_in_file_ && queued_ < kRepeatedFrames) {
            if (!push_frame(queue, error)) {
                return false;
            }
        }
        return true;
    }
    while (KalCommonBufferQueue_outputLength(queue) < kQueuedFrames * layout_.slices) {
        if (queued_ % frames_in_file_ == 0 && std::fseek(file_.get(), 0, SEEK_SET) != 0) {
            error = path_ + ": cannot read: " + std::strerror(errno);
            return false;
        }
        if (!push_frame(queue, error)) {
            return false;
        }
    }
    return true;
}

}  // namespace camhost
