// Helpers of the simulator's tests: a device brought up the way camflow does
// it (sensor or user input), paths set up and torn down with four device
// memories, and small readers of the buffer layout.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "isp_sim_control.h"
#include "orx_cam_device.h"

namespace isp_test {

// The simulator's settings come from each test alone, never from the
// environment the tests were started in. A dequeue waits up to two seconds
// unless a test says otherwise: a frame of the simulated camera takes tens
// of milliseconds in a sanitizer build, and the wait only bounds a failure.
inline const bool kCleanEnvironment = [] {
    for (const char* name :
         {"VELA_ISP_LOG", "VELA_ISP_FAIL", "VELA_ISP_FPS", "VELA_ISP_DQ_TIMEOUT_MS",
          "VELA_ISP_PROC", "VELA_ISP_LIGHT_K", "VELA_ISP_LIGHT_LEVEL"}) {
        ::unsetenv(name);
    }
    ::setenv("VELA_ISP_DQ_TIMEOUT_MS", "2000", 1);
    return true;
}();

inline OrxCamDeviceCreation creation(bool sensor) {
    OrxCamDeviceCreation c{};
    c.sourceKind = sensor ? ORX_CAM_SOURCE_SENSOR : ORX_CAM_SOURCE_USER_INPUT;
    std::strcpy(c.sensorName, sensor ? "VSIM2M" : "UserInput");
    c.instance = 1;
    return c;
}

inline const OrxCamBufChain kChain = {0, 4, {1, 10, 1, 30000}};
constexpr uint32_t kConnectValue = 8390672;

inline OrxCamOutFormat out_format(uint32_t w, uint32_t h, uint32_t code, uint32_t bits = 8) {
    OrxCamOutFormat f{};
    f.width = w;
    f.height = h;
    f.format = code;
    f.bitsPerSample = bits;
    return f;
}

inline OrxCamInFormat in_format(uint32_t w, uint32_t h, uint32_t code) {
    OrxCamInFormat f{};
    f.width = w;
    f.height = h;
    f.format = code;
    return f;
}

// The device memories of one path.
struct Memories {
    uint32_t ids[4] = {};
    uint64_t addresses[4] = {};
};

class Device {
  public:
    OrxCamDeviceHandle h = nullptr;

    ~Device() {
        if (h != nullptr) {
            OrxCamDeviceDestroy(h);
        }
    }

    void create(bool sensor) {
        const OrxCamDeviceCreation c = creation(sensor);
        ASSERT_EQ(OrxCamDeviceCreate(&c, &h), ORX_CAM_OK);
    }

    // Sensor source, mode `mode`, up to the open sensor.
    void open_sensor(uint32_t mode = 0) {
        create(true);
        const OrxCamSensorDriver* driver = nullptr;
        ASSERT_EQ(OrxCamDeviceSensorMapping(h, "VSIM2M", &driver), ORX_CAM_OK);
        ASSERT_EQ(OrxCamDeviceSensorDrvHandleRegister(h, driver), ORX_CAM_OK);
        ASSERT_EQ(OrxCamDeviceSensorOpen(h, mode), ORX_CAM_OK);
    }

    void connect() { ASSERT_EQ(OrxCamDeviceConnectCamera(h, &kConnectValue), ORX_CAM_OK); }

    // Chain, format, size, memories, pool and management of one path.
    void setup_output(uint32_t path, const OrxCamOutFormat& format, Memories& m) {
        ASSERT_EQ(OrxCamDeviceInitBufChain(h, path, &kChain), ORX_CAM_OK);
        ASSERT_EQ(OrxCamDeviceSetOutFormat(h, path, &format), ORX_CAM_OK);
        finish_path(path, m);
    }
    void setup_input(uint32_t path, const OrxCamInFormat& format, Memories& m) {
        ASSERT_EQ(OrxCamDeviceInitBufChain(h, path, &kChain), ORX_CAM_OK);
        ASSERT_EQ(OrxCamDeviceSetInFormat(h, path - ORX_CAM_PATH_INPUT0, &format), ORX_CAM_OK);
        finish_path(path, m);
    }
    void finish_path(uint32_t path, Memories& m) {
        uint32_t size = 0;
        ASSERT_EQ(OrxCamDeviceGetBufferSize(h, path, &size), ORX_CAM_OK);
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(OrxCamDeviceAllocResMemory(h, size, &m.ids[i], &m.addresses[i]), ORX_CAM_OK);
        }
        OrxCamBufPool pool{};
        pool.allocate = 1;
        pool.count = 4;
        pool.bufferSize = size;
        pool.memoryIds = m.ids;
        pool.mapped = 1;
        pool.memoryAddresses = m.addresses;
        ASSERT_EQ(OrxCamDeviceCreateBufPool(h, path, &pool), ORX_CAM_OK);
        ASSERT_EQ(OrxCamDeviceSetupBufMgmt(h, path), ORX_CAM_OK);
    }
    void teardown_path(uint32_t path, Memories& m) {
        ASSERT_EQ(OrxCamDeviceReleaseBufMgmt(h, path), ORX_CAM_OK);
        ASSERT_EQ(OrxCamDeviceDestroyBufPool(h, path), ORX_CAM_OK);
        for (uint32_t id : m.ids) {
            ASSERT_EQ(OrxCamDeviceFreeResMemory(h, id), ORX_CAM_OK);
        }
        ASSERT_EQ(OrxCamDeviceDeInitBufChain(h, path), ORX_CAM_OK);
    }

    void stream(uint32_t mask) { ASSERT_EQ(OrxCamDeviceSetPathStreaming(h, &mask), ORX_CAM_OK); }
};

// Fields of a device buffer read at their byte offsets, as camflow reads them.
inline uint32_t buffer_size(const OrxCamBuffer* b) {
    uint32_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(b) + 4, 4);
    return v;
}
inline const uint8_t* buffer_meta(const OrxCamBuffer* b) {
    const uint8_t* p;
    std::memcpy(&p, reinterpret_cast<const uint8_t*>(b) + 32, sizeof p);
    return p;
}
inline uint8_t* buffer_data(const OrxCamBuffer* b) {
    uint8_t* p;
    std::memcpy(&p, reinterpret_cast<const uint8_t*>(b) + 48, sizeof p);
    return p;
}
inline uint32_t meta_u32(const uint8_t* meta, std::size_t offset) {
    uint32_t v;
    std::memcpy(&v, meta + offset, 4);
    return v;
}
inline float meta_float(const uint8_t* meta, std::size_t offset) {
    float v;
    std::memcpy(&v, meta + offset, 4);
    return v;
}

// The frame index stamped into a YUV luma plane: bit i is the 8 by 8 block
// at column 8 * i of rows 0 to 7 (luma 235 for 1, 16 for 0).
inline uint32_t stamped_index(const uint8_t* luma, uint32_t width, uint32_t bits = 32) {
    uint32_t index = 0;
    for (uint32_t bit = 0; bit < bits; ++bit) {
        const uint8_t v = luma[4 * width + 8 * bit + 4];
        if (v > 128) {
            index |= 1u << bit;
        }
    }
    return index;
}

// Sets an environment variable for one test and puts back what it was.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* before = std::getenv(name)) {
            before_ = before;
        }
        ::setenv(name, value.c_str(), 1);
        VelaIspSim_reset();
    }
    ~ScopedEnv() {
        if (before_) {
            ::setenv(name_, before_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> before_;
};

}  // namespace isp_test
