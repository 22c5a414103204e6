/*
 * Reads whole frames from a file or a stream and queues each as one buffer per slice. The calls go
 * open, start, then feed as often as the caller likes; feed tops up the queue and returns at once
 * when a stream has nothing ready. A partly read frame stays in frame_ and filled_ between calls,
 * so a slow stream resumes where it stopped. The count of queued frames decides both when to stop
 * repeating and when to rewind a file.
 */
#include "inject_source.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // Format 13 and below give one slice; format 15 gives 15 - 12 = 3, so a 6000000 byte buffer
    // makes slices of 2000000. The division drops a remainder, and frame_bytes() is then smaller
    // than the buffer.
    layout.slices = format > kSingleExposureFormats ? format - kSlicesBase : 1;
    layout.slice_bytes = buffer_size / layout.slices;
    return layout;
}

InjectSource::~InjectSource() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool InjectSource::open(const std::string& path, std::string& error) {
    path_ = path;
    // Without O_NONBLOCK, opening a FIFO waits for a writer, and SIGINT and
    // SIGTERM (SA_RESTART) would only start the wait again.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st {};
    // A descriptor that opened but failed fstat stays in fd_ for the destructor to close.
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
        error = path + ": cannot read: " + std::strerror(errno);
        return false;
    }
    if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
        stream_ = true;
        return true;
    }
    if (!S_ISREG(st.st_mode)) {
        error = path + ": not a regular file, a FIFO or a character device";
        return false;
    }
    return true;
}

std::string InjectSource::not_whole(uint64_t bytes) const {
    return path_ + ": " + std::to_string(bytes) + " bytes is not a whole number of frames of " +
           std::to_string(layout_.frame_bytes()) + " bytes (" + std::to_string(layout_.slices) +
           " slice(s) of " + std::to_string(layout_.slice_bytes) + ")";
}

bool InjectSource::start(InjectLayout layout, bool consumed, std::string& error) {
    layout_ = layout;
    consumed_ = consumed;
    if (!stream_) {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) {
            error = path_ + ": cannot read: " + std::strerror(errno);
            return false;
        }
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        // The zero test on slice_bytes must come first, as it keeps the modulo from dividing by
        // zero. Refusing an empty file leaves frames_in_file_ at 1 or more, which the modulo in
        // feed() relies on.
        if (layout.slice_bytes == 0 || size == 0 || size % layout.frame_bytes() != 0) {
            error = not_whole(size);
            return false;
        }
        frames_in_file_ = size / layout.frame_bytes();
    } else if (layout.slice_bytes == 0) {
        error = not_whole(0);
        return false;
    }
    // The size set here is also the target read_frame() fills up to, so start() has to succeed
    // before the first feed().
    frame_.resize(layout.frame_bytes());
    return true;
}

InjectSource::Read InjectSource::read_frame(std::string& error) {
    if (stream_) {
        // A FIFO that no writer has opened yet reads as its end; poll tells
        // them apart (it reports the end only after a writer has gone).
        pollfd ready{fd_, POLLIN, 0};
        // A zero timeout makes this a check, not a wait. Other events, a hang-up included, fall
        // through to read(), which tells data from the end.
        const int events = ::poll(&ready, 1, 0);
        if (events == 0 || (events < 0 && errno == EINTR)) {
            return Read::kLater;
        }
        if (events < 0) {
            error = path_ + ": cannot read: " + std::strerror(errno);
            return Read::kFailed;
        }
    }
    // A read may return less than a frame, so the loop goes on from filled_. With 1000 of 4000
    // bytes in, the next read asks for 3000 at offset 1000.
    while (filled_ < frame_.size()) {
        const ssize_t done = ::read(fd_, frame_.data() + filled_, frame_.size() - filled_);
        if (done > 0) {
            filled_ += static_cast<std::size_t>(done);
            stream_bytes_ += static_cast<uint64_t>(done);
        } else if (done == 0) {
            return Read::kEnd;
        } else if (errno == EAGAIN) {
            // filled_ is kept, and the next call continues the same frame.
            return Read::kLater;
        } else if (errno != EINTR) {
            error = path_ + ": cannot read: " + std::strerror(errno);
            return Read::kFailed;
        }
    }
    // Only the fill mark is reset; the bytes stay in frame_ for push_frame() until the next read
    // overwrites them.
    filled_ = 0;
    return Read::kFrame;
}

// The end of the data: a stream's end after whole frames stops the feed; a
// stream that ends inside a frame or before the first, or a regular file
// that got shorter, is an error.
bool InjectSource::at_end(std::string& error) {
    if (!stream_) {
        error = path_ + ": cannot read a whole frame";
        return false;
    }
    // A non-zero filled_ means a cut frame. No bytes at all is refused too, since nothing was ever
    // there to inject.
    if (filled_ != 0 || stream_bytes_ == 0) {
        error = not_whole(stream_bytes_);
        return false;
    }
    ended_ = true;
    return true;
}

bool InjectSource::push_frame(KalCommonBufferQueue* queue, std::string& error) {
    for (uint64_t i = 0; i < layout_.slices; ++i) {
        // Each slice gets its own heap block because frame_ is reused for the next frame while the
        // queue still holds this one.
        void* data = std::malloc(layout_.slice_bytes);
        if (data == nullptr) {
            error = "out of memory for an injected frame";
            return false;
        }
        std::memcpy(data, frame_.data() + i * layout_.slice_bytes, layout_.slice_bytes);
        KalCommonBuffer* buffer = nullptr;
        KalStatus status = KalCommonBuffer_create(&buffer);
        if (status != 0) {
            std::free(data);
            error = "cannot make a buffer: " + std::string(KalCommonError_text(status));
            return false;
        }
        buffer->data = data;
        buffer->length = layout_.slice_bytes;
        // From here the data goes with the buffer: the failure path below deletes the buffer and
        // does not free the data separately, unlike the one above.
        buffer->owned = 1;
        status = KalCommonBufferQueue_outputPush(queue, &buffer);
        if (status != 0) {
            KalCommonBuffer_delete(&buffer);
            error = "cannot queue an injected frame: " + std::string(KalCommonError_text(status));
            return false;
        }
    }
    // Counts frames, not slices, and only once every slice is in the queue.
    ++queued_;
    return true;
}

bool InjectSource::feed(KalCommonBufferQueue* queue, std::string& error) {
    auto more = [&] {
        if (!consumed_) {
            // The session puts the slices back: queue the first frames once.
            return queued_ < kRepeatedFrames && (stream_ || queued_ < frames_in_file_);
        }
        // The queue length is in buffers, hence the factor: with 3 slices, frames are added while
        // fewer than 6 buffers wait.
        return KalCommonBufferQueue_outputLength(queue) < kQueuedFrames * layout_.slices;
    };
    while (!ended_ && more()) {
        // Rewinds before the first frame and after each full pass: a 3-frame file seeks at counts
        // 0, 3 and 6. Testing stream_ first matters, as a stream's frames_in_file_ is 0 and would
        // divide by zero.
        if (consumed_ && !stream_ && queued_ % frames_in_file_ == 0 &&
            ::lseek(fd_, 0, SEEK_SET) != 0) {
            error = path_ + ": cannot read: " + std::strerror(errno);
            return false;
        }
        switch (read_frame(error)) {
            case Read::kFrame:
                if (!push_frame(queue, error)) {
                    return false;
                }
                break;
            case Read::kLater:
                // Nothing ready is a success; the caller simply feeds again later.
                return true;
            case Read::kEnd:
                return at_end(error);
            case Read::kFailed:
                return false;
        }
    }
    return true;
}

}  // namespace camhost
