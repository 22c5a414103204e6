// The exported functions of libisp_driver.so. Each is one line: its name,
// parameters, the arguments for the call log and the device method that does
// the work; the wrapper (call_wrap.h) adds logging, fault injection and the
// exception barrier to all alike.
#include "call_wrap.h"
#include "camera/light.h"
#include "isp_sim_control.h"
#include "orx_cam_device.h"
#include "registry.h"

using isp_sim::BlockId;
using isp_sim::Device;
using isp_sim::wrap::In;
using isp_sim::wrap::Out;
using isp_sim::wrap::Token;

namespace {

// Common entry for the functions that work on an existing device: it turns the handle into an
// object and runs work on it. It is a template so that each lambda can be passed directly, and
// work runs before this returns, which is why lambdas that capture by reference are fine here.
template <typename F>
int32_t on(OrxCamDeviceHandle handle, F work) {
    // The local shared_ptr keeps the Device alive until work returns, even if another thread
    // destroys the handle meanwhile. A dequeue that is still waiting can therefore finish on a
    // valid object and report ORX_CAM_ERR_HANDLE once the device is stopping.
    const std::shared_ptr<Device> device = isp_sim::registry::find(handle);
    // With an unknown handle work does not run, so the handle error comes before any complaint
    // about the other arguments. The two Cpd config functions differ: they test config for null
    // before the lookup, and a null config with a bad handle gives ORX_CAM_ERR_ARGUMENT.
    return device ? work(*device) : ORX_CAM_ERR_HANDLE;
}

// Gives the byte count for the In tokens of block configurations. These arrive as void pointers,
// so the type says nothing about their length, and the block's specification is the one place that
// does. The setters made by BLOCK_CONFIG and the Cpd and ExpV2 setters use it; the getters pass
// their pointer in an Out token, without a size.
uint32_t config_size(BlockId id) {
    return isp_sim::block_spec(id).config_size;
}

// Makes a log entry that shows only whether a pointer was given: null, or a fixed word such as drv
// for a sensor driver or buf for an enqueued buffer. The entry thus stays the same from run to
// run, although the address changes.
Token pointer_token(const void* p, const char* word) {
    return Token{p == nullptr ? "null" : word};
}

}  // namespace

// DEV(connect(value)) becomes on(device, [&](Device& d) { return d.connect(value); }). The macro
// relies on a parameter named device in the surrounding function, and the lambda reaches the other
// parameters by reference. OrxCamDeviceCreate and OrxCamDeviceDestroy do without it and go to the
// registry, since the first has no device yet and the second ends the handle itself.
#define DEV(call) on(device, [&](Device& d) { return d.call; })
// First parameter of the exported functions that take a handle. Its name must stay device, because
// DEV and the argument lists for the log refer to it. The block macros further down paste their
// first argument into the function name: BLOCK_SWITCH(Ae, ae) yields OrxCamDeviceAeEnable and
// OrxCamDeviceAeDisable. Pasting also works for 2Dnr, which is no identifier by itself; an
// enumerator cannot begin with a digit, so the BlockId is called dnr2. A block gets only the
// macros for functions it has: Bls has no switch, and Dg has a status and a separate Enable.
#define DEVICE OrxCamDeviceHandle device

extern "C" {

// Plain data that a caller can hand to the matching register function; there is no code behind it.
// The second field is the same ORX_CAM_3A_* constant that the export passes to register_3a as the
// kind. In C++ a const at this level is local to its file, even inside extern "C", unless a
// declaration seen earlier makes it extern, so these three depend on such a declaration to be
// visible outside the library.
const OrxCam3aLib Orx3aAeLib = {"Orx3aAe", ORX_CAM_3A_AE, 1};
// For OrxCamDeviceAfRegister. The Af functions carry the verb at the end of their names, unlike
// OrxCamDeviceRegisterAeLib and OrxCamDeviceRegisterAwbLib, but lead to the same device method.
const OrxCam3aLib Orx3aAfLib = {"Orx3aAf", ORX_CAM_3A_AF, 1};
const OrxCam3aLib Orx3aAwbLib = {"Orx3aAwb", ORX_CAM_3A_AWB, 1};

// A control function of the simulator and not of the driver interface. It is written without
// ISP_EXPORT, so it is neither logged nor open to fault injection, and a test can clear the faults
// whatever has been set up. It takes no handle and calls no device method.
void VelaIspSim_reset(void) {
    isp_sim::faults::reset();
}

// Takes no handle, so the light is not tied to one device. set_light decides which values are
// acceptable; a refusal is reported as -1 and not as one of the ORX_CAM_ERR_* codes that the
// device functions return. Like the reset above, it bypasses the wrapper.
int VelaIspSim_setLight(float kelvin, float intensity) {
    return isp_sim::set_light(kelvin, intensity) ? 0 : -1;
}

}  // extern "C"

// ---- Lifecycle ----
ISP_EXPORT(OrxCamDeviceCreate, (const OrxCamDeviceCreation* creation, OrxCamDeviceHandle* handle),
           (creation, handle), isp_sim::registry::create(creation, handle))
ISP_EXPORT(OrxCamDeviceUpdate, (DEVICE, uint8_t i2c, uint8_t mipi, uint32_t csi),
           (device, i2c, mipi, csi), DEV(update(i2c, mipi, csi)))
ISP_EXPORT(OrxCamDeviceLoadCalibration, (DEVICE, uint32_t mode, const void* calibration),
           (device, mode, In{calibration, ORX_CAM_CALIBRATION_SIZE}),
           DEV(load_calibration(mode, calibration)))
ISP_EXPORT(OrxCamDeviceConnectCamera, (DEVICE, const uint32_t* value), (device, value),
           DEV(connect(value)))
ISP_EXPORT(OrxCamDeviceDisconnectCamera, (DEVICE), (device), DEV(disconnect()))
ISP_EXPORT(OrxCamDeviceDestroy, (DEVICE), (device), isp_sim::registry::destroy(device))
ISP_EXPORT(OrxCamDeviceRegisterAeLib, (DEVICE, const OrxCam3aLib* lib), (device, lib),
           DEV(register_3a(ORX_CAM_3A_AE, lib)))
ISP_EXPORT(OrxCamDeviceUnRegisterAeLib, (DEVICE), (device), DEV(unregister_3a(ORX_CAM_3A_AE)))
ISP_EXPORT(OrxCamDeviceAfRegister, (DEVICE, const OrxCam3aLib* lib), (device, lib),
           DEV(register_3a(ORX_CAM_3A_AF, lib)))
ISP_EXPORT(OrxCamDeviceAfUnRegister, (DEVICE), (device), DEV(unregister_3a(ORX_CAM_3A_AF)))
ISP_EXPORT(OrxCamDeviceRegisterAwbLib, (DEVICE, const OrxCam3aLib* lib), (device, lib),
           DEV(register_3a(ORX_CAM_3A_AWB, lib)))
ISP_EXPORT(OrxCamDeviceUnRegisterAwbLib, (DEVICE), (device), DEV(unregister_3a(ORX_CAM_3A_AWB)))

// ---- Sensor ----
ISP_EXPORT(OrxCamDeviceSensorMapping, (DEVICE, const char* name, const OrxCamSensorDriver** driver),
           (device, name, driver), DEV(sensor_mapping(name, driver)))
ISP_EXPORT(OrxCamDeviceSensorDrvHandleRegister, (DEVICE, const OrxCamSensorDriver* driver),
           (device, pointer_token(driver, "drv")), DEV(sensor_register_driver(driver)))
ISP_EXPORT(OrxCamDeviceSensorOpen, (DEVICE, uint32_t mode), (device, mode), DEV(sensor_open(mode)))
ISP_EXPORT(OrxCamDeviceSensorQuery, (DEVICE, OrxCamSensorQuery* query), (device, query),
           DEV(sensor_query(query)))
ISP_EXPORT(OrxCamDeviceSensorGetFrameRate, (DEVICE, float* rate), (device, rate),
           DEV(sensor_get_frame_rate(rate)))
ISP_EXPORT(OrxCamDeviceSensorSetFrameRate, (DEVICE, const float* rate), (device, rate),
           DEV(sensor_set_frame_rate(rate)))
ISP_EXPORT(OrxCamDeviceSensorSetTestPattern, (DEVICE, const OrxCamTestPattern* pattern),
           (device, pattern), DEV(sensor_set_test_pattern(pattern)))
ISP_EXPORT(OrxCamDeviceSensorGetGain, (DEVICE, OrxCamSensorGain* gain), (device, gain),
           DEV(sensor_get_gain(gain)))
ISP_EXPORT(OrxCamDeviceSensorSetGain, (DEVICE, const OrxCamSensorGain* gain), (device, gain),
           DEV(sensor_set_gain(gain)))
ISP_EXPORT(OrxCamDeviceSensorGetExposureControl, (DEVICE, OrxCamSensorExposure* exposure),
           (device, exposure), DEV(sensor_get_exposure(exposure)))
ISP_EXPORT(OrxCamDeviceSensorSetExposureControl, (DEVICE, const OrxCamSensorExposure* exposure),
           (device, exposure), DEV(sensor_set_exposure(exposure)))
ISP_EXPORT(OrxCamDeviceSensorGetInfo, (DEVICE, OrxCamSensorInfo* info), (device, info),
           DEV(sensor_get_info(info)))
ISP_EXPORT(OrxCamDeviceSensorGetStatus, (DEVICE, OrxCamSensorStatus* status), (device, status),
           DEV(sensor_get_status(status)))
ISP_EXPORT(OrxCamDeviceSensorGetFocusPositon, (DEVICE, OrxCamFocusRead* focus), (device, focus),
           DEV(sensor_get_focus(focus)))
ISP_EXPORT(OrxCamDeviceSensorSetFocusPositon, (DEVICE, const OrxCamFocusPosition* focus),
           (device, focus), DEV(sensor_set_focus(focus)))
ISP_EXPORT(OrxCamDeviceSensorGetRegister, (DEVICE, OrxCamSensorRegister* reg),
           (device, In{reg, sizeof *reg}), DEV(sensor_get_register(reg)))
ISP_EXPORT(OrxCamDeviceSensorSetRegister, (DEVICE, const OrxCamSensorRegister* reg), (device, reg),
           DEV(sensor_set_register(reg)))

// ---- ISP registers ----
ISP_EXPORT(OrxCamDeviceGetHardwareId, (DEVICE, uint32_t* id), (device, id), DEV(hardware_id(id)))
ISP_EXPORT(OrxCamDeviceReadRegister, (DEVICE, uint32_t address, uint32_t* value),
           (device, address, value), DEV(read_register(address, value)))
ISP_EXPORT(OrxCamDeviceWriteRegister, (DEVICE, uint32_t address, uint32_t value),
           (device, address, value), DEV(write_register(address, value)))

// ---- Paths and buffers ----
ISP_EXPORT(OrxCamDeviceInitBufChain, (DEVICE, uint32_t path, const OrxCamBufChain* chain),
           (device, path, chain), DEV(init_chain(path, chain)))
ISP_EXPORT(OrxCamDeviceDeInitBufChain, (DEVICE, uint32_t path), (device, path),
           DEV(deinit_chain(path)))
ISP_EXPORT(OrxCamDeviceSetInFormat, (DEVICE, uint32_t port, const OrxCamInFormat* format),
           (device, port, format), DEV(set_in_format(port, format)))
ISP_EXPORT(OrxCamDeviceSetOutFormat, (DEVICE, uint32_t port, const OrxCamOutFormat* format),
           (device, port, format), DEV(set_out_format(port, format)))
ISP_EXPORT(OrxCamDeviceGetBufferSize, (DEVICE, uint32_t path, uint32_t* size), (device, path, size),
           DEV(buffer_size(path, size)))
ISP_EXPORT(OrxCamDeviceAllocResMemory, (DEVICE, uint32_t size, uint32_t* id, uint64_t* address),
           (device, size, id, address), DEV(alloc_memory(size, id, address)))
ISP_EXPORT(OrxCamDeviceFreeResMemory, (DEVICE, uint32_t id), (device, id), DEV(free_memory(id)))
ISP_EXPORT(OrxCamDeviceCreateBufPool, (DEVICE, uint32_t path, const OrxCamBufPool* pool),
           (device, path, pool), DEV(create_pool(path, pool)))
ISP_EXPORT(OrxCamDeviceDestroyBufPool, (DEVICE, uint32_t path), (device, path),
           DEV(destroy_pool(path)))
ISP_EXPORT(OrxCamDeviceSetupBufMgmt, (DEVICE, uint32_t path), (device, path),
           DEV(setup_management(path)))
ISP_EXPORT(OrxCamDeviceReleaseBufMgmt, (DEVICE, uint32_t path), (device, path),
           DEV(release_management(path)))
ISP_EXPORT(OrxCamDeviceGetPathStreaming, (DEVICE, uint32_t* mask), (device, mask),
           DEV(get_streaming(mask)))
ISP_EXPORT(OrxCamDeviceSetPathStreaming, (DEVICE, const uint32_t* mask), (device, mask),
           DEV(set_streaming(mask)))
ISP_EXPORT(OrxCamDeviceDeQueBuffer, (DEVICE, uint32_t path, OrxCamBuffer** buffer),
           (device, path, buffer), DEV(dequeue(path, buffer)))
ISP_EXPORT(OrxCamDeviceEnQueBuffer, (DEVICE, uint32_t path, OrxCamBuffer* buffer),
           (device, path, pointer_token(buffer, "buf")), DEV(enqueue(path, buffer)))
ISP_EXPORT(OrxCamDeviceConfigMetadata, (DEVICE, const OrxCamMetadataConfig* config),
           (device, config), DEV(config_metadata(config)))

// ---- Blocks ----
#define BLOCK_CONFIG(Name, id)                                                               \
    ISP_EXPORT(OrxCamDevice##Name##GetConfig, (DEVICE, void* config), (device, Out{config}), \
               DEV(block_get_config(BlockId::id, config)))                                   \
    ISP_EXPORT(OrxCamDevice##Name##SetConfig, (DEVICE, const void* config),                  \
               (device, In{config, config_size(BlockId::id)}),                               \
               DEV(block_set_config(BlockId::id, config)))
#define BLOCK_SWITCH(Name, id)                                  \
    ISP_EXPORT(OrxCamDevice##Name##Enable, (DEVICE), (device),  \
               DEV(block_enable(BlockId::id, true)))            \
    ISP_EXPORT(OrxCamDevice##Name##Disable, (DEVICE), (device), \
               DEV(block_enable(BlockId::id, false)))
#define BLOCK_STATUS(Name, id)                                                               \
    ISP_EXPORT(OrxCamDevice##Name##GetStatus, (DEVICE, void* status), (device, Out{status}), \
               DEV(block_status(BlockId::id, status)))

BLOCK_CONFIG(2Dnr, dnr2)
BLOCK_SWITCH(2Dnr, dnr2)
BLOCK_STATUS(2Dnr, dnr2)
BLOCK_CONFIG(3Dnr, dnr3)
BLOCK_SWITCH(3Dnr, dnr3)
BLOCK_STATUS(3Dnr, dnr3)
BLOCK_CONFIG(Ae, ae)
BLOCK_SWITCH(Ae, ae)
BLOCK_CONFIG(Af, af)
BLOCK_SWITCH(Af, af)
BLOCK_SWITCH(Afm, afm)
BLOCK_CONFIG(Awb, awb)
BLOCK_SWITCH(Awb, awb)
BLOCK_CONFIG(Bls, bls)
BLOCK_STATUS(Bls, bls)
BLOCK_CONFIG(Dpcc, dpcc)
BLOCK_SWITCH(Dpcc, dpcc)
BLOCK_STATUS(Dpcc, dpcc)
BLOCK_CONFIG(Ccm, ccm)
BLOCK_SWITCH(Ccm, ccm)
BLOCK_STATUS(Ccm, ccm)
BLOCK_CONFIG(Wb, wb)
BLOCK_SWITCH(Wb, wb)
BLOCK_STATUS(Wb, wb)
BLOCK_CONFIG(Cnr, cnr)
BLOCK_SWITCH(Cnr, cnr)
BLOCK_CONFIG(Ee, ee)
BLOCK_SWITCH(Ee, ee)
BLOCK_CONFIG(Gc, gc)
BLOCK_SWITCH(Gc, gc)
BLOCK_CONFIG(GWdr, gwdr)
BLOCK_SWITCH(GWdr, gwdr)
BLOCK_CONFIG(Lsc, lsc)
BLOCK_SWITCH(Lsc, lsc)
BLOCK_CONFIG(Wdr, wdr)
BLOCK_SWITCH(Wdr, wdr)
BLOCK_CONFIG(Dmsc, dmsc)
BLOCK_SWITCH(Dmsc, dmsc)
BLOCK_STATUS(Dg, dg)

ISP_EXPORT(OrxCamDeviceDgEnable, (DEVICE), (device), DEV(block_enable(BlockId::dg, true)))
ISP_EXPORT(OrxCamDeviceAeSetMode, (DEVICE, const OrxCamAeMode* mode), (device, mode),
           DEV(ae_set_mode(mode)))
ISP_EXPORT(OrxCamDeviceAeSetRoi, (DEVICE, const OrxCamRoi* roi), (device, roi),
           DEV(ae_set_roi(roi)))
ISP_EXPORT(OrxCamDeviceAfSetMode, (DEVICE, const uint32_t* mode), (device, mode),
           DEV(af_set_mode(mode)))
ISP_EXPORT(OrxCamDeviceAfSetRoiIndex, (DEVICE, uint8_t index), (device, index),
           DEV(af_set_roi_index(index)))
ISP_EXPORT(OrxCamDeviceAfmSetMeasureWindow, (DEVICE, const OrxCamAfmWindow* window),
           (device, window), DEV(afm_set_window(window)))
ISP_EXPORT(OrxCamDeviceAfmSetThreshold, (DEVICE, uint32_t threshold), (device, threshold),
           DEV(afm_set_threshold(threshold)))
ISP_EXPORT(OrxCamDeviceAfmGetStatistics, (DEVICE, OrxCamAfmStatistics* statistics),
           (device, statistics), DEV(afm_statistics(statistics)))
ISP_EXPORT(OrxCamDeviceAfmGetStatus, (DEVICE, uint32_t* state), (device, state),
           DEV(block_status(BlockId::afm, state)))
ISP_EXPORT(OrxCamDeviceAwbSetMode, (DEVICE, const uint32_t* mode), (device, mode),
           DEV(awb_set_mode(mode)))
ISP_EXPORT(OrxCamDeviceAwbSetRoi, (DEVICE, const OrxCamRoi* roi), (device, roi),
           DEV(awb_set_roi(roi)))
ISP_EXPORT(OrxCamDeviceAwbGetColorTempWeight, (DEVICE, OrxCamAwbColorTempWeight* weights),
           (device, weights), DEV(awb_weights(weights)))
ISP_EXPORT(OrxCamDeviceCpdGetConfig, (DEVICE, uint32_t selector, void* config),
           (device, selector, Out{config}),
           config == nullptr ? ORX_CAM_ERR_ARGUMENT : DEV(cpd_config(selector, config, nullptr)))
ISP_EXPORT(OrxCamDeviceCpdSetConfig, (DEVICE, uint32_t selector, const void* config),
           (device, selector, In{config, config_size(BlockId::cpd)}),
           config == nullptr ? ORX_CAM_ERR_ARGUMENT : DEV(cpd_config(selector, nullptr, config)))
ISP_EXPORT(OrxCamDeviceCpdExpandEnable, (DEVICE), (device), DEV(block_enable(BlockId::cpd, true)))
ISP_EXPORT(OrxCamDeviceCpdExpandDisable, (DEVICE), (device), DEV(block_enable(BlockId::cpd, false)))
ISP_EXPORT(OrxCamDeviceDmscGetThreshold, (DEVICE, uint8_t* threshold), (device, threshold),
           DEV(dmsc_get_threshold(threshold)))
ISP_EXPORT(OrxCamDeviceDmscSetThreshold, (DEVICE, uint8_t threshold), (device, threshold),
           DEV(dmsc_set_threshold(threshold)))
ISP_EXPORT(OrxCamDeviceDmscCacEnable, (DEVICE), (device), DEV(dmsc_switch(false, true)))
ISP_EXPORT(OrxCamDeviceDmscCacDisable, (DEVICE), (device), DEV(dmsc_switch(false, false)))
ISP_EXPORT(OrxCamDeviceDmscFltEnable, (DEVICE), (device), DEV(dmsc_switch(true, true)))
ISP_EXPORT(OrxCamDeviceDmscFltDisable, (DEVICE), (device), DEV(dmsc_switch(true, false)))
ISP_EXPORT(OrxCamDeviceExpV2Enable, (DEVICE), (device), DEV(block_enable(BlockId::expv2, true)))
ISP_EXPORT(OrxCamDeviceExpV2SetConfig, (DEVICE, const void* config),
           (device, In{config, config_size(BlockId::expv2)}),
           DEV(block_set_config(BlockId::expv2, config)))
ISP_EXPORT(OrxCamDeviceExpV2SetMeasureWindow, (DEVICE, const OrxCamExpV2Window* window),
           (device, window), DEV(exp_set_window(window)))
ISP_EXPORT(OrxCamDeviceExpV2GetStatistics, (DEVICE, OrxCamExpV2Statistics* statistics),
           (device, statistics), DEV(exp_statistics(statistics)))
