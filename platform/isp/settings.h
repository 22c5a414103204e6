// Settings read from the environment when a device is created:
//   VELA_ISP_FPS             frame rate of frame production, overriding the
//                            sensor's (1 to 10000; unset or empty: the sensor's)
//   VELA_ISP_DQ_TIMEOUT_MS   how long a dequeue waits for a buffer (0 to 60000,
//                            default 100)
// A value that is not a number in range is reported on stderr and ignored.
#pragma once

#include <chrono>

namespace isp_sim::settings {

float fps_override();  // 0 when not set
std::chrono::milliseconds dequeue_wait();

}  // namespace isp_sim::settings
