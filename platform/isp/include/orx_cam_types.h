/* Types of the ISP device library (libisp_driver.so): the device handle, its
 * status codes, path numbers, pixel formats and the structures that the core
 * calls (device creation, paths, buffers, metadata, sensor query) pass.
 *
 * Every structure with fixed offsets is checked field by field below; where a
 * field's meaning belongs to the device library alone it is named reserved and
 * left zero by callers. All values are little-endian, pointers 64-bit. */
#ifndef ORX_CAM_TYPES_H
#define ORX_CAM_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define ORX_STATIC_ASSERT(cond, text) static_assert(cond, text)
#else
#define ORX_STATIC_ASSERT(cond, text) _Static_assert(cond, text)
#endif

#define ORX_ASSERT_AT(type, field, offset) \
    ORX_STATIC_ASSERT(offsetof(type, field) == (offset), #type "." #field " at " #offset)
#define ORX_ASSERT_SIZE(type, size) ORX_STATIC_ASSERT(sizeof(type) == (size), #type " size")

ORX_STATIC_ASSERT(sizeof(void*) == 8, "the device library's structures hold 64-bit pointers");

#ifdef __cplusplus
extern "C" {
#endif

/* The device handle: an opaque pointer-sized value written by
 * OrxCamDeviceCreate and passed first to every other call. */
typedef struct OrxCamDeviceObject* OrxCamDeviceHandle;

/* The sensor driver that OrxCamDeviceSensorMapping hands out (it lives in
 * libsensor_drv.so); opaque to callers. */
typedef struct OrxCamSensorDriver OrxCamSensorDriver;

/* Status codes: every function returns 0 or one of these (all negative, so
 * that they never meet the framework's positive codes or camflow's -1). */
typedef int32_t OrxCamStatus;
enum {
    ORX_CAM_OK = 0,
    ORX_CAM_ERR_HANDLE = -101,     /* null or unknown device handle */
    ORX_CAM_ERR_ARGUMENT = -102,   /* null pointer, value out of range, bad format */
    ORX_CAM_ERR_STATE = -103,      /* the call does not fit the device's or path's state */
    ORX_CAM_ERR_NOT_FOUND = -104,  /* unknown sensor name, memory id or register */
    ORX_CAM_ERR_BUSY = -105,       /* a resource is still in use (buffers held, pool on memory) */
    ORX_CAM_ERR_TIMEOUT = -106,    /* no buffer became ready within the dequeue wait */
    ORX_CAM_ERR_NO_MEMORY = -107,  /* allocation failed or too many memories */
    ORX_CAM_ERR_NOT_OWNER = -108,  /* enqueue of a buffer that was not dequeued from that path */
    ORX_CAM_ERR_UNSUPPORTED = -109 /* the operation does not exist for this path or block */
};

/* Path numbers and the path-streaming mask (bit n switches path n). */
enum {
    ORX_CAM_PATH_MAIN = 0,   /* output: main picture */
    ORX_CAM_PATH_SELF1 = 1,  /* output */
    ORX_CAM_PATH_SELF2 = 2,  /* output */
    ORX_CAM_PATH_RAW0 = 3,   /* output: raw Bayer with metadata */
    ORX_CAM_PATH_RAW1 = 4,   /* output: raw Bayer with metadata (second raw output) */
    ORX_CAM_PATH_META = 5,   /* output: buffer chain only */
    ORX_CAM_PATH_INPUT0 = 6, /* input, format port 0 */
    ORX_CAM_PATH_INPUT1 = 7, /* input, format port 1 */
    ORX_CAM_PATH_COUNT = 8
};

/* Pixel format codes (the format code of the input and output formats).
 * Output paths take any of them except the multi-exposure codes; their raw
 * sample width comes from the output format's bits per sample. */
enum {
    ORX_CAM_FMT_NV12 = 0,        /* Y plane, then interleaved U,V at half size: w*h*3/2 */
    ORX_CAM_FMT_NV16 = 1,        /* Y plane, then interleaved U,V at half width: w*h*2 */
    ORX_CAM_FMT_YUYV = 2,        /* packed 4:2:2: w*h*2 */
    ORX_CAM_FMT_RAW8 = 10,       /* Bayer RGGB, one byte per sample: w*h */
    ORX_CAM_FMT_RAW10 = 11,      /* Bayer RGGB, 16-bit little-endian samples: w*h*2 */
    ORX_CAM_FMT_RAW12 = 12,      /* as RAW10, 12 significant bits */
    ORX_CAM_FMT_RAW16 = 13,      /* as RAW10, 16 significant bits */
    ORX_CAM_FMT_RAW12_2EXP = 14, /* inputs only: two RAW12 exposures one after the other */
    ORX_CAM_FMT_RAW12_3EXP = 15  /* inputs only: three RAW12 exposures */
};

/* Device creation record (72 bytes). */
typedef struct OrxCamDeviceCreation {
    uint32_t reserved0;    /* 0 */
    uint32_t sourceKind;   /* 1 = camera sensor, 2 = user input */
    char sensorName[20];   /* NUL-terminated; "UserInput" for user input */
    uint32_t deviceMode;   /* 0, 1 or 2 */
    uint32_t deviceParam1; /* set when deviceMode is 1 or 2 */
    uint32_t deviceParam0; /* set when deviceMode is 2 */
    uint64_t reserved1;    /* 0 */
    uint32_t tiles[4];     /* tile words */
    uint32_t instance;     /* 1 */
    uint32_t reserved2;    /* 0 */
} OrxCamDeviceCreation;
ORX_ASSERT_AT(OrxCamDeviceCreation, sourceKind, 4);
ORX_ASSERT_AT(OrxCamDeviceCreation, sensorName, 8);
ORX_ASSERT_AT(OrxCamDeviceCreation, deviceMode, 28);
ORX_ASSERT_AT(OrxCamDeviceCreation, deviceParam1, 32);
ORX_ASSERT_AT(OrxCamDeviceCreation, deviceParam0, 36);
ORX_ASSERT_AT(OrxCamDeviceCreation, reserved1, 40);
ORX_ASSERT_AT(OrxCamDeviceCreation, tiles, 48);
ORX_ASSERT_AT(OrxCamDeviceCreation, instance, 64);
ORX_ASSERT_SIZE(OrxCamDeviceCreation, 72);

enum { ORX_CAM_SOURCE_SENSOR = 1, ORX_CAM_SOURCE_USER_INPUT = 2 };

/* Buffer chain configuration (six words; camflow passes 0, 4, 1, 10, 1, 30000).
 * depth is the most buffers the chain holds: a pool may not have more. */
typedef struct OrxCamBufChain {
    uint32_t mode;
    uint32_t depth;
    uint32_t words[4];
} OrxCamBufChain;
ORX_ASSERT_AT(OrxCamBufChain, depth, 4);
ORX_ASSERT_SIZE(OrxCamBufChain, 24);

/* Input format (OrxCamDeviceSetInFormat; port 0 is path 6, port 1 path 7). */
typedef struct OrxCamInFormat {
    uint32_t width;
    uint32_t height;
    uint32_t format; /* ORX_CAM_FMT_* */
    uint32_t reserved;
    uint32_t param0; /* passed through from the input record (offset 0) */
    uint32_t param1; /* passed through from the input record (offset 36) */
} OrxCamInFormat;
ORX_ASSERT_AT(OrxCamInFormat, format, 8);
ORX_ASSERT_AT(OrxCamInFormat, param0, 16);
ORX_ASSERT_AT(OrxCamInFormat, param1, 20);
ORX_ASSERT_SIZE(OrxCamInFormat, 24);

/* Output format (OrxCamDeviceSetOutFormat; port n is output path n). */
typedef struct OrxCamOutFormat {
    uint32_t width;
    uint32_t height;
    uint32_t format;        /* ORX_CAM_FMT_* */
    uint32_t bitsPerSample; /* 8, 10 or 12 */
    uint8_t reserved[20];   /* zero */
} OrxCamOutFormat;
ORX_ASSERT_AT(OrxCamOutFormat, bitsPerSample, 12);
ORX_ASSERT_SIZE(OrxCamOutFormat, 36);

/* Buffer pool configuration (OrxCamDeviceCreateBufPool, 40 bytes). With
 * allocate set the pool's buffers live in the caller's device memories
 * (identifiers and addresses from OrxCamDeviceAllocResMemory, one per buffer);
 * with it clear the device allocates them itself. */
typedef struct OrxCamBufPool {
    uint32_t allocate;
    uint32_t count;      /* 1 to 4 */
    uint32_t bufferSize; /* at least the path's buffer size */
    uint32_t reserved0;
    const uint32_t* memoryIds;
    uint32_t mapped; /* 1 */
    uint32_t reserved1;
    const uint64_t* memoryAddresses;
} OrxCamBufPool;
ORX_ASSERT_AT(OrxCamBufPool, count, 4);
ORX_ASSERT_AT(OrxCamBufPool, bufferSize, 8);
ORX_ASSERT_AT(OrxCamBufPool, memoryIds, 16);
ORX_ASSERT_AT(OrxCamBufPool, mapped, 24);
ORX_ASSERT_AT(OrxCamBufPool, memoryAddresses, 32);
ORX_ASSERT_SIZE(OrxCamBufPool, 40);

/* Per-frame metadata block of an output buffer (raw paths 3 and 4). Group A
 * holds the frame's mean of each Bayer channel (R, Gr, Gb, B, 0..1), group B
 * the exposure time in microseconds, the analogue gain, the digital gain and
 * the focus sharpness; a metadata configuration overrides the frame index and
 * both groups of the next frame made from injected input. */
typedef struct OrxCamMetadata {
    uint64_t timestampNs; /* monotonic clock */
    uint32_t width;
    uint32_t height;
    uint32_t format;
    uint32_t bitsPerSample;
    float exposureUs;
    float analogGain;
    float digitalGain;
    uint32_t focusPosition;
    float meanLuma;      /* 0..1 */
    uint32_t sourceKind; /* 1 sensor, 2 injected input */
    uint32_t path;
    uint32_t reserved0;
    uint32_t frameIndex;
    uint32_t reserved1;
    float groupA[4];
    float groupB[4];
} OrxCamMetadata;
ORX_ASSERT_AT(OrxCamMetadata, frameIndex, 56);
ORX_ASSERT_AT(OrxCamMetadata, groupA, 64);
ORX_ASSERT_AT(OrxCamMetadata, groupB, 80);
ORX_ASSERT_SIZE(OrxCamMetadata, 96);

/* Device buffer, handed out by OrxCamDeviceDeQueBuffer and given back, the
 * same pointer, with OrxCamDeviceEnQueBuffer. */
typedef struct OrxCamBuffer {
    uint32_t index; /* number of the buffer in its pool */
    uint32_t size;  /* bytes of frame data */
    uint32_t path;
    uint32_t reserved0;
    uint64_t timestampNs;
    uint32_t memoryId;
    uint32_t frameIndex;
    OrxCamMetadata* metadata; /* null on paths without metadata */
    uint64_t address;         /* device address of the data */
    void* data;
    uint64_t reserved1;
} OrxCamBuffer;
ORX_ASSERT_AT(OrxCamBuffer, size, 4);
ORX_ASSERT_AT(OrxCamBuffer, metadata, 32);
ORX_ASSERT_AT(OrxCamBuffer, data, 48);
ORX_ASSERT_SIZE(OrxCamBuffer, 64);

/* Metadata configuration of injected frames (776,712 bytes; only the first 36
 * bytes carry values, the rest stays zero). */
#define ORX_CAM_METADATA_CONFIG_SIZE 776712u
typedef struct OrxCamMetadataConfig {
    uint32_t frameIndex;
    float groupA[4];
    float groupB[4];
    uint8_t reserved[ORX_CAM_METADATA_CONFIG_SIZE - 36];
} OrxCamMetadataConfig;
ORX_ASSERT_AT(OrxCamMetadataConfig, groupA, 4);
ORX_ASSERT_AT(OrxCamMetadataConfig, groupB, 20);
ORX_ASSERT_AT(OrxCamMetadataConfig, reserved, 36);
ORX_ASSERT_SIZE(OrxCamMetadataConfig, ORX_CAM_METADATA_CONFIG_SIZE);

/* One sensor mode of the sensor query (seventeen words, 68 bytes). */
typedef struct OrxCamSensorMode {
    uint32_t reserved0;     /* w0 */
    uint32_t reserved1;     /* w1 */
    uint32_t reserved2;     /* w2 */
    uint32_t maxExposureUs; /* w3 */
    uint32_t minExposureUs; /* w4 */
    uint32_t maxGainMilli;  /* w5: highest total gain times 1000 */
    uint32_t bitDepth;      /* w6 */
    uint32_t secondRaw;     /* w7: 1 = the mode feeds the second raw output (path 4) */
    uint32_t lanes;         /* w8: MIPI lanes */
    uint32_t bayerPattern;  /* w9: 0 RGGB, 1 GRBG, 2 GBRG, 3 BGGR */
    uint32_t frameRate;     /* w10: frames per second */
    uint32_t hdr;           /* w11: non-zero for a multi-exposure mode */
    uint32_t width;         /* w12 */
    uint32_t height;        /* w13 */
    uint32_t dataType;      /* w14: MIPI data type */
    uint32_t binning;       /* w15: 1 = full, 2 = 2x2 binned */
    uint32_t index;         /* w16: the mode's index for OrxCamDeviceSensorOpen */
} OrxCamSensorMode;
ORX_ASSERT_AT(OrxCamSensorMode, maxExposureUs, 12);
ORX_ASSERT_AT(OrxCamSensorMode, secondRaw, 28);
ORX_ASSERT_AT(OrxCamSensorMode, frameRate, 40);
ORX_ASSERT_AT(OrxCamSensorMode, index, 64);
ORX_ASSERT_SIZE(OrxCamSensorMode, 68);

#define ORX_CAM_SENSOR_MODES_MAX 12
typedef struct OrxCamSensorQuery {
    uint32_t count;
    OrxCamSensorMode modes[ORX_CAM_SENSOR_MODES_MAX];
} OrxCamSensorQuery;
ORX_ASSERT_AT(OrxCamSensorQuery, modes, 4);
ORX_ASSERT_SIZE(OrxCamSensorQuery, 820);

/* The automatic exposure, focus and white-balance algorithm packages
 * (Orx3aAeLib, Orx3aAfLib, Orx3aAwbLib). Each registration call takes only
 * its own kind of package. */
typedef struct OrxCam3aLib {
    char name[16];
    uint32_t kind; /* 1 exposure, 2 focus, 3 white balance */
    uint32_t version;
} OrxCam3aLib;
enum { ORX_CAM_3A_AE = 1, ORX_CAM_3A_AF = 2, ORX_CAM_3A_AWB = 3 };

/* The calibration image handed to OrxCamDeviceLoadCalibration. */
#define ORX_CAM_CALIBRATION_SIZE 1040u

#ifdef __cplusplus
}
#endif

#endif
