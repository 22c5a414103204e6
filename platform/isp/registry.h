// The live devices, by handle. A handle is the device's number (1, 2, ...,
// never reused); a call holds its device for its whole length, so a device
// destroyed meanwhile is released only after the call returns.
#pragma once

#include <memory>

#include "device.h"

namespace isp_sim::registry {

int32_t create(const OrxCamDeviceCreation* creation, OrxCamDeviceHandle* handle);
std::shared_ptr<Device> find(OrxCamDeviceHandle handle);
int32_t destroy(OrxCamDeviceHandle handle);

}  // namespace isp_sim::registry
