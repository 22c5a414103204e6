// Settings read from the environment when a device is created:
//   VELA_ISP_FPS             frame rate of frame production, overriding the
//                            sensor's (1 to 10000; unset or empty: the sensor's)
//   VELA_ISP_DQ_TIMEOUT_MS   how long a dequeue waits for a buffer (0 to 60000,
//                            default 100)
//   VELA_ISP_LIGHT_K         colour temperature of the scene's light (2800 to
//                            7500 K, default 6504: daylight), read at the first frame
//   VELA_ISP_LIGHT_LEVEL     its intensity (0.01 to 100, default 1), likewise
// A value that is not a number in range is reported on stderr and ignored.
#pragma once

#include <chrono>

namespace isp_sim::settings {

float fps_override();  // 0 when not set
std::chrono::milliseconds dequeue_wait();
float light_kelvin();
float light_level();

}  // namespace isp_sim::settings
