// Test-side stand-ins placed in front of some framework and device calls
// (the test program defines the function; the real one is reached through
// dlsym(RTLD_NEXT)). Each does what the real call does unless a test asks
// for something else; Fakes::reset() puts everything back.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "camflow.h"
#include "orx_cam_device.h"

namespace camflow_test {

struct Enqueued {
    uint32_t path;
    std::vector<uint8_t> data;
};

struct Fakes {
    std::mutex lock;
    std::set<std::string> refused_keys;  // KalDatabase_query gives NOT_FOUND
    bool fake_query = false;             // OrxCamDeviceSensorQuery gives `query`
    OrxCamSensorQuery query{};
    std::size_t long_text = 0;              // KalJsonWriter_stringify gives this many 'x'
    bool strip_metadata = false;            // output buffers come without metadata
    std::vector<Enqueued> enqueued_inputs;  // input buffers given back, with their bytes
    std::atomic<int> tasks_opened{0};
    std::atomic<int> tasks_closed{0};

    void reset();
};

Fakes& fakes();

}  // namespace camflow_test
