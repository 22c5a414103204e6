// libsensor_drv.so: the driver table of the simulated sensor "VSIM2M", a
// 2-megapixel Bayer (RGGB) sensor with three modes and a voice-coil lens.
#include "sensor_drv.h"

#include <cstring>

namespace {

constexpr OrxCamSensorMode mode(uint32_t index, uint32_t width, uint32_t height, uint32_t fps,
                                uint32_t bits, uint32_t second_raw, uint32_t max_exposure_us) {
    OrxCamSensorMode m{};
    m.maxExposureUs = max_exposure_us;
    m.minExposureUs = 10;
    m.maxGainMilli = 16000;
    m.bitDepth = bits;
    m.secondRaw = second_raw;
    m.lanes = 4;
    m.bayerPattern = 0;
    m.frameRate = fps;
    m.hdr = 0;
    m.width = width;
    m.height = height;
    m.dataType = bits == 8 ? 0x2A : 0x2B;
    m.binning = 1;
    m.index = index;
    return m;
}

constexpr OrxCamSensorRegisterDefault kRegisters[] = {
    {0x0100, 0x0000},  // streaming control
    {0x0202, 0x0438},  // coarse exposure (lines)
    {0x0204, 0x0010},  // analogue gain code
    {0x0600, 0x0000},  // test pattern
};

const OrxCamSensorDriver kVsim2m = {
    "VSIM2M",
    0x5632,
    3,
    {mode(0, 1920, 1080, 30, 10, 1, 33000), mode(1, 1280, 720, 60, 10, 0, 16000),
     mode(2, 640, 480, 120, 8, 0, 8000)},
    1.0f,
    16.0f,
    1.0f,
    4.0f,
    29.6f,
    10000.0f,
    0,
    1023,
    1,
    400,
    256,
    sizeof kRegisters / sizeof kRegisters[0],
    kRegisters,
};

}  // namespace

extern "C" const OrxCamSensorDriver* OrxSensorDrvLookup(const char* name) {
    if (name != nullptr && std::strncmp(name, kVsim2m.name, sizeof kVsim2m.name) == 0) {
        return &kVsim2m;
    }
    return nullptr;
}
