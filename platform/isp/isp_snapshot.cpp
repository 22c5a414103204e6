// isp_snapshot: brings the simulated ISP up the way camflow does (sensor
// "VSIM2M" mode 0, main path 1920x1080 NV12, raw path 3), streams a few
// frames and writes the last main picture's luma as a PGM image. Prints what
// it saw: frame indexes, the raw frame's metadata and the white balance.
//   isp_snapshot OUT.pgm [FRAMES]
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "orx_cam_device.h"

namespace {

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr int kDequeueTries = 30;  // of the device's dequeue wait each

// A dequeue that runs out of time only means no frame yet (the first one
// takes longest: the sensor sets up its scene), so it is tried again.
int32_t dequeue(OrxCamDeviceHandle h, uint32_t path, OrxCamBuffer** buffer) {
    // Starting from the timeout status makes the loop run at least once. Success or any other
    // error ends it at once, and after 30 timeouts the timeout itself is returned for check() to
    // report.
    int32_t status = ORX_CAM_ERR_TIMEOUT;
    for (int i = 0; i < kDequeueTries && status == ORX_CAM_ERR_TIMEOUT; ++i) {
        status = OrxCamDeviceDeQueBuffer(h, path, buffer);
    }
    return status;
}

constexpr const char* kUsage = "usage: isp_snapshot OUT.pgm [FRAMES]\n";
constexpr const char* kFailed = "isp_snapshot: %s failed: %d\n";

// Held by main's unique_ptr, this destroys the device on every return after its creation, so the
// early returns need no clean-up of their own.
struct DeviceCloser {
    void operator()(OrxCamDeviceObject* h) const { OrxCamDeviceDestroy(h); }
};
using DevicePtr = std::unique_ptr<OrxCamDeviceObject, DeviceCloser>;

// The result of fclose is dropped here, which is why main calls fflush first, while a write error
// can still be reported.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

bool check(int32_t status, const char* what) {
    if (status != 0) {
        std::fprintf(stderr, kFailed, what, status);
        return false;
    }
    return true;
}

// Prepares one output path for streaming. The order matters: the buffer size is asked for after
// the format is set, and the pool is created with that size. The first failing call ends the
// chain, so no later step runs on a half prepared path.
bool setup_path(OrxCamDeviceHandle h, uint32_t path, uint32_t code, uint32_t bits) {
    const OrxCamBufChain chain{0, 4, {1, 10, 1, 30000}};
    OrxCamOutFormat format{};
    format.width = kWidth;
    format.height = kHeight;
    format.format = code;
    format.bitsPerSample = bits;
    uint32_t size = 0;
    if (!check(OrxCamDeviceInitBufChain(h, path, &chain), "InitBufChain") ||
        !check(OrxCamDeviceSetOutFormat(h, path, &format), "SetOutFormat") ||
        !check(OrxCamDeviceGetBufferSize(h, path, &size), "GetBufferSize")) {
        return false;
    }
    const OrxCamBufPool pool{0, 4, size, 0, nullptr, 1, 0, nullptr};
    return check(OrxCamDeviceCreateBufPool(h, path, &pool), "CreateBufPool") &&
           check(OrxCamDeviceSetupBufMgmt(h, path), "SetupBufMgmt");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    char* end = nullptr;
    // Without the argument, end stays null, so the test below reads it only when argc is 3. "12x"
    // leaves end at the x and is refused; an empty argument parses as 0 and fails the lower bound.
    const long frames = argc == 3 ? std::strtol(argv[2], &end, 10) : 10;
    if (argc == 3 && (*end != '\0' || frames < 1 || frames > 1000)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    OrxCamDeviceCreation c{};
    c.sourceKind = ORX_CAM_SOURCE_SENSOR;
    std::strcpy(c.sensorName, "VSIM2M");
    c.instance = 1;
    OrxCamDeviceHandle raw_handle = nullptr;
    if (!check(OrxCamDeviceCreate(&c, &raw_handle), "Create")) {
        return 1;
    }
    const DevicePtr device(raw_handle);
    OrxCamDeviceHandle h = device.get();
    const OrxCamSensorDriver* driver = nullptr;
    const uint32_t connect = 8390672;
    // The calls run from left to right and stop at the first failure; the driver found by
    // SensorMapping is the one registered next.
    if (!check(OrxCamDeviceSensorMapping(h, "VSIM2M", &driver), "SensorMapping") ||
        !check(OrxCamDeviceSensorDrvHandleRegister(h, driver), "SensorDrvHandleRegister") ||
        !check(OrxCamDeviceSensorOpen(h, 0), "SensorOpen") ||
        !check(OrxCamDeviceConnectCamera(h, &connect), "ConnectCamera") ||
        !setup_path(h, 0, ORX_CAM_FMT_NV12, 8) || !setup_path(h, 3, ORX_CAM_FMT_RAW10, 10) ||
        !check(OrxCamDeviceRegisterAwbLib(h, &Orx3aAwbLib), "RegisterAwbLib") ||
        !check(OrxCamDeviceAwbEnable(h), "AwbEnable")) {
        return 1;
    }
    // One bit for each path: bits 0 and 3 give 9, the two paths prepared above.
    const uint32_t mask = 1u | 1u << 3;
    if (!check(OrxCamDeviceSetPathStreaming(h, &mask), "SetPathStreaming")) {
        return 1;
    }
    std::unique_ptr<uint8_t[]> luma(new uint8_t[kWidth * kHeight]);
    for (long i = 0; i < frames; ++i) {
        OrxCamBuffer* b = nullptr;
        if (!check(dequeue(h, 0, &b), "DeQueBuffer")) {
            return 1;
        }
        // NV12 begins with the luma plane, one byte a pixel, so the first 1920 x 1080 = 2073600
        // bytes are the grey picture. It is copied before the buffer goes back, because a later
        // frame may then be drawn into it.
        std::memcpy(luma.get(), b->data, kWidth * kHeight);
        std::printf("main frame %u, %u bytes\n", b->frameIndex, b->size);
        if (!check(OrxCamDeviceEnQueBuffer(h, 0, b), "EnQueBuffer")) {
            return 1;
        }
    }
    // Path 3 is not emptied during the loop above, and the producer skips a path that has no free
    // buffer, so this frame's index need not match the last main frame's.
    OrxCamBuffer* raw = nullptr;
    if (!check(dequeue(h, 3, &raw), "DeQueBuffer")) {
        return 1;
    }
    // This refers to the buffer's own metadata rather than a copy, so it is printed before the
    // buffer is queued again.
    const OrxCamMetadata& m = *raw->metadata;
    std::printf("raw frame %u: means R %.3f Gr %.3f Gb %.3f B %.3f, exposure %.0f us, gain %.2f\n",
                m.frameIndex, m.groupA[0], m.groupA[1], m.groupA[2], m.groupA[3], m.groupB[0],
                m.groupB[1]);
    OrxCamDeviceEnQueBuffer(h, 3, raw);
    OrxCamWbStatus wb{};
    // A failure here is reported but does not stop the picture from being written.
    if (check(OrxCamDeviceWbGetStatus(h, &wb), "WbGetStatus")) {
        std::printf("white balance gains R %.3f G %.3f B %.3f\n", wb.gains[0], wb.gains[1],
                    wb.gains[3]);
    }
    const std::unique_ptr<FILE, FileCloser> out(std::fopen(argv[1], "wbe"));
    if (!out || std::fprintf(out.get(), "P5\n%u %u\n255\n", kWidth, kHeight) < 0 ||
        std::fwrite(luma.get(), 1, kWidth * kHeight, out.get()) != kWidth * kHeight ||
        std::fflush(out.get()) != 0) {
        std::fprintf(stderr, "isp_snapshot: cannot write %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    std::printf("wrote %s\n", argv[1]);
    return 0;
}
