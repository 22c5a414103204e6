// The fields of the units object that the host's init and deinit write (under
// the driver's lock) while sessions may be running on their own threads (an
// inject session does not wait for a device): read and written atomically.
#pragma once

#include <cstdint>

#include "camflow.h"
#include "orx_cam_device.h"
#include "trace.h"

namespace camflow {

inline OrxCamDeviceHandle device_of(const KalDriverUnits* units) {
    // The load changes nothing; atomic_ref only takes a modifiable object.
    return static_cast<OrxCamDeviceHandle>(
        shared(const_cast<KalDriverUnits*>(units)->device).load());
}

inline uint32_t input_mode_of(const KalDriverUnits* units) {
    return shared(const_cast<KalDriverUnits*>(units)->inputMode).load();
}

}  // namespace camflow
