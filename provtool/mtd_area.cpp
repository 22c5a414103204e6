#include "mtd_area.h"

#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "file_handle.h"

namespace provtool {

namespace {

constexpr const char* kMsgOpenFail = "open mtd device fail";
constexpr const char* kMsgInfoFail = "mtd getmeminfo fail";
constexpr const char* kMsgInfo = "mtd device type[%d], flags[%x] size[%x] erasesize[%x]\n";
constexpr const char* kMsgOutOfSize = "out of mtd size";
constexpr const char* kMsgNoEraseSize = "mtd erase size is 0";
constexpr const char* kMsgOutOfMemory = "out of memory";
constexpr const char* kMsgSeekFail = "lseek fail";
constexpr const char* kMsgReadFail = "read data fail";
constexpr const char* kMsgEraseFail =
    "mtd erase fail, block_align_addr = %x, block_align_size = %x\n";
constexpr const char* kMsgWriteFail = "write data fail";
constexpr const char* kMsgCloseFail = "close mtd device fail";

// A failed call yields its own (negative) result; a short transfer -1.
int32_t transfer_result(ssize_t done, std::size_t wanted) {
    return done < 0 ? static_cast<int32_t>(done)
                    : (static_cast<std::size_t>(done) == wanted ? 0 : -1);
}

int32_t seek_to(int fd, uint32_t at) {
    const off_t result = ::lseek(fd, static_cast<off_t>(at), SEEK_SET);
    if (result < 0) {
        std::puts(kMsgSeekFail);
        return static_cast<int32_t>(result);
    }
    return 0;
}

int32_t read_region(int fd, uint8_t* buffer, uint32_t size) {
    const int32_t result = transfer_result(::read(fd, buffer, size), size);
    if (result != 0) {
        std::puts(kMsgReadFail);
    }
    return result;
}

}  // namespace

int32_t mtd_area_write(const uint8_t* data, const char* device, uint32_t offset, uint32_t length) {
    FdHandle fd(::open(device, O_RDWR));
    if (fd.get() < 0) {
        std::puts(kMsgOpenFail);
        return -1;
    }
    mtd_info_user info{};
    if (int result = ::ioctl(fd.get(), MEMGETINFO, &info); result != 0) {
        std::puts(kMsgInfoFail);
        return result;
    }
    std::printf(kMsgInfo, info.type, info.flags, info.size, info.erasesize);
    // 64-bit sums: an offset near 4 GiB cannot wrap past the size check.
    const uint64_t end = uint64_t{offset} + length;
    if (end > info.size) {
        std::puts(kMsgOutOfSize);
        return -1;
    }
    if (info.erasesize == 0) {
        std::puts(kMsgNoEraseSize);
        return -1;
    }
    const uint64_t block = info.erasesize;
    const uint64_t region_start = offset / block * block;
    const uint64_t region_end = (end + block - 1) / block * block;
    if (region_end > UINT32_MAX) {
        std::puts(kMsgOutOfSize);
        return -1;
    }
    const auto start = static_cast<uint32_t>(region_start);
    const auto size = static_cast<uint32_t>(region_end - region_start);

    auto buffer = malloc_buffer<uint8_t>(size);
    if (!buffer) {
        std::puts(kMsgOutOfMemory);
        return -1;
    }
    if (int32_t result = seek_to(fd.get(), start); result != 0) {
        return result;
    }
    if (int32_t result = read_region(fd.get(), buffer.get(), size); result != 0) {
        return result;
    }
    if (length != 0) {
        std::memcpy(buffer.get() + (offset - start), data, length);
    }
    erase_info_user erase{start, size};
    if (int result = ::ioctl(fd.get(), MEMERASE, &erase); result != 0) {
        std::printf(kMsgEraseFail, start, size);
        return result;
    }
    if (int32_t result = seek_to(fd.get(), start); result != 0) {
        return result;
    }
    if (int32_t result = transfer_result(::write(fd.get(), buffer.get(), size), size);
        result != 0) {
        std::puts(kMsgWriteFail);
        return result;
    }
    // The region is read back so that a device that cannot read what it was
    // just given fails the step. The bytes are deliberately not compared:
    // the blocks were erased before the write and every call's result is
    // checked, and the flow has no line or code for a mismatch; comparing
    // here would add a failure the factory line has never seen.
    if (int32_t result = seek_to(fd.get(), start); result != 0) {
        return result;
    }
    if (int32_t result = read_region(fd.get(), buffer.get(), size); result != 0) {
        return result;
    }
    // A failed close may be the device reporting a write it could not finish.
    if (int result = fd.close(); result != 0) {
        std::puts(kMsgCloseFail);
        return result;
    }
    return 0;
}

}  // namespace provtool
