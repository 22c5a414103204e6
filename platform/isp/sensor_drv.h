// The sensor driver table that libsensor_drv.so holds for each sensor it
// supports, and the lookup by name that OrxCamDeviceSensorMapping uses. The
// device library reads the table; nothing in it is called by camflow.
#pragma once

#include <cstdint>

#include "orx_cam_types.h"

extern "C" {

struct OrxCamSensorRegisterDefault {
    uint16_t address;
    uint16_t value;
};

struct OrxCamSensorDriver {
    char name[20];
    uint16_t chipId;  // read-only in sensor register kChipIdRegister
    uint32_t modeCount;
    OrxCamSensorMode modes[ORX_CAM_SENSOR_MODES_MAX];
    float analogMin, analogMax;
    float digitalMin, digitalMax;
    float exposureUnitUs;     // one line
    float nominalExposureUs;  // exposure at which the scene is at its designed level
    uint32_t focusMin, focusMax, focusStep;
    uint32_t focusBest;     // lens position at which the scene is sharp
    uint16_t blackLevel12;  // sensor black level in 12-bit units
    uint32_t registerCount;
    const OrxCamSensorRegisterDefault* registers;
};

// The driver for name, or null when this library has none.
const OrxCamSensorDriver* OrxSensorDrvLookup(const char* name);

}  // extern "C"

namespace sensor_drv {
constexpr uint16_t kChipIdRegister = 0x0000;
constexpr uint16_t kTestPatternRegister = 0x0600;  // 0 off, else the pattern number
}  // namespace sensor_drv
