/*
 * Keeps one process-wide table from handle to device behind a single mutex. Creation is checked
 * before a number is taken, lookups hand out shared ownership, and destruction takes the entry out
 * under the lock but shuts the device down after letting go of it.
 */
#include "registry.h"

#include <cstring>
#include <map>
#include <mutex>

namespace isp_sim::registry {
namespace {

struct Devices {
    std::mutex lock;
    std::map<uintptr_t, std::shared_ptr<Device>> live;
    uint32_t next = 1;
};

// Never destroyed: threads of the host may still call in while the process
// exits, and live devices' producers simply end with the process.
Devices& devices() {
    static Devices* d = new Devices;
    return *d;
}

bool valid(const OrxCamDeviceCreation& c) {
    // memchr looks no further than the field itself, so a name that fills it without a terminator
    // is refused here.
    const bool terminated = std::memchr(c.sensorName, '\0', sizeof c.sensorName) != nullptr;
    return terminated && c.deviceMode <= 2 &&
           (c.sourceKind == ORX_CAM_SOURCE_SENSOR || c.sourceKind == ORX_CAM_SOURCE_USER_INPUT);
}

}  // namespace

int32_t create(const OrxCamDeviceCreation* creation, OrxCamDeviceHandle* handle) {
    if (creation == nullptr || handle == nullptr || !valid(*creation)) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    Devices& d = devices();
    std::lock_guard<std::mutex> guard(d.lock);
    const uint32_t id = d.next++;
    d.live.emplace(id, std::make_shared<Device>(id, *creation));
    *handle = reinterpret_cast<OrxCamDeviceHandle>(static_cast<uintptr_t>(id));
    return ORX_CAM_OK;
}

std::shared_ptr<Device> find(OrxCamDeviceHandle handle) {
    Devices& d = devices();
    std::lock_guard<std::mutex> guard(d.lock);
    const auto it = d.live.find(reinterpret_cast<uintptr_t>(handle));
    // The shared pointer is copied while the guard is still held, so a concurrent destroy cannot
    // erase the entry halfway through the copy.
    return it == d.live.end() ? nullptr : it->second;
}

int32_t destroy(OrxCamDeviceHandle handle) {
    std::shared_ptr<Device> device;
    {
        Devices& d = devices();
        std::lock_guard<std::mutex> guard(d.lock);
        const auto it = d.live.find(reinterpret_cast<uintptr_t>(handle));
        if (it == d.live.end()) {
            return ORX_CAM_ERR_HANDLE;
        }
        // Moving the pointer out keeps the device alive past the erase. The shutdown then runs
        // outside the lock, so joining the producer does not hold up calls for other devices.
        device = std::move(it->second);
        d.live.erase(it);
    }
    device->shutdown();  // wakes waiting calls and joins the producer
    return ORX_CAM_OK;
}

}  // namespace isp_sim::registry
