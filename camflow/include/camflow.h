/* camflow: the ISP driver library a camera host application links
 * (libcamflow.so). The host fills a KalDriverParams record with its buffer
 * queues, its parameter database and its logger, then calls
 *
 *   KalDriver_open(&params, &driver);   driver object, JSON writer, records
 *   KalDriver_init(driver);             device, sensor, paths, unit pass
 *   KalDriver_stream(driver, 1); ...    sessions on worker threads
 *   KalDriver_stream(driver, 0);
 *   KalDriver_deinit(driver);           device down, display thread joined
 *   KalDriver_close(&driver);           everything released, pointer cleared
 *
 * Every function returns a signed 32-bit status, 0 for success; statuses of
 * the framework and device libraries pass up unchanged. camflow adds -1 (a
 * file or display failure) and 13 (a path type without buffer table).
 *
 * The records below are the library's own objects; hosts read them but do
 * not write them. The session counters (passes, loops), the running flags and
 * the counters appended to KalDriverUnits and gstPipeline change on worker
 * threads: read them with an atomic load (__atomic_load_n in C,
 * std::atomic_ref in C++). camflow/README.md describes threads, traces and
 * the display. */
#ifndef CAMFLOW_H
#define CAMFLOW_H

#include <stddef.h>
#include <stdint.h>

#include "kal_common.h"
#include "kal_database.h"
#include "kal_json.h"
#include "kal_status.h"

#ifdef __cplusplus
extern "C" {
#define CAMFLOW_STATIC_ASSERT(condition, text) static_assert(condition, text)
#else
#define CAMFLOW_STATIC_ASSERT(condition, text) _Static_assert(condition, text)
#endif

#define CAMFLOW_AT(type, field, offset) \
    CAMFLOW_STATIC_ASSERT(offsetof(type, field) == (offset), #type "." #field " at " #offset)
#define CAMFLOW_SIZE(type, size) CAMFLOW_STATIC_ASSERT(sizeof(type) == (size), #type " size")

/* camflow's own statuses. */
enum { KAL_DRIVER_STATUS_FILE = -1, KAL_DRIVER_STATUS_NO_BUFFER_TABLE = 13 };

/* ---- Open parameters (88 bytes, the host's; copied whole at open) ---- */
typedef struct KalDriverParams {
    KalCommonBufferQueue* injectQueue;     /* frames to inject, one slice each */
    KalCommonBufferQueue* injectMetaQueue; /* JSON metadata sets to inject */
    KalCommonBufferQueue* rawQueue;        /* receives raw frames */
    KalCommonBufferQueue* statisticsQueue; /* receives metadata JSON texts */
    KalCommonBufferQueue* streamQueue;     /* receives main-path frames */
    KalDatabase database;
    uint8_t skipPipeline; /* bit 0: init runs no unit pass */
    uint8_t inert;        /* bit 0: every driver call returns 0 at once */
    /* Added by this library, in what was padding (so the record keeps its
     * size and every other field its offset; a host that zero-fills the
     * record gets the default). Bit 0 set: path 0 gets no display, so
     * nothing GStreamer or Wayland is started or printed; the stream session
     * still delivers its frames. Clear (the default): the display is built
     * as camflow/README.md describes. */
    uint8_t noDisplay;
    uint8_t reserved51[5];
    KalCommonLogger* logger; /* handed to the units */
    uint32_t mode;           /* 1: drive the ISP; anything else: no units, no sessions */
    uint8_t reserved68[4];
    uint64_t unitsWord;       /* handed on to the units object */
    uint64_t writerParameter; /* third argument of KalJsonWriter_open */
} KalDriverParams;
CAMFLOW_AT(KalDriverParams, injectQueue, 0);
CAMFLOW_AT(KalDriverParams, injectMetaQueue, 8);
CAMFLOW_AT(KalDriverParams, rawQueue, 16);
CAMFLOW_AT(KalDriverParams, statisticsQueue, 24);
CAMFLOW_AT(KalDriverParams, streamQueue, 32);
CAMFLOW_AT(KalDriverParams, database, 40);
CAMFLOW_AT(KalDriverParams, skipPipeline, 48);
CAMFLOW_AT(KalDriverParams, inert, 49);
CAMFLOW_AT(KalDriverParams, noDisplay, 50);
CAMFLOW_AT(KalDriverParams, logger, 56);
CAMFLOW_AT(KalDriverParams, mode, 64);
CAMFLOW_AT(KalDriverParams, unitsWord, 72);
CAMFLOW_AT(KalDriverParams, writerParameter, 80);
CAMFLOW_SIZE(KalDriverParams, 88);

/* ---- Units object ---- */

/* The calibration image handed to the device (1040 bytes); filled by
 * KalDriverUnits_calibration_process, emptied by KalDriverUnits_calibration_clean.
 * Arrays belong to the units object. */
typedef struct KalDriverCalibration1 {
    char name[50];
    char label[50];
    uint32_t value;
    KalDatabaseCalibrationPoint* points;
    uint8_t pointCount;
    uint8_t reserved113[7];
} KalDriverCalibration1;
CAMFLOW_AT(KalDriverCalibration1, value, 100);
CAMFLOW_AT(KalDriverCalibration1, points, 104);
CAMFLOW_AT(KalDriverCalibration1, pointCount, 112);
CAMFLOW_SIZE(KalDriverCalibration1, 120);

typedef struct KalDriverCalibrationImage {
    char headers[5][50];
    uint8_t reserved250[6];
    KalDriverCalibration1* section1;
    uint8_t section1Count;
    uint8_t reserved265[7];
    KalDatabaseCalibration2* section2;
    uint16_t section2Count;
    uint8_t reserved282[6];
    KalDatabaseCalibration3* section3;
    uint16_t section3Count;
    uint8_t reserved298[6];
    void* section4; /* elements of 17852 bytes: a section-4 record element without its lead */
    uint16_t section4Count;
    uint8_t reserved314[6];
    void* colorMatrix; /* elements of 120 bytes */
    uint16_t colorMatrixCount;
    uint8_t reserved330[30];
    void* pointer360;
    uint8_t reserved368[8];
    void* blackLevel; /* elements of 116 bytes */
    uint16_t blackLevelCount;
    uint8_t reserved386[6];
    void* pointer392;
    uint8_t reserved400[536];
    KalDatabaseCalibrationDemosaic* demosaic;
    uint16_t demosaicCount;
    uint8_t reserved946[6];
    KalDatabaseCalibration8* section8;
    uint16_t section8Count;
    uint8_t reserved962[22];
    char trailer[50];
    uint8_t reserved1034[6];
} KalDriverCalibrationImage;
CAMFLOW_AT(KalDriverCalibrationImage, section1, 256);
CAMFLOW_AT(KalDriverCalibrationImage, section1Count, 264);
CAMFLOW_AT(KalDriverCalibrationImage, section2, 272);
CAMFLOW_AT(KalDriverCalibrationImage, section2Count, 280);
CAMFLOW_AT(KalDriverCalibrationImage, section3, 288);
CAMFLOW_AT(KalDriverCalibrationImage, section3Count, 296);
CAMFLOW_AT(KalDriverCalibrationImage, section4, 304);
CAMFLOW_AT(KalDriverCalibrationImage, section4Count, 312);
CAMFLOW_AT(KalDriverCalibrationImage, colorMatrix, 320);
CAMFLOW_AT(KalDriverCalibrationImage, colorMatrixCount, 328);
CAMFLOW_AT(KalDriverCalibrationImage, pointer360, 360);
CAMFLOW_AT(KalDriverCalibrationImage, blackLevel, 376);
CAMFLOW_AT(KalDriverCalibrationImage, blackLevelCount, 384);
CAMFLOW_AT(KalDriverCalibrationImage, pointer392, 392);
CAMFLOW_AT(KalDriverCalibrationImage, demosaic, 936);
CAMFLOW_AT(KalDriverCalibrationImage, demosaicCount, 944);
CAMFLOW_AT(KalDriverCalibrationImage, section8, 952);
CAMFLOW_AT(KalDriverCalibrationImage, section8Count, 960);
CAMFLOW_AT(KalDriverCalibrationImage, trailer, 984);
CAMFLOW_SIZE(KalDriverCalibrationImage, 1040);

/* One channel: a device path's memories and the host queue it feeds or drains.
 * Channels are numbered like the sessions: 1 inject, 3 raw, 4 statistics,
 * 5 stream; 2 holds only the memories of path 5, and 0 only those of path 4
 * (the second raw path, whose frames go to the raw channel's queue). */
typedef struct KalDriverUnitsChannel {
    uint32_t memoryIds[4];
    uint64_t memoryAddresses[4];
    KalCommonBufferQueue* queue;
    KalCommonBufferQueue* metaQueue; /* inject channel only */
    char name[40];
} KalDriverUnitsChannel;
CAMFLOW_AT(KalDriverUnitsChannel, memoryIds, 0);
CAMFLOW_AT(KalDriverUnitsChannel, memoryAddresses, 16);
CAMFLOW_AT(KalDriverUnitsChannel, queue, 48);
CAMFLOW_AT(KalDriverUnitsChannel, metaQueue, 56);
CAMFLOW_AT(KalDriverUnitsChannel, name, 64);
CAMFLOW_SIZE(KalDriverUnitsChannel, 104);

/* The device creation record (72 bytes) handed to the device library. */
typedef struct KalDriverUnitsCreation {
    uint32_t reserved0;
    uint32_t sourceKind; /* 1 sensor (input mode 2), 2 user input */
    char sensorName[20]; /* NUL-terminated; "UserInput" for user input */
    uint32_t deviceMode; /* "DVC" mode */
    uint32_t deviceParam1;
    uint32_t deviceParam0;
    uint64_t reserved40;
    uint32_t tiles[4]; /* "TL" t3, t0, t1, t2 */
    uint32_t instance; /* 1 */
    uint32_t reserved68;
} KalDriverUnitsCreation;
CAMFLOW_AT(KalDriverUnitsCreation, sourceKind, 4);
CAMFLOW_AT(KalDriverUnitsCreation, sensorName, 8);
CAMFLOW_AT(KalDriverUnitsCreation, deviceMode, 28);
CAMFLOW_AT(KalDriverUnitsCreation, deviceParam1, 32);
CAMFLOW_AT(KalDriverUnitsCreation, deviceParam0, 36);
CAMFLOW_AT(KalDriverUnitsCreation, reserved40, 40);
CAMFLOW_AT(KalDriverUnitsCreation, tiles, 48);
CAMFLOW_AT(KalDriverUnitsCreation, instance, 64);
CAMFLOW_SIZE(KalDriverUnitsCreation, 72);

/* The units open record (80 bytes), copied whole into the head of the units
 * object. */
typedef struct KalDriverUnitsOpen {
    KalCommonBufferQueue* injectQueue;
    KalCommonBufferQueue* injectMetaQueue;
    KalCommonBufferQueue* rawQueue;
    KalCommonBufferQueue* statisticsQueue;
    KalCommonBufferQueue* streamQueue;
    void* device; /* zero */
    KalDatabase database;
    KalJsonWriter writer;
    KalCommonLogger* logger;
    uint64_t unitsWord;
} KalDriverUnitsOpen;
CAMFLOW_AT(KalDriverUnitsOpen, device, 40);
CAMFLOW_AT(KalDriverUnitsOpen, database, 48);
CAMFLOW_AT(KalDriverUnitsOpen, writer, 56);
CAMFLOW_AT(KalDriverUnitsOpen, logger, 64);
CAMFLOW_AT(KalDriverUnitsOpen, unitsWord, 72);
CAMFLOW_SIZE(KalDriverUnitsOpen, 80);

enum { KAL_DRIVER_CHANNELS = 6 };

typedef struct KalDriverUnits {
    KalCommonBufferQueue* injectQueue;
    KalCommonBufferQueue* injectMetaQueue;
    KalCommonBufferQueue* rawQueue;
    KalCommonBufferQueue* statisticsQueue;
    KalCommonBufferQueue* streamQueue;
    void* device; /* the device handle; zero when no device exists */
    KalDatabase database;
    KalJsonWriter writer;
    KalCommonLogger* logger;
    uint64_t unitsWord;
    KalDriverUnitsChannel channels[KAL_DRIVER_CHANNELS];
    KalDriverCalibrationImage calibration;
    KalDriverUnitsCreation creation;
    KalDatabaseCalibration* clb;
    KalDatabaseDevice* dvc;
    KalDatabaseInput* ipt;
    KalDatabaseMeta* mt;
    KalDatabaseOutput* opt;
    KalDatabaseSensor* ss;
    KalDatabaseTile* tl;
    char name[32]; /* "Units" */
    uint32_t inputMode;
    uint8_t reserved1908[4];
    KalJsonReader reader;
    KalCommonSemaphore* semaphore;
    /* Added by this library: injected frames refused because they were
     * longer than their slice of the device buffer. */
    uint64_t injectRefused;
    /* Added by this library: which of the device steps that deinit undoes
     * init has done (KAL_DRIVER_UNITS_UP_* bits), so that a deinit after a
     * failed init undoes only those. */
    uint32_t upSteps;
    /* Added by this library: bit 0 of the host's KalDriverParams.noDisplay,
     * copied by KalDriver_open; path 0's set-up then builds no display. */
    uint8_t noDisplay;
    /* Added by this library: the path-streaming bits that KalDriverUnits_raw
     * and KalDriverUnits_stream switched on and not off again; deinit
     * switches them off before it disconnects the camera. */
    uint8_t streaming;
    uint8_t reserved1942[2];
} KalDriverUnits;

enum {
    KAL_DRIVER_UNITS_UP_CONNECTED = 1u << 0,
    KAL_DRIVER_UNITS_UP_AE = 1u << 1,
    KAL_DRIVER_UNITS_UP_AF = 1u << 2,
    KAL_DRIVER_UNITS_UP_AWB = 1u << 3
};
CAMFLOW_AT(KalDriverUnits, device, 40);
CAMFLOW_AT(KalDriverUnits, unitsWord, 72);
CAMFLOW_AT(KalDriverUnits, channels, 80);
CAMFLOW_AT(KalDriverUnits, calibration, 704);
CAMFLOW_AT(KalDriverUnits, creation, 1744);
CAMFLOW_AT(KalDriverUnits, clb, 1816);
CAMFLOW_AT(KalDriverUnits, dvc, 1824);
CAMFLOW_AT(KalDriverUnits, ipt, 1832);
CAMFLOW_AT(KalDriverUnits, mt, 1840);
CAMFLOW_AT(KalDriverUnits, opt, 1848);
CAMFLOW_AT(KalDriverUnits, ss, 1856);
CAMFLOW_AT(KalDriverUnits, tl, 1864);
CAMFLOW_AT(KalDriverUnits, name, 1872);
CAMFLOW_AT(KalDriverUnits, inputMode, 1904);
CAMFLOW_AT(KalDriverUnits, reader, 1912);
CAMFLOW_AT(KalDriverUnits, semaphore, 1920);
CAMFLOW_AT(KalDriverUnits, injectRefused, 1928);
CAMFLOW_AT(KalDriverUnits, upSteps, 1936);
CAMFLOW_AT(KalDriverUnits, noDisplay, 1940);
CAMFLOW_AT(KalDriverUnits, streaming, 1941);
CAMFLOW_SIZE(KalDriverUnits, 1944);

/* ---- Driver object ---- */

typedef KalStatus (*KalDriverUnitsLoop)(KalDriverUnits* units);

struct KalDriver;

/* A session: a worker thread calling its loop function while running is 1.
 * Numbers: 1 inject, 3 raw, 4 statistics, 5 stream (0 and 2 unused). */
typedef struct KalDriverSession {
    char name[32];
    uint64_t passes; /* loop calls since the session started (atomic) */
    uint64_t loops;  /* those that returned 0 (atomic) */
    KalDriverUnitsLoop loop;
    KalCommonTask* task;
    uint8_t running; /* 1 while switched on (atomic) */
    uint8_t reserved65[7];
    struct KalDriver* driver;
} KalDriverSession;
CAMFLOW_AT(KalDriverSession, passes, 32);
CAMFLOW_AT(KalDriverSession, loops, 40);
CAMFLOW_AT(KalDriverSession, loop, 48);
CAMFLOW_AT(KalDriverSession, task, 56);
CAMFLOW_AT(KalDriverSession, running, 64);
CAMFLOW_AT(KalDriverSession, driver, 72);
CAMFLOW_SIZE(KalDriverSession, 80);

enum {
    KAL_DRIVER_SESSIONS = 6,
    KAL_DRIVER_SESSION_INJECT = 1,
    KAL_DRIVER_SESSION_RAW = 3,
    KAL_DRIVER_SESSION_STATISTICS = 4,
    KAL_DRIVER_SESSION_STREAM = 5
};

typedef struct KalDriver {
    KalDriverParams params;
    KalDatabaseInput* ipt;
    KalDatabaseOutput* opt;
    KalDatabaseReport* rpt;
    KalDatabaseSensor* ss;
    char name[32];         /* "Driver" */
    KalDriverUnits* units; /* null unless mode is 1 */
    uint8_t initialised;   /* bit 0: between init and deinit */
    uint8_t reserved161[3];
    /* Added by this library: the driver's lock (0 free), held by the session
     * switches, init, deinit and close so that two host threads cannot switch
     * the same session at once. */
    uint32_t lock;
    KalJsonWriter writer;
    KalDriverSession sessions[KAL_DRIVER_SESSIONS];
} KalDriver;
CAMFLOW_AT(KalDriver, params, 0);
CAMFLOW_AT(KalDriver, ipt, 88);
CAMFLOW_AT(KalDriver, opt, 96);
CAMFLOW_AT(KalDriver, rpt, 104);
CAMFLOW_AT(KalDriver, ss, 112);
CAMFLOW_AT(KalDriver, name, 120);
CAMFLOW_AT(KalDriver, units, 152);
CAMFLOW_AT(KalDriver, initialised, 160);
CAMFLOW_AT(KalDriver, lock, 164);
CAMFLOW_AT(KalDriver, writer, 168);
CAMFLOW_AT(KalDriver, sessions, 176);
CAMFLOW_SIZE(KalDriver, 656);

/* ---- Display (one per process) ---- */
typedef struct KalDriverDisplay {
    void* pipeline;  /* GstElement*, null when there is none */
    void* appsrc;    /* GstElement* named "mysrc", null when there is none */
    void* mainLoop;  /* GMainLoop* */
    float frameRate; /* frames per second, from the sensor set-up */
    uint8_t reserved28[4];
    /* Added by this library (atomic): frames the sink has rendered, and
     * frames offered to the display and not shown (it had fallen behind, the
     * source refused them, or, counted when the display ends, the source took
     * them and the sink never rendered them). Frames still on their way are
     * in neither until the display ends; then the two add up to every frame
     * offered. */
    uint64_t framesShown;
    uint64_t framesDropped;
} KalDriverDisplay;
CAMFLOW_AT(KalDriverDisplay, appsrc, 8);
CAMFLOW_AT(KalDriverDisplay, mainLoop, 16);
CAMFLOW_AT(KalDriverDisplay, frameRate, 24);
CAMFLOW_AT(KalDriverDisplay, framesShown, 32);
CAMFLOW_AT(KalDriverDisplay, framesDropped, 40);
CAMFLOW_SIZE(KalDriverDisplay, 48);

extern KalDriverDisplay gstPipeline;

/* ---- Driver API ---- */
KalStatus KalDriver_open(const KalDriverParams* parameters, KalDriver** driver);
KalStatus KalDriver_init(KalDriver* driver);
KalStatus KalDriver_deinit(KalDriver* driver);
KalStatus KalDriver_close(KalDriver** driver);
KalStatus KalDriver_inject(KalDriver* driver, uint8_t on);
KalStatus KalDriver_raw(KalDriver* driver, uint8_t on);
KalStatus KalDriver_stream(KalDriver* driver, uint8_t on);
KalStatus KalDriver_pipeline(KalDriver* driver);

/* ---- Units core (called by the driver object) ---- */
KalStatus KalDriverUnits_open(const KalDriverUnitsOpen* record, KalDriverUnits** units);
KalStatus KalDriverUnits_init(KalDriverUnits* units);
KalStatus KalDriverUnits_deinit(KalDriverUnits* units);
KalStatus KalDriverUnits_close(KalDriverUnits** units);
KalStatus KalDriverUnits_raw(KalDriverUnits* units, uint8_t on);
KalStatus KalDriverUnits_stream(KalDriverUnits* units, uint8_t on);

/* ---- Session loops (called by the sessions) ---- */
KalStatus KalDriverUnits_loopInject(KalDriverUnits* units);
KalStatus KalDriverUnits_loopRaw(KalDriverUnits* units);
KalStatus KalDriverUnits_loopStatistics(KalDriverUnits* units);
KalStatus KalDriverUnits_loopStream(KalDriverUnits* units);
/* 1: hand the main-path frame to the host, 0: drop it (one in 333.3 ms). */
int32_t KalDriverUnits_allowStream(void);

/* ---- Display thread body ---- */
void* threadFunction(void* unused);

/* ---- Units present in this library ---- */
KalStatus KalDriverUnits_calibration_process(KalDriverUnits* units);
KalStatus KalDriverUnits_calibration_clean(KalDriverUnits* units);
KalStatus KalDriverUnits_register_process2(KalDriverUnits* units, KalDatabaseRegister* entry);
KalStatus KalDriverUnits_register_process(KalDriverUnits* units);
KalStatus KalDriverRegister_process(KalDriver* driver);
KalStatus KalDriverUnits_dump_process(KalDriverUnits* units);
KalStatus KalDriverDump_process(KalDriver* driver);

/* ---- ISP processing units ----
 * A units handler moves one block's settings between its database record and
 * the device (process) or reads them back into the record (statistics); it
 * returns 0 or the first failing call's status. A driver wrapper does nothing
 * for an inert driver and otherwise runs the handler on the driver's units. */
KalStatus KalDriverUnits_2DNoiseReduction_3_process(KalDriverUnits* units);
KalStatus KalDriverUnits_2DNoiseReduction_3_statistics(KalDriverUnits* units);
KalStatus KalDriver2DNoiseReduction_3_process(KalDriver* driver);
KalStatus KalDriver2DNoiseReduction_3_statistics(KalDriver* driver);
KalStatus KalDriverUnits_auto2DNoiseReduction_3_process(KalDriverUnits* units);
KalStatus KalDriverUnits_3DNoiseReduction_1_2_process(KalDriverUnits* units);
KalStatus KalDriverUnits_3DNoiseReduction_1_2_statistics(KalDriverUnits* units);
KalStatus KalDriver3DNoiseReduction_1_2_process(KalDriver* driver);
KalStatus KalDriver3DNoiseReduction_1_2_statistics(KalDriver* driver);
KalStatus KalDriverUnits_auto3DNoiseReduction_1_2_process(KalDriverUnits* units);
KalStatus KalDriverUnits_blackLevelSubtraction_process(KalDriverUnits* units);
KalStatus KalDriverUnits_blackLevelSubtraction_statistics(KalDriverUnits* units);
KalStatus KalDriverBlackLevelSubtraction_process(KalDriver* driver);
KalStatus KalDriverBlackLevelSubtraction_statistics(KalDriver* driver);
KalStatus KalDriverUnits_autoBlackLevelSubtraction_process(KalDriverUnits* units);
KalStatus KalDriverUnits_defectPixelClusterCorrection_process(KalDriverUnits* units);
KalStatus KalDriverUnits_defectPixelClusterCorrection_statistics(KalDriverUnits* units);
KalStatus KalDriverDefectPixelClusterCorrection_process(KalDriver* driver);
KalStatus KalDriverDefectPixelClusterCorrection_statistics(KalDriver* driver);
KalStatus KalDriverUnits_autoDefectPixelClusterCorrection_process(KalDriverUnits* units);
KalStatus KalDriverUnits_colorNoiseReduction_process(KalDriverUnits* units);
KalStatus KalDriverUnits_colorNoiseReduction_statistics(KalDriverUnits* units);
KalStatus KalDriverColorNoiseReduction_process(KalDriver* driver);
KalStatus KalDriverColorNoiseReduction_statistics(KalDriver* driver);
KalStatus KalDriverUnits_exposureControl_2_process(KalDriverUnits* units);
KalStatus KalDriverUnits_exposureControl_2_statistics(KalDriverUnits* units);
KalStatus KalDriverExposureControl_2_process(KalDriver* driver);
KalStatus KalDriverExposureControl_2_statistics(KalDriver* driver);
KalStatus KalDriverUnits_autoExposure_3_process(KalDriverUnits* units);
KalStatus KalDriverUnits_autoExposureStatistics_2_process(KalDriverUnits* units);
KalStatus KalDriverUnits_autoExposureStatistics_2_statistics(KalDriverUnits* units);
KalStatus KalDriverUnits_autoExposureMeasurement_2_process(KalDriverUnits* units);
KalStatus KalDriverUnits_whiteBalance_process(KalDriverUnits* units);
KalStatus KalDriverUnits_whiteBalance_statistics(KalDriverUnits* units);
KalStatus KalDriverWhiteBalance_process(KalDriver* driver);
KalStatus KalDriverWhiteBalance_statistics(KalDriver* driver);
KalStatus KalDriverUnits_autoWhiteBalance_3_process(KalDriverUnits* units);
KalStatus KalDriverUnits_autoWhiteBalance_3_statistics(KalDriverUnits* units);
KalStatus KalDriverUnits_colorCorrectionMatrix_process(KalDriverUnits* units);
KalStatus KalDriverUnits_colorCorrectionMatrix_statistics(KalDriverUnits* units);
KalStatus KalDriverColorCorrectionMatrix_process(KalDriver* driver);
KalStatus KalDriverColorCorrectionMatrix_statistics(KalDriver* driver);
KalStatus KalDriverUnits_focusControl_process(KalDriverUnits* units);
KalStatus KalDriverUnits_focusControl_statistics(KalDriverUnits* units);
KalStatus KalDriverFocusControl_process(KalDriver* driver);
KalStatus KalDriverFocusControl_statistics(KalDriver* driver);
KalStatus KalDriverUnits_autoFocusMeasurement_process(KalDriverUnits* units);
KalStatus KalDriverUnits_autoFocusMeasurement_statistics(KalDriverUnits* units);
KalStatus KalDriverAutoFocusMeasurement_process(KalDriver* driver);
KalStatus KalDriverAutoFocusMeasurement_statistics(KalDriver* driver);
KalStatus KalDriverUnits_autoFocus_3_process(KalDriverUnits* units);
KalStatus KalDriverUnits_compand_1_1_process(KalDriverUnits* units);
KalStatus KalDriverCompand_1_1_process(KalDriver* driver);
KalStatus KalDriverUnits_deMosaic_1_1_process(KalDriverUnits* units);
KalStatus KalDriverUnits_deMosaic_1_1_statistics(KalDriverUnits* units);
KalStatus KalDriverDeMosaic_1_1_process(KalDriver* driver);
KalStatus KalDriverDeMosaic_1_1_statistics(KalDriver* driver);
KalStatus KalDriverUnits_edgeEnhance_process(KalDriverUnits* units);
KalStatus KalDriverUnits_edgeEnhance_statistics(KalDriverUnits* units);
KalStatus KalDriverEdgeEnhance_process(KalDriver* driver);
KalStatus KalDriverEdgeEnhance_statistics(KalDriver* driver);
KalStatus KalDriverUnits_gammaCorrection_process(KalDriverUnits* units);
KalStatus KalDriverUnits_gammaCorrection_statistics(KalDriverUnits* units);
KalStatus KalDriverGammaCorrection_process(KalDriver* driver);
KalStatus KalDriverGammaCorrection_statistics(KalDriver* driver);
KalStatus KalDriverUnits_globalWideDynamicRange_process(KalDriverUnits* units);
KalStatus KalDriverUnits_globalWideDynamicRange_statistics(KalDriverUnits* units);
KalStatus KalDriverGlobalWideDynamicRange_process(KalDriver* driver);
KalStatus KalDriverGlobalWideDynamicRange_statistics(KalDriver* driver);
KalStatus KalDriverUnits_autoGlobalToneMapping_process(KalDriverUnits* units);
KalStatus KalDriverUnits_wideDynamicRange_3_1_process(KalDriverUnits* units);
KalStatus KalDriverUnits_wideDynamicRange_3_1_statistics(KalDriverUnits* units);
KalStatus KalDriverWideDynamicRange_3_1_process(KalDriver* driver);
KalStatus KalDriverWideDynamicRange_3_1_statistics(KalDriver* driver);
KalStatus KalDriverUnits_autoWideDynamicRange_5_2_1_process(KalDriverUnits* units);
KalStatus KalDriverUnits_lensShadingCorrection_process(KalDriverUnits* units);
KalStatus KalDriverLensShadingCorrection_process(KalDriver* driver);
KalStatus KalDriverUnits_isp_process(KalDriverUnits* units);
KalStatus KalDriverIsp_process(KalDriver* driver);
KalStatus KalDriverUnits_sensor_process(KalDriverUnits* units);
KalStatus KalDriverSensor_process(KalDriver* driver);
KalStatus KalDriverUnits_output_process(KalDriverUnits* units);
KalStatus KalDriverOutput_process(KalDriver* driver);
KalStatus KalDriverUnits_input_process(KalDriverUnits* units);
KalStatus KalDriverInput_process(KalDriver* driver);

#ifdef __cplusplus
}
#endif

#endif
