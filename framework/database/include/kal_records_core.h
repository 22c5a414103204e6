/* Records of the parameter database that describe the ISP set-up: input
 * ("IPT"), output ("OPT"), report ("RPT"), sensor ("SS"), device ("DVC"),
 * metadata ("MT"), tiles ("TL"), ISP ("ISP"), register ("RGT") and register
 * dump ("DUMP"). KalDatabase_query hands out pointers to the database's own
 * records; they stay valid, at the same address, until KalDatabase_close.
 *
 * Every offset that camflow relies on is checked below. Members named
 * reservedNN hold bytes no one reads; the loader leaves them zero. The tuning
 * file's name of each field is in framework/database (one table per record)
 * and in tuning/README.md. */
#ifndef KAL_RECORDS_CORE_H
#define KAL_RECORDS_CORE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define KAL_RECORD_ASSERT static_assert
#else
#define KAL_RECORD_ASSERT _Static_assert
#endif
/* A member sits at the byte offset that the device side expects. */
#define KAL_RECORD_AT(type, member, offset) \
    KAL_RECORD_ASSERT(offsetof(type, member) == (offset), #type "." #member " at " #offset)
#define KAL_RECORD_SIZE(type, size) KAL_RECORD_ASSERT(sizeof(type) == (size), #type " size")

/* Records hold pointers as 64-bit fields. */
KAL_RECORD_ASSERT(sizeof(void*) == 8, "the records need 64-bit pointers");

#ifdef __cplusplus
extern "C" {
#endif

/* One input path's format ("IPT" inputs[0] for path 6, inputs[1] for path 7). */
typedef struct KalDatabaseInputFormat {
    uint16_t formatWord4; /* passed through as the device input format's fifth word */
    uint8_t reserved2[6];
    uint64_t bufferSize; /* written when the path is set up */
    uint8_t enable;      /* bit 0: set the path up */
    uint8_t reserved17;
    uint16_t format; /* format code; above 13, the number of slices is format - 12 */
    uint32_t height;
    uint8_t reserved24[8];
    uint32_t width;
    uint16_t formatWord5; /* passed through as the device input format's sixth word */
    uint8_t active;       /* set to 1 once the path is set up */
    uint8_t reserved39;
} KalDatabaseInputFormat;
KAL_RECORD_AT(KalDatabaseInputFormat, formatWord4, 0);
KAL_RECORD_AT(KalDatabaseInputFormat, bufferSize, 8);
KAL_RECORD_AT(KalDatabaseInputFormat, enable, 16);
KAL_RECORD_AT(KalDatabaseInputFormat, format, 18);
KAL_RECORD_AT(KalDatabaseInputFormat, height, 20);
KAL_RECORD_AT(KalDatabaseInputFormat, width, 32);
KAL_RECORD_AT(KalDatabaseInputFormat, formatWord5, 36);
KAL_RECORD_AT(KalDatabaseInputFormat, active, 38);
KAL_RECORD_SIZE(KalDatabaseInputFormat, 40);

/* "IPT": frame rate, the two input paths and how frames are injected. */
typedef struct KalDatabaseInput {
    float frameRate; /* frames per second */
    uint8_t reserved4[4];
    KalDatabaseInputFormat inputs[2];
    uint8_t reserved88[40];
    uint32_t inputMode; /* 0 frames injected on path 6, 1 on path 7, 2 camera sensor */
    uint8_t reserved132;
    uint8_t consumeInjected; /* bit 0: injected buffers are deleted, not put back */
    uint8_t injectMetadata;  /* bit 0: the inject session takes metadata sets */
    uint8_t reserved135[10];
    uint8_t rawPath4; /* bit 0: raw frames come from path 4 instead of path 3 */
    uint8_t reserved146[6];
} KalDatabaseInput;
KAL_RECORD_AT(KalDatabaseInput, frameRate, 0);
KAL_RECORD_AT(KalDatabaseInput, inputs, 8);
KAL_RECORD_AT(KalDatabaseInput, inputs[1], 48);
KAL_RECORD_AT(KalDatabaseInput, inputMode, 128);
KAL_RECORD_AT(KalDatabaseInput, consumeInjected, 133);
KAL_RECORD_AT(KalDatabaseInput, injectMetadata, 134);
KAL_RECORD_AT(KalDatabaseInput, rawPath4, 145);
KAL_RECORD_SIZE(KalDatabaseInput, 152);

/* One output path's format. */
typedef struct KalDatabaseOutputFormat {
    uint8_t reserved0[2];
    uint16_t bitDepth; /* 0, 1, 2 for 8, 10, 12 bits per sample */
    uint8_t reserved4[4];
    uint64_t bufferSize; /* written when the path is set up */
    uint8_t enable;      /* bit 0: set the path up */
    uint8_t reserved17;
    uint16_t format; /* format code */
    uint32_t height;
    uint8_t reserved24[8];
    uint32_t width;
    uint8_t reserved36[4];
    uint8_t active; /* set to 1 once the path is set up */
    uint8_t reserved41[7];
} KalDatabaseOutputFormat;
KAL_RECORD_AT(KalDatabaseOutputFormat, bitDepth, 2);
KAL_RECORD_AT(KalDatabaseOutputFormat, bufferSize, 8);
KAL_RECORD_AT(KalDatabaseOutputFormat, enable, 16);
KAL_RECORD_AT(KalDatabaseOutputFormat, format, 18);
KAL_RECORD_AT(KalDatabaseOutputFormat, height, 20);
KAL_RECORD_AT(KalDatabaseOutputFormat, width, 32);
KAL_RECORD_AT(KalDatabaseOutputFormat, active, 40);
KAL_RECORD_SIZE(KalDatabaseOutputFormat, 48);

/* "OPT": the six output paths; entries 0 to 5 are paths 0, 5, 3, 4, 1, 2. */
typedef struct KalDatabaseOutput {
    KalDatabaseOutputFormat outputs[6];
} KalDatabaseOutput;
KAL_RECORD_AT(KalDatabaseOutput, outputs, 0);
KAL_RECORD_AT(KalDatabaseOutput, outputs[1], 48);
KAL_RECORD_SIZE(KalDatabaseOutput, 288);

/* "RPT": how much the sessions report. */
typedef struct KalDatabaseReport {
    uint8_t reserved0[4];
    uint32_t level; /* 0 every pass, 1 start and stop, 2 or more nothing */
} KalDatabaseReport;
KAL_RECORD_AT(KalDatabaseReport, level, 4);
KAL_RECORD_SIZE(KalDatabaseReport, 8);

/* One sensor mode as the device reports it; each member holds one word of the
 * device's mode query entry (its word number in the comment). */
typedef struct KalDatabaseSensorMode {
    uint16_t index;     /* w16 */
    uint16_t dataType;  /* w14 */
    uint32_t frameRate; /* w10 */
    uint8_t hdr;        /* w11: 1 when the word is not 0 */
    uint8_t reserved9[3];
    uint32_t width;         /* w12 */
    uint32_t height;        /* w13 */
    uint16_t binning;       /* w15 */
    uint16_t bayerPattern;  /* w9 */
    uint32_t bitDepth;      /* w6 */
    uint32_t minExposureUs; /* w4 */
    uint32_t maxExposureUs; /* w3 */
    uint32_t maxGainMilli;  /* w5 */
    uint16_t lanes;         /* w8 */
    uint8_t reserved42[2];
    uint32_t secondRaw; /* w7; 1: the mode feeds the second raw path (path 4) */
} KalDatabaseSensorMode;
KAL_RECORD_AT(KalDatabaseSensorMode, index, 0);
KAL_RECORD_AT(KalDatabaseSensorMode, dataType, 2);
KAL_RECORD_AT(KalDatabaseSensorMode, frameRate, 4);
KAL_RECORD_AT(KalDatabaseSensorMode, hdr, 8);
KAL_RECORD_AT(KalDatabaseSensorMode, width, 12);
KAL_RECORD_AT(KalDatabaseSensorMode, height, 16);
KAL_RECORD_AT(KalDatabaseSensorMode, binning, 20);
KAL_RECORD_AT(KalDatabaseSensorMode, bayerPattern, 22);
KAL_RECORD_AT(KalDatabaseSensorMode, bitDepth, 24);
KAL_RECORD_AT(KalDatabaseSensorMode, minExposureUs, 28);
KAL_RECORD_AT(KalDatabaseSensorMode, maxExposureUs, 32);
KAL_RECORD_AT(KalDatabaseSensorMode, maxGainMilli, 36);
KAL_RECORD_AT(KalDatabaseSensorMode, lanes, 40);
KAL_RECORD_AT(KalDatabaseSensorMode, secondRaw, 44);
KAL_RECORD_SIZE(KalDatabaseSensorMode, 48);

enum { KAL_DATABASE_SENSOR_MODES = 12, KAL_DATABASE_SENSOR_JSON = 10240 };

/* "SS": the camera sensor. */
typedef struct KalDatabaseSensor {
    uint16_t modeIndex; /* the sensor mode to open */
    uint8_t reserved2[6];
    uint64_t modeCount; /* how many of modes hold what the sensor reported */
    KalDatabaseSensorMode modes[KAL_DATABASE_SENSOR_MODES];
    char name[20];                       /* NUL-terminated */
    char json[KAL_DATABASE_SENSOR_JSON]; /* JSON text of the record, NUL-terminated */
    uint8_t testPattern;                 /* the sensor's test-pattern switch */
    uint8_t reserved10853;
    uint16_t testPatternNumber;
} KalDatabaseSensor;
KAL_RECORD_AT(KalDatabaseSensor, modeIndex, 0);
KAL_RECORD_AT(KalDatabaseSensor, modeCount, 8);
KAL_RECORD_AT(KalDatabaseSensor, modes, 16);
KAL_RECORD_AT(KalDatabaseSensor, name, 592);
KAL_RECORD_AT(KalDatabaseSensor, json, 612);
KAL_RECORD_AT(KalDatabaseSensor, testPattern, 10852);
KAL_RECORD_AT(KalDatabaseSensor, testPatternNumber, 10854);
KAL_RECORD_SIZE(KalDatabaseSensor, 10856);

/* "DVC": the device's mode words. */
typedef struct KalDatabaseDevice {
    uint16_t value0; /* handed to the device when the mode is 2 */
    uint16_t value2; /* handed to the device when the mode is 1 or 2 */
    uint16_t mode;   /* the device mode */
} KalDatabaseDevice;
KAL_RECORD_AT(KalDatabaseDevice, value0, 0);
KAL_RECORD_AT(KalDatabaseDevice, value2, 2);
KAL_RECORD_AT(KalDatabaseDevice, mode, 4);
KAL_RECORD_SIZE(KalDatabaseDevice, 6);

/* "MT": the metadata of one frame. */
typedef struct KalDatabaseMeta {
    uint32_t frameIndex;
    float groupA[4];
    float groupB[4];
} KalDatabaseMeta;
KAL_RECORD_AT(KalDatabaseMeta, frameIndex, 0);
KAL_RECORD_AT(KalDatabaseMeta, groupA, 4);
KAL_RECORD_AT(KalDatabaseMeta, groupB, 20);
KAL_RECORD_SIZE(KalDatabaseMeta, 36);

/* "TL": the four tile words handed to the device at creation. */
typedef struct KalDatabaseTile {
    uint16_t t0;
    uint16_t t1;
    uint16_t t2;
    uint16_t t3;
} KalDatabaseTile;
KAL_RECORD_AT(KalDatabaseTile, t0, 0);
KAL_RECORD_AT(KalDatabaseTile, t1, 2);
KAL_RECORD_AT(KalDatabaseTile, t2, 4);
KAL_RECORD_AT(KalDatabaseTile, t3, 6);
KAL_RECORD_SIZE(KalDatabaseTile, 8);

/* "ISP": what the ISP unit reads from the device. */
typedef struct KalDatabaseIsp {
    uint8_t reserved0[24];
    uint32_t hardwareId;
} KalDatabaseIsp;
KAL_RECORD_AT(KalDatabaseIsp, hardwareId, 24);
KAL_RECORD_SIZE(KalDatabaseIsp, 28);

/* "RGT", and each entry of "DUMP": one register access. The texts are
 * hexadecimal numbers, NUL-terminated (at most 9 and 11 characters). */
typedef struct KalDatabaseRegister {
    char address[10];
    uint8_t read; /* bit 0: 1 read, 0 write */
    uint8_t reserved11;
    uint32_t selector; /* 0 an ISP register, anything else a sensor register */
    char value[12];    /* the value to write, or the value read */
} KalDatabaseRegister;
KAL_RECORD_AT(KalDatabaseRegister, address, 0);
KAL_RECORD_AT(KalDatabaseRegister, read, 10);
KAL_RECORD_AT(KalDatabaseRegister, selector, 12);
KAL_RECORD_AT(KalDatabaseRegister, value, 16);
KAL_RECORD_SIZE(KalDatabaseRegister, 28);

/* "DUMP": a list of register accesses. The database owns the entries it
 * loaded; a host that points entries elsewhere keeps owning those. */
typedef struct KalDatabaseDump {
    KalDatabaseRegister* entries;
    uint64_t count;
} KalDatabaseDump;
KAL_RECORD_AT(KalDatabaseDump, entries, 0);
KAL_RECORD_AT(KalDatabaseDump, count, 8);
KAL_RECORD_SIZE(KalDatabaseDump, 16);

#ifdef __cplusplus
}
#endif

#endif
