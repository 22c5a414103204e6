// Path set-up and tear-down of the units object: one device path's buffer
// chain, format, buffer size, device memories, buffer pool and buffer
// management, and the table of which paths init sets up and in which order.
#pragma once

#include <cstdint>

#include "camflow.h"
#include "orx_cam_device.h"

namespace camflow {

// What pathInit needs for one path, built on the stack for each call.
struct KalDriverUnitsPath {
    uint32_t type;      // path number
    uint32_t allocate;  // 1: allocate the four device memories
    uint32_t port;      // format port
    union {
        OrxCamInFormat input;    // paths 6 and 7
        OrxCamOutFormat output;  // every other path
    } format;
};
static_assert(offsetof(KalDriverUnitsPath, type) == 0);
static_assert(offsetof(KalDriverUnitsPath, allocate) == 4);
static_assert(offsetof(KalDriverUnitsPath, port) == 8);
static_assert(offsetof(KalDriverUnitsPath, format) == 12);
static_assert(sizeof(KalDriverUnitsPath) == 48);

KalStatus pathInit(KalDriverUnits* units, const KalDriverUnitsPath& path);
KalStatus pathDeinit(KalDriverUnits* units, uint32_t type);

// Sets up the input path of the input mode (6 or 7) when its record is
// enabled; sets its active byte on success.
KalStatus paths_init_input(KalDriverUnits* units);
// Sets up the enabled output paths in the order 0, 5, 3, 4, 1, 2.
KalStatus paths_init_outputs(KalDriverUnits* units);
// Tears down the active paths in the order 2, 1, 3, 4, 0, 6.
KalStatus paths_deinit(KalDriverUnits* units);

}  // namespace camflow
