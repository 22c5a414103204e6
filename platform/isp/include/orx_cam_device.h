/* The ISP device library (libisp_driver.so): every call camflow makes.
 *
 * Every function returns 0 or a negative ORX_CAM_ERR_* status. The device
 * handle comes from OrxCamDeviceCreate; a call with a null or destroyed handle
 * returns ORX_CAM_ERR_HANDLE. Block calls take a pointer to a zero-filled
 * structure of the block's size (orx_cam_blocks.h); they are typed void* so
 * that one function-pointer type serves every block. */
#ifndef ORX_CAM_DEVICE_H
#define ORX_CAM_DEVICE_H

#include "orx_cam_blocks.h"
#include "orx_cam_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The automatic exposure, focus and white-balance packages. */
extern const OrxCam3aLib Orx3aAeLib;
/* The package's kind word must match the call it goes to. This one carries kind 2 for
   OrxCamDeviceAfRegister, while OrxCamDeviceRegisterAeLib expects kind 1. The C type is the same
   for all three packages, so the compiler does not catch a mix-up. */
extern const OrxCam3aLib Orx3aAfLib;
extern const OrxCam3aLib Orx3aAwbLib;

/* ---- Device lifecycle ---- */
int32_t OrxCamDeviceCreate(const OrxCamDeviceCreation* creation, OrxCamDeviceHandle* device);
/* Both identifiers are 8 bits wide, so a larger value is cut silently at the call: 256 arrives as
   0. Range-check wider configuration values before passing them. */
int32_t OrxCamDeviceUpdate(OrxCamDeviceHandle device, uint8_t i2cBusId, uint8_t mipiId,
                           uint32_t csiClockRate);
/* No length is passed, so the callee cannot notice a short image. The caller must have 1040
   readable bytes behind the pointer, whatever the mode. */
int32_t OrxCamDeviceLoadCalibration(OrxCamDeviceHandle device, uint32_t mode,
                                    const void* calibration /* ORX_CAM_CALIBRATION_SIZE bytes */);
int32_t OrxCamDeviceConnectCamera(OrxCamDeviceHandle device, const uint32_t* value);
int32_t OrxCamDeviceDisconnectCamera(OrxCamDeviceHandle device);
/* The handle is passed by value, so the caller's variable still holds the old value afterwards.
   Clear it there, because later calls with it end in ORX_CAM_ERR_HANDLE. */
int32_t OrxCamDeviceDestroy(OrxCamDeviceHandle device);

/* ---- Sensor ---- */
int32_t OrxCamDeviceSensorMapping(OrxCamDeviceHandle device, const char* sensorName,
                                  const OrxCamSensorDriver** driver);
/* The driver type is opaque, so callers cannot build one: the pointer to pass is the one
   OrxCamDeviceSensorMapping wrote. Check that call's status first, since an unknown sensor name
   gives ORX_CAM_ERR_NOT_FOUND. The object lives in the sensor library and is not the caller's to
   free. */
int32_t OrxCamDeviceSensorDrvHandleRegister(OrxCamDeviceHandle device,
                                            const OrxCamSensorDriver* driver);
/* modeIndex is the index word of a queried mode, not its position in the modes array. If modes[2]
   carries index 5, pass 5. */
int32_t OrxCamDeviceSensorOpen(OrxCamDeviceHandle device, uint32_t modeIndex);
/* The caller supplies the whole 820-byte record: a 4-byte count plus 12 modes of 68 bytes. Read
   just the first count entries. Gains in it are scaled by 1000, so a maxGainMilli of 16000 means a
   total gain of 16. */
int32_t OrxCamDeviceSensorQuery(OrxCamDeviceHandle device, OrxCamSensorQuery* query);
int32_t OrxCamDeviceSensorGetFrameRate(OrxCamDeviceHandle device, float* frameRate);
/* The rate is a float, while the queried mode's frameRate is an integer. Convert the value into a
   float variable and do not cast the pointer: the bits of integer 30 read as a float are about
   4.2e-44. */
int32_t OrxCamDeviceSensorSetFrameRate(OrxCamDeviceHandle device, const float* frameRate);
int32_t OrxCamDeviceSensorSetTestPattern(OrxCamDeviceHandle device,
                                         const OrxCamTestPattern* pattern);
int32_t OrxCamDeviceSensorGetGain(OrxCamDeviceHandle device, OrxCamSensorGain* gain);
int32_t OrxCamDeviceSensorSetGain(OrxCamDeviceHandle device, const OrxCamSensorGain* gain);
int32_t OrxCamDeviceSensorGetExposureControl(OrxCamDeviceHandle device,
                                             OrxCamSensorExposure* exposure);
int32_t OrxCamDeviceSensorSetExposureControl(OrxCamDeviceHandle device,
                                             const OrxCamSensorExposure* exposure);
int32_t OrxCamDeviceSensorGetInfo(OrxCamDeviceHandle device, OrxCamSensorInfo* info);
int32_t OrxCamDeviceSensorGetStatus(OrxCamDeviceHandle device, OrxCamSensorStatus* status);
int32_t OrxCamDeviceSensorGetFocusPositon(OrxCamDeviceHandle device, OrxCamFocusRead* focus);
/* Reading and setting use different structures, OrxCamFocusRead and OrxCamFocusPosition, so a read
   result cannot be handed back directly. Copy the position across instead. */
int32_t OrxCamDeviceSensorSetFocusPositon(OrxCamDeviceHandle device,
                                          const OrxCamFocusPosition* focus);
int32_t OrxCamDeviceSensorGetRegister(OrxCamDeviceHandle device, OrxCamSensorRegister* reg);
int32_t OrxCamDeviceSensorSetRegister(OrxCamDeviceHandle device, const OrxCamSensorRegister* reg);

/* ---- ISP registers and identity ---- */
int32_t OrxCamDeviceGetHardwareId(OrxCamDeviceHandle device, uint32_t* id);
/* The register content comes back through value because the return carries the status. Returned
   directly, a content of 0xFFFFFF99 would look the same as ORX_CAM_ERR_STATE (-103). */
int32_t OrxCamDeviceReadRegister(OrxCamDeviceHandle device, uint32_t address, uint32_t* value);
int32_t OrxCamDeviceWriteRegister(OrxCamDeviceHandle device, uint32_t address, uint32_t value);

/* ---- 3A packages ---- */
int32_t OrxCamDeviceRegisterAeLib(OrxCamDeviceHandle device, const OrxCam3aLib* lib);
int32_t OrxCamDeviceUnRegisterAeLib(OrxCamDeviceHandle device);
int32_t OrxCamDeviceAfRegister(OrxCamDeviceHandle device, const OrxCam3aLib* lib);
int32_t OrxCamDeviceAfUnRegister(OrxCamDeviceHandle device);
int32_t OrxCamDeviceRegisterAwbLib(OrxCamDeviceHandle device, const OrxCam3aLib* lib);
int32_t OrxCamDeviceUnRegisterAwbLib(OrxCamDeviceHandle device);

/* ---- Paths ---- */
int32_t OrxCamDeviceInitBufChain(OrxCamDeviceHandle device, uint32_t path,
                                 const OrxCamBufChain* chain);
int32_t OrxCamDeviceDeInitBufChain(OrxCamDeviceHandle device, uint32_t path);
/* Ports here are not path numbers: port 0 is path 6 and port 1 is path 7, so subtract
   ORX_CAM_PATH_INPUT0 from the path. The multi-exposure formats are accepted on this side alone. */
int32_t OrxCamDeviceSetInFormat(OrxCamDeviceHandle device, uint32_t port,
                                const OrxCamInFormat* format);
/* Here the port equals the output path number, unlike the input call. For raw formats
   bitsPerSample sets the sample width, so it must be filled in along with the format code. */
int32_t OrxCamDeviceSetOutFormat(OrxCamDeviceHandle device, uint32_t port,
                                 const OrxCamOutFormat* format);
/* The size follows from the path's format, so set the format first and ask again after changing
   it. At 1920x1080, NV12 needs 1920*1080*3/2 = 3,110,400 bytes and RAW12 needs 1920*1080*2 =
   4,147,200. */
int32_t OrxCamDeviceGetBufferSize(OrxCamDeviceHandle device, uint32_t path, uint32_t* size);
/* Call once for each pool buffer and store both results: the identifiers and addresses fill the
   pool's two arrays, and the identifier is also what OrxCamDeviceFreeResMemory takes. */
int32_t OrxCamDeviceAllocResMemory(OrxCamDeviceHandle device, uint32_t size, uint32_t* id,
                                   uint64_t* address);
/* Destroy the pool built on this memory first, otherwise the memory still counts as in use and the
   call gives ORX_CAM_ERR_BUSY. */
int32_t OrxCamDeviceFreeResMemory(OrxCamDeviceHandle device, uint32_t id);
/* The count is bounded twice, by the pool's own limit of 4 and by the depth of the path's chain:
   with depth 2, a pool of 3 is too large. With allocate set, both arrays need count entries. */
int32_t OrxCamDeviceCreateBufPool(OrxCamDeviceHandle device, uint32_t path,
                                  const OrxCamBufPool* pool);
/* Give dequeued buffers back before this call, since held buffers count as a resource in use
   (ORX_CAM_ERR_BUSY). */
int32_t OrxCamDeviceDestroyBufPool(OrxCamDeviceHandle device, uint32_t path);
int32_t OrxCamDeviceSetupBufMgmt(OrxCamDeviceHandle device, uint32_t path);
int32_t OrxCamDeviceReleaseBufMgmt(OrxCamDeviceHandle device, uint32_t path);

/* ---- Streaming and buffers ---- */
int32_t OrxCamDeviceGetPathStreaming(OrxCamDeviceHandle device, uint32_t* mask);
/* The argument is a bit mask, not a path number. Main plus the first raw output is (1 << 0) | (1
   << 3) = 9, whereas a mask of 3 means paths 0 and 1. */
int32_t OrxCamDeviceSetPathStreaming(OrxCamDeviceHandle device, const uint32_t* mask);
/* The call waits for a frame, and ORX_CAM_ERR_TIMEOUT means that none became ready in time. Use
   the buffer pointer only on success, and test its metadata pointer before reading, as it is null
   on paths without metadata. */
int32_t OrxCamDeviceDeQueBuffer(OrxCamDeviceHandle device, uint32_t path, OrxCamBuffer** buffer);
/* Ownership is checked per path: a buffer dequeued from path 0 and enqueued on path 3 gives
   ORX_CAM_ERR_NOT_OWNER. Pass the original pointer, not a copy of the structure. */
int32_t OrxCamDeviceEnQueBuffer(OrxCamDeviceHandle device, uint32_t path, OrxCamBuffer* buffer);
/* The structure takes about 776 KB, so static or heap storage suits it better than a thread's
   stack. Zero it whole, then fill the leading 36 bytes: one index word and two groups of four
   floats (4 + 16 + 16). */
int32_t OrxCamDeviceConfigMetadata(OrxCamDeviceHandle device, const OrxCamMetadataConfig* config);

/* ---- Blocks (structures in orx_cam_blocks.h) ---- */
int32_t OrxCamDevice2DnrGetConfig(OrxCamDeviceHandle device, void* config);
/* The void pointer removes type checking, so another block's structure compiles here without a
   warning. The block in the function name must match the structure passed. */
int32_t OrxCamDevice2DnrSetConfig(OrxCamDeviceHandle device, const void* config);
int32_t OrxCamDevice2DnrEnable(OrxCamDeviceHandle device);
int32_t OrxCamDevice2DnrDisable(OrxCamDeviceHandle device);
int32_t OrxCamDevice2DnrGetStatus(OrxCamDeviceHandle device, void* status);

int32_t OrxCamDevice3DnrGetConfig(OrxCamDeviceHandle device, void* config);
int32_t OrxCamDevice3DnrSetConfig(OrxCamDeviceHandle device, const void* config);
int32_t OrxCamDevice3DnrEnable(OrxCamDeviceHandle device);
int32_t OrxCamDevice3DnrDisable(OrxCamDeviceHandle device);
int32_t OrxCamDevice3DnrGetStatus(OrxCamDeviceHandle device, void* status);

int32_t OrxCamDeviceAeGetConfig(OrxCamDeviceHandle device, void* config);
int32_t OrxCamDeviceAeSetConfig(OrxCamDeviceHandle device, const void* config);
int32_t OrxCamDeviceAeEnable(OrxCamDeviceHandle device);
int32_t OrxCamDeviceAeDisable(OrxCamDeviceHandle device);
int32_t OrxCamDeviceAeSetMode(OrxCamDeviceHandle device, const OrxCamAeMode* mode);
int32_t OrxCamDeviceAeSetRoi(OrxCamDeviceHandle device, const OrxCamRoi* roi);

int32_t OrxCamDeviceAfGetConfig(OrxCamDeviceHandle device, void* config);
int32_t OrxCamDeviceAfSetConfig(OrxCamDeviceHandle device, const void* config);
int32_t OrxCamDeviceAfEnable(OrxCamDeviceHandle device);
int32_t OrxCamDeviceAfDisable(OrxCamDeviceHandle device);
int32_t OrxCamDeviceAfSetMode(OrxCamDeviceHandle device, const uint32_t* mode);
/* Focus selects its region by number, while exposure and white balance take an OrxCamRoi. The
   index is 8 bits wide, so 256 would arrive as 0. */
int32_t OrxCamDeviceAfSetRoiIndex(OrxCamDeviceHandle device, uint8_t index);

int32_t OrxCamDeviceAfmEnable(OrxCamDeviceHandle device);
int32_t OrxCamDeviceAfmDisable(OrxCamDeviceHandle device);
int32_t OrxCamDeviceAfmSetMeasureWindow(OrxCamDeviceHandle device, const OrxCamAfmWindow* window);
int32_t OrxCamDeviceAfmSetThreshold(OrxCamDeviceHandle device, uint32_t threshold);
int32_t OrxCamDeviceAfmGetStatistics(OrxCamDeviceHandle device, OrxCamAfmStatistics* statistics);
/* The state is a single 32-bit word, not a block status structure, so this call does not fit the
   void pointer type used by the other status calls. */
int32_t OrxCamDeviceAfmGetStatus(OrxCamDeviceHandle device, uint32_t* state);

int32_t OrxCamDeviceAwbGetConfig(OrxCamDeviceHandle device, void* config);
int32_t OrxCamDeviceAwbSetConfig(OrxCamDeviceHandle device, const void* config);
int32_t OrxCamDeviceAwbEnable(OrxCamDeviceHandle device);
int32_t OrxCamDeviceAwbDisable(OrxCamDeviceHandle device);
int32_t OrxCamDeviceAwbSetMode(OrxCamDeviceHandle device, const uint32_t* mode);
int32_t OrxCamDeviceAwbSetRoi(OrxCamDeviceHandle device, const OrxCamRoi* roi);
int32_t OrxCamDeviceAwbGetColorTempWeight(OrxCamDeviceHandle device,
                                          OrxCamAwbColorTempWeight* weights);

/* This block has no enable or disable call here, so a table of per-block functions needs empty
   entries for it and a check before calling them. */
int32_t OrxCamDeviceBlsGetConfig(OrxCamDeviceHandle device, void* config);
int32_t OrxCamDeviceBlsSetConfig(OrxCamDeviceHandle device, const void* config);
int32_t OrxCamDeviceBlsGetStatus(OrxCamDeviceHandle device, void* status);

int32_t OrxCamDeviceDpccGetConfig(OrxCamDeviceHandle device, void* config);
int32_t OrxCamDeviceDpccSetConfig(OrxCamDeviceHandle device, const void* config);
int32_t OrxCamDeviceDpccEnable(OrxCamDeviceHandle device);
int32_t OrxCamDeviceDpccDisable(OrxCamDeviceHandle device);
int32_t OrxCamDeviceDpccGetStatus(OrxCamDeviceHandle device, void* status);

int32_t OrxCamDeviceCcmGetConfig(OrxCamDeviceHandle device, void* config);
int32_t OrxCamDeviceCcmSetConfig(OrxCamDeviceHandle device, const void* config);
int32_t OrxCamDeviceCcmEnable(OrxCamDeviceHandle device);
int32_t OrxCamDeviceCcmDisable(OrxCamDeviceHandle device);
int32_t OrxCamDeviceCcmGetStatus(OrxCamDeviceHandle device, void* status);

int32_t OrxCamDeviceWbGetConfig(OrxCamDeviceHandle device, void* config);
int32_t OrxCamDeviceWbSetConfig(OrxCamDeviceHandle device, const void* config);
int32_t OrxCamDeviceWbEnable(OrxCamDeviceHandle device);
int32_t OrxCamDeviceWbDisable(OrxCamDeviceHandle device);
int32_t OrxCamDeviceWbGetStatus(OrxCamDeviceHandle device, void* status);

int32_t OrxCamDeviceCnrGetConfig(OrxCamDeviceHandle device, void* config);
int32_t OrxCamDeviceCnrSetConfig(OrxCamDeviceHandle device, const void* config);
int32_t OrxCamDeviceCnrEnable(OrxCamDeviceHandle device);
int32_t OrxCamDeviceCnrDisable(OrxCamDeviceHandle device);

int32_t OrxCamDeviceEeGetConfig(OrxCamDeviceHandle device, void* config);
int32_t OrxCamDeviceEeSetConfig(OrxCamDeviceHandle device, const void* config);
int32_t OrxCamDeviceEeEnable(OrxCamDeviceHandle device);
int32_t OrxCamDeviceEeDisable(OrxCamDeviceHandle device);

int32_t OrxCamDeviceGcGetConfig(OrxCamDeviceHandle device, void* config);
int32_t OrxCamDeviceGcSetConfig(OrxCamDeviceHandle device, const void* config);
int32_t OrxCamDeviceGcEnable(OrxCamDeviceHandle device);
int32_t OrxCamDeviceGcDisable(OrxCamDeviceHandle device);

int32_t OrxCamDeviceGWdrGetConfig(OrxCamDeviceHandle device, void* config);
int32_t OrxCamDeviceGWdrSetConfig(OrxCamDeviceHandle device, const void* config);
int32_t OrxCamDeviceGWdrEnable(OrxCamDeviceHandle device);
int32_t OrxCamDeviceGWdrDisable(OrxCamDeviceHandle device);

int32_t OrxCamDeviceLscGetConfig(OrxCamDeviceHandle device, void* config);
int32_t OrxCamDeviceLscSetConfig(OrxCamDeviceHandle device, const void* config);
int32_t OrxCamDeviceLscEnable(OrxCamDeviceHandle device);
int32_t OrxCamDeviceLscDisable(OrxCamDeviceHandle device);

int32_t OrxCamDeviceWdrGetConfig(OrxCamDeviceHandle device, void* config);
int32_t OrxCamDeviceWdrSetConfig(OrxCamDeviceHandle device, const void* config);
int32_t OrxCamDeviceWdrEnable(OrxCamDeviceHandle device);
int32_t OrxCamDeviceWdrDisable(OrxCamDeviceHandle device);

/* The extra selector gives this pair a different signature from the other blocks' configuration
   calls. It needs its own function-pointer type or a wrapper; calling it through a cast pointer is
   undefined behaviour. */
int32_t OrxCamDeviceCpdGetConfig(OrxCamDeviceHandle device, uint32_t selector, void* config);
int32_t OrxCamDeviceCpdSetConfig(OrxCamDeviceHandle device, uint32_t selector, const void* config);
int32_t OrxCamDeviceCpdExpandEnable(OrxCamDeviceHandle device);
int32_t OrxCamDeviceCpdExpandDisable(OrxCamDeviceHandle device);

int32_t OrxCamDeviceDmscGetConfig(OrxCamDeviceHandle device, void* config);
int32_t OrxCamDeviceDmscSetConfig(OrxCamDeviceHandle device, const void* config);
int32_t OrxCamDeviceDmscEnable(OrxCamDeviceHandle device);
int32_t OrxCamDeviceDmscDisable(OrxCamDeviceHandle device);
int32_t OrxCamDeviceDmscGetThreshold(OrxCamDeviceHandle device, uint8_t* threshold);
int32_t OrxCamDeviceDmscSetThreshold(OrxCamDeviceHandle device, uint8_t threshold);
int32_t OrxCamDeviceDmscCacEnable(OrxCamDeviceHandle device);
int32_t OrxCamDeviceDmscCacDisable(OrxCamDeviceHandle device);
int32_t OrxCamDeviceDmscFltEnable(OrxCamDeviceHandle device);
int32_t OrxCamDeviceDmscFltDisable(OrxCamDeviceHandle device);

/* Digital gain offers just enable and status here, with no disable or configuration call for
   generic block code to use. */
int32_t OrxCamDeviceDgEnable(OrxCamDeviceHandle device);
int32_t OrxCamDeviceDgGetStatus(OrxCamDeviceHandle device, void* status);

int32_t OrxCamDeviceExpV2Enable(OrxCamDeviceHandle device);
/* There is no matching read call, so a caller that wants to change single fields later must keep
   its own copy of the configuration. */
int32_t OrxCamDeviceExpV2SetConfig(OrxCamDeviceHandle device, const void* config);
int32_t OrxCamDeviceExpV2SetMeasureWindow(OrxCamDeviceHandle device,
                                          const OrxCamExpV2Window* window);
int32_t OrxCamDeviceExpV2GetStatistics(OrxCamDeviceHandle device,
                                       OrxCamExpV2Statistics* statistics);

#ifdef __cplusplus
}
#endif

#endif
