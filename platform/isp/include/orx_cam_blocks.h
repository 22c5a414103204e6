/* Structures of the ISP blocks and of the sensor, as the block calls of the
 * device library read and write them. Each block call takes a pointer to a
 * zero-filled structure of exactly the size given here. Every status structure
 * of the generic kind begins with the same 8-byte header. */
#ifndef ORX_CAM_BLOCKS_H
#define ORX_CAM_BLOCKS_H

#include "orx_cam_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The first 8 bytes of a block's status: whether it is enabled and how many
 * frames the device has produced so far. */
typedef struct OrxCamStatusHeader {
    uint32_t enabled;
    uint32_t frameCount;
} OrxCamStatusHeader;
ORX_ASSERT_SIZE(OrxCamStatusHeader, 8);

#define ORX_CAM_GAIN_POINTS 20

/* 2Dnr: spatial noise filter. */
typedef struct OrxCam2DnrConfig {
    uint32_t tableMode; /* 0 manual values, 1 gain table */
    uint8_t pointCount;
    uint8_t reserved0[3];
    float gains[ORX_CAM_GAIN_POINTS];
    uint8_t p3[ORX_CAM_GAIN_POINTS];
    float p2[ORX_CAM_GAIN_POINTS];
    uint32_t p1[ORX_CAM_GAIN_POINTS];
    uint32_t manualP1;
    float manualP2;
    uint8_t manualP3;
    uint8_t reserved1[3];
} OrxCam2DnrConfig;
ORX_ASSERT_AT(OrxCam2DnrConfig, pointCount, 4);
ORX_ASSERT_AT(OrxCam2DnrConfig, gains, 8);
ORX_ASSERT_AT(OrxCam2DnrConfig, p3, 88);
ORX_ASSERT_AT(OrxCam2DnrConfig, p2, 108);
ORX_ASSERT_AT(OrxCam2DnrConfig, p1, 188);
ORX_ASSERT_AT(OrxCam2DnrConfig, manualP1, 268);
ORX_ASSERT_AT(OrxCam2DnrConfig, manualP2, 272);
ORX_ASSERT_AT(OrxCam2DnrConfig, manualP3, 276);
ORX_ASSERT_SIZE(OrxCam2DnrConfig, 280);

typedef struct OrxCam2DnrStatus {
    OrxCamStatusHeader header;
    uint32_t p1;
    float p2;
    uint8_t p3;
    uint8_t reserved[3];
} OrxCam2DnrStatus;
ORX_ASSERT_AT(OrxCam2DnrStatus, p1, 8);
ORX_ASSERT_AT(OrxCam2DnrStatus, p2, 12);
ORX_ASSERT_AT(OrxCam2DnrStatus, p3, 16);
ORX_ASSERT_SIZE(OrxCam2DnrStatus, 20);

/* 3Dnr: temporal noise filter. */
typedef struct OrxCam3DnrConfig {
    uint32_t tableMode;
    uint8_t pointCount;
    uint8_t reserved0[3];
    float gains[ORX_CAM_GAIN_POINTS];
    uint8_t p3[ORX_CAM_GAIN_POINTS];
    uint32_t p2[ORX_CAM_GAIN_POINTS];
    uint16_t p1[ORX_CAM_GAIN_POINTS];
    uint8_t manualP3;
    uint8_t reserved1[3];
    uint32_t manualP2;
    uint16_t manualP1;
    uint8_t reserved2[2];
} OrxCam3DnrConfig;
ORX_ASSERT_AT(OrxCam3DnrConfig, gains, 8);
ORX_ASSERT_AT(OrxCam3DnrConfig, p3, 88);
ORX_ASSERT_AT(OrxCam3DnrConfig, p2, 108);
ORX_ASSERT_AT(OrxCam3DnrConfig, p1, 188);
ORX_ASSERT_AT(OrxCam3DnrConfig, manualP3, 228);
ORX_ASSERT_AT(OrxCam3DnrConfig, manualP2, 232);
ORX_ASSERT_AT(OrxCam3DnrConfig, manualP1, 236);
ORX_ASSERT_SIZE(OrxCam3DnrConfig, 240);

typedef struct OrxCam3DnrStatus {
    OrxCamStatusHeader header;
    uint8_t p3;
    uint8_t reserved0[3];
    uint32_t p2;
    uint16_t p1;
    uint8_t reserved1[2];
} OrxCam3DnrStatus;
ORX_ASSERT_AT(OrxCam3DnrStatus, p3, 8);
ORX_ASSERT_AT(OrxCam3DnrStatus, p2, 12);
ORX_ASSERT_AT(OrxCam3DnrStatus, p1, 16);
ORX_ASSERT_SIZE(OrxCam3DnrStatus, 20);

/* Ae: automatic exposure. */
typedef struct OrxCamAeConfig {
    float f0;            /* 0 */
    float f4;            /* 4 */
    float setPoint;      /* 8 */
    float f12;           /* 12 */
    float f16;           /* 16 */
    float f20;           /* 20 */
    float f24;           /* 24 */
    float f28;           /* 28 */
    uint8_t bytes32[8];  /* 32 */
    float f40;           /* 40 */
    float table44[8];    /* 44 */
    float table76[8];    /* 76 */
    uint32_t w108;       /* 108 */
    float table112[8];   /* 112 */
    float table144[8];   /* 144 */
    uint32_t w176;       /* 176 */
    uint32_t w180;       /* 180 */
    uint32_t w184;       /* 184 */
    uint32_t w188;       /* 188 */
    uint32_t w192;       /* 192 */
    float weights[1024]; /* 196: a 32 by 32 weight grid */
} OrxCamAeConfig;
ORX_ASSERT_AT(OrxCamAeConfig, bytes32, 32);
ORX_ASSERT_AT(OrxCamAeConfig, table44, 44);
ORX_ASSERT_AT(OrxCamAeConfig, table76, 76);
ORX_ASSERT_AT(OrxCamAeConfig, w108, 108);
ORX_ASSERT_AT(OrxCamAeConfig, table112, 112);
ORX_ASSERT_AT(OrxCamAeConfig, table144, 144);
ORX_ASSERT_AT(OrxCamAeConfig, w176, 176);
ORX_ASSERT_AT(OrxCamAeConfig, w192, 192);
ORX_ASSERT_AT(OrxCamAeConfig, weights, 196);
ORX_ASSERT_SIZE(OrxCamAeConfig, 4292);

typedef struct OrxCamAeMode {
    uint32_t mode;
    uint32_t subMode;
    float parameter;
} OrxCamAeMode;
ORX_ASSERT_SIZE(OrxCamAeMode, 12);

/* Regions of interest of Ae and Awb (308 bytes). */
#define ORX_CAM_ROI_MAX 25
typedef struct OrxCamRoiEntry {
    uint16_t x;
    uint16_t y;
    uint16_t width;
    uint16_t height;
    float weight;
} OrxCamRoiEntry;
ORX_ASSERT_SIZE(OrxCamRoiEntry, 12);

typedef struct OrxCamRoi {
    uint8_t count; /* at most 25 */
    uint8_t reserved[3];
    float parameter;
    OrxCamRoiEntry entries[ORX_CAM_ROI_MAX];
} OrxCamRoi;
ORX_ASSERT_AT(OrxCamRoi, parameter, 4);
ORX_ASSERT_AT(OrxCamRoi, entries, 8);
ORX_ASSERT_SIZE(OrxCamRoi, 308);

/* Af: automatic focus. */
typedef struct OrxCamAfConfig {
    uint8_t bytes0[8]; /* 0 */
    float f8;          /* 8 */
    float f12;         /* 12 */
    uint8_t b16;       /* 16 */
    uint8_t reserved0[3];
    uint8_t bytes20[16];  /* 20 */
    float f36;            /* 36 */
    uint8_t bytes40[16];  /* 40 */
    float f56;            /* 56 */
    uint32_t w60;         /* 60 */
    float f64;            /* 64 */
    float f68;            /* 68 */
    float f72;            /* 72 */
    float f76;            /* 76 */
    uint32_t table80[48]; /* 80 */
    uint32_t w272;        /* 272 */
    float f276;           /* 276 */
    uint8_t b280;         /* 280 */
    uint8_t reserved1[3];
} OrxCamAfConfig;
ORX_ASSERT_AT(OrxCamAfConfig, b16, 16);
ORX_ASSERT_AT(OrxCamAfConfig, bytes20, 20);
ORX_ASSERT_AT(OrxCamAfConfig, f36, 36);
ORX_ASSERT_AT(OrxCamAfConfig, bytes40, 40);
ORX_ASSERT_AT(OrxCamAfConfig, f56, 56);
ORX_ASSERT_AT(OrxCamAfConfig, w60, 60);
ORX_ASSERT_AT(OrxCamAfConfig, table80, 80);
ORX_ASSERT_AT(OrxCamAfConfig, w272, 272);
ORX_ASSERT_AT(OrxCamAfConfig, f276, 276);
ORX_ASSERT_AT(OrxCamAfConfig, b280, 280);
ORX_ASSERT_SIZE(OrxCamAfConfig, 284);

/* Afm: focus measurement. The state read by GetStatus: 0 off, 1 measuring. */
typedef struct OrxCamAfmWindow {
    uint16_t x;
    uint16_t y;
    uint16_t width;
    uint16_t height;
    uint32_t mode;
} OrxCamAfmWindow;
ORX_ASSERT_SIZE(OrxCamAfmWindow, 12);

typedef struct OrxCamAfmStatistics {
    uint32_t sharpness;        /* 0: sum of squared gradients in the window, over 256 */
    uint32_t luminance;        /* 4: mean luma in the window, 0..255 */
    uint32_t pixelCount;       /* 8: samples measured */
    uint32_t gridSharpness[6]; /* 12: the window cut into 3 by 2 parts */
} OrxCamAfmStatistics;
ORX_ASSERT_AT(OrxCamAfmStatistics, pixelCount, 8);
ORX_ASSERT_AT(OrxCamAfmStatistics, gridSharpness, 12);
ORX_ASSERT_SIZE(OrxCamAfmStatistics, 36);

/* Awb: automatic white balance. */
typedef struct OrxCamAwbConfig {
    uint32_t w0;
    uint32_t w1;
    uint32_t w2;
} OrxCamAwbConfig;
ORX_ASSERT_SIZE(OrxCamAwbConfig, 12);

/* Weights of seven colour temperatures (2300, 2800, 3400, 4100, 5000, 6500,
 * 7500 K) that sum to 1, from the latest frame's red/blue balance. */
typedef struct OrxCamAwbColorTempWeight {
    float weights[7];
} OrxCamAwbColorTempWeight;
ORX_ASSERT_SIZE(OrxCamAwbColorTempWeight, 28);

/* Bls: black level subtraction. */
typedef struct OrxCamBlsConfig {
    uint32_t tableMode;
    uint8_t pointCount;
    uint8_t reserved[3];
    float gains[ORX_CAM_GAIN_POINTS];
    uint32_t levelSets[ORX_CAM_GAIN_POINTS][4];
    uint32_t manualLevels[4];
} OrxCamBlsConfig;
ORX_ASSERT_AT(OrxCamBlsConfig, gains, 8);
ORX_ASSERT_AT(OrxCamBlsConfig, levelSets, 88);
ORX_ASSERT_AT(OrxCamBlsConfig, manualLevels, 408);
ORX_ASSERT_SIZE(OrxCamBlsConfig, 424);

typedef struct OrxCamBlsStatus {
    OrxCamStatusHeader header;
    uint32_t levels[4];
} OrxCamBlsStatus;
ORX_ASSERT_AT(OrxCamBlsStatus, levels, 8);
ORX_ASSERT_SIZE(OrxCamBlsStatus, 24);

/* Dpcc: defect pixel cluster correction. */
typedef struct OrxCamDpccConfig {
    uint32_t tableMode; /* 0 */
    uint32_t enable;    /* 4 */
    uint16_t w8;        /* 8 */
    uint8_t b10;        /* 10 */
    uint8_t reserved0;
    uint16_t table1[2048]; /* 12 */
    uint16_t table2[2048]; /* 4108 */
    uint8_t bytes8204[8];  /* 8204 */
    uint8_t bytes8212[4];  /* 8212 */
    uint16_t w8216;        /* 8216 */
    uint16_t w8218;        /* 8218 */
    uint16_t w8220;        /* 8220 */
    uint8_t bytes8222[16]; /* 8222 */
    uint8_t bytes8238[16]; /* 8238 */
    uint8_t reserved1[2];
    uint8_t pointCount; /* 8256 */
    uint8_t reserved2[3];
    float gains[ORX_CAM_GAIN_POINTS]; /* 8260 */
    uint8_t col8340[120];
    uint8_t col8460[120];
    uint16_t col8580[60];
    uint8_t col8700[20];
    uint8_t col8720[120];
    uint8_t col8840[120];
    uint8_t col8960[120];
    uint8_t col9080[120];
    uint8_t col9200[120];
    uint8_t col9320[20];
} OrxCamDpccConfig;
ORX_ASSERT_AT(OrxCamDpccConfig, enable, 4);
ORX_ASSERT_AT(OrxCamDpccConfig, b10, 10);
ORX_ASSERT_AT(OrxCamDpccConfig, table1, 12);
ORX_ASSERT_AT(OrxCamDpccConfig, table2, 4108);
ORX_ASSERT_AT(OrxCamDpccConfig, bytes8204, 8204);
ORX_ASSERT_AT(OrxCamDpccConfig, bytes8212, 8212);
ORX_ASSERT_AT(OrxCamDpccConfig, w8216, 8216);
ORX_ASSERT_AT(OrxCamDpccConfig, bytes8222, 8222);
ORX_ASSERT_AT(OrxCamDpccConfig, bytes8238, 8238);
ORX_ASSERT_AT(OrxCamDpccConfig, pointCount, 8256);
ORX_ASSERT_AT(OrxCamDpccConfig, gains, 8260);
ORX_ASSERT_AT(OrxCamDpccConfig, col8340, 8340);
ORX_ASSERT_AT(OrxCamDpccConfig, col8580, 8580);
ORX_ASSERT_AT(OrxCamDpccConfig, col8700, 8700);
ORX_ASSERT_AT(OrxCamDpccConfig, col9200, 9200);
ORX_ASSERT_AT(OrxCamDpccConfig, col9320, 9320);
ORX_ASSERT_SIZE(OrxCamDpccConfig, 9340);

/* Dpcc status: a leading word (1 when enabled), then the configuration's
 * first 8256 bytes as the block uses them. */
#define ORX_CAM_DPCC_STATUS_SIZE 8260u
typedef struct OrxCamDpccStatus {
    uint32_t enabled;
    uint8_t config[ORX_CAM_DPCC_STATUS_SIZE - 4];
} OrxCamDpccStatus;
ORX_ASSERT_SIZE(OrxCamDpccStatus, ORX_CAM_DPCC_STATUS_SIZE);

/* Ccm: colour correction matrix. */
typedef struct OrxCamCcmConfig {
    float matrix[9];
    float offsets[3];
} OrxCamCcmConfig;
ORX_ASSERT_SIZE(OrxCamCcmConfig, 48);

typedef struct OrxCamCcmStatus {
    OrxCamStatusHeader header;
    float matrix[9];
    float offsets[3];
} OrxCamCcmStatus;
ORX_ASSERT_AT(OrxCamCcmStatus, matrix, 8);
ORX_ASSERT_SIZE(OrxCamCcmStatus, 56);

/* Wb: white-balance gains R, Gr, Gb, B. The status reports the gains in use:
 * the automatic ones while automatic white balance runs. */
typedef struct OrxCamWbConfig {
    float gains[4];
} OrxCamWbConfig;
ORX_ASSERT_SIZE(OrxCamWbConfig, 16);

typedef struct OrxCamWbStatus {
    OrxCamStatusHeader header;
    float gains[4];
} OrxCamWbStatus;
ORX_ASSERT_AT(OrxCamWbStatus, gains, 8);
ORX_ASSERT_SIZE(OrxCamWbStatus, 24);

/* Cnr: colour noise filter (6 bytes, packed). */
typedef struct __attribute__((packed)) OrxCamCnrConfig {
    uint32_t value1;
    uint16_t value2;
} OrxCamCnrConfig;
ORX_ASSERT_AT(OrxCamCnrConfig, value2, 4);
ORX_ASSERT_SIZE(OrxCamCnrConfig, 6);

/* Ee: edge enhancement. */
typedef struct OrxCamEeConfig {
    uint32_t mode;
    uint8_t reserved[404];
    uint32_t strength;  /* 408 */
    uint16_t threshold; /* 412 */
    uint16_t gain;      /* 414 */
    uint8_t bytes416[8];
} OrxCamEeConfig;
ORX_ASSERT_AT(OrxCamEeConfig, strength, 408);
ORX_ASSERT_AT(OrxCamEeConfig, threshold, 412);
ORX_ASSERT_AT(OrxCamEeConfig, gain, 414);
ORX_ASSERT_AT(OrxCamEeConfig, bytes416, 416);
ORX_ASSERT_SIZE(OrxCamEeConfig, 424);

/* Gc: gamma curve. */
typedef struct OrxCamGcConfig {
    uint32_t enable;    /* 0 */
    float gamma;        /* 4 */
    uint16_t curve[17]; /* 8 */
    uint8_t reserved[2];
    uint32_t mode; /* 44 */
} OrxCamGcConfig;
ORX_ASSERT_AT(OrxCamGcConfig, gamma, 4);
ORX_ASSERT_AT(OrxCamGcConfig, curve, 8);
ORX_ASSERT_AT(OrxCamGcConfig, mode, 44);
ORX_ASSERT_SIZE(OrxCamGcConfig, 48);

/* GWdr: global tone curve. */
typedef struct OrxCamGWdrConfig {
    uint32_t enable;    /* 0 */
    uint16_t w4;        /* 4 */
    uint16_t w6;        /* 6 */
    float strength;     /* 8 */
    uint16_t curve[33]; /* 12 */
    uint8_t reserved[2];
} OrxCamGWdrConfig;
ORX_ASSERT_AT(OrxCamGWdrConfig, w4, 4);
ORX_ASSERT_AT(OrxCamGWdrConfig, w6, 6);
ORX_ASSERT_AT(OrxCamGWdrConfig, strength, 8);
ORX_ASSERT_AT(OrxCamGWdrConfig, curve, 12);
ORX_ASSERT_SIZE(OrxCamGWdrConfig, 80);

/* Wdr: local tone mapping (3 bytes). */
typedef struct OrxCamWdrConfig {
    uint8_t values[3];
} OrxCamWdrConfig;
ORX_ASSERT_SIZE(OrxCamWdrConfig, 3);

/* Cpd: companding curves (selector 1). */
typedef struct OrxCamCpdConfig {
    uint32_t curve1[64];
    uint32_t curve2[64];
    uint32_t mode; /* 512 */
} OrxCamCpdConfig;
ORX_ASSERT_AT(OrxCamCpdConfig, curve2, 256);
ORX_ASSERT_AT(OrxCamCpdConfig, mode, 512);
ORX_ASSERT_SIZE(OrxCamCpdConfig, 516);

/* Dmsc: demosaic. */
typedef struct OrxCamDmscConfig {
    uint16_t w0; /* 0 */
    uint8_t reserved[2];
    uint32_t w4;        /* 4 */
    uint32_t w8;        /* 8 */
    uint32_t values[4]; /* 12 */
    float f28;          /* 28 */
    float f32;          /* 32 */
    int16_t limits[2];  /* 36 */
} OrxCamDmscConfig;
ORX_ASSERT_AT(OrxCamDmscConfig, w4, 4);
ORX_ASSERT_AT(OrxCamDmscConfig, w8, 8);
ORX_ASSERT_AT(OrxCamDmscConfig, values, 12);
ORX_ASSERT_AT(OrxCamDmscConfig, f28, 28);
ORX_ASSERT_AT(OrxCamDmscConfig, f32, 32);
ORX_ASSERT_AT(OrxCamDmscConfig, limits, 36);
ORX_ASSERT_SIZE(OrxCamDmscConfig, 40);

/* Lsc: lens shading tables (17 by 17 per channel). */
typedef struct OrxCamLscConfig {
    uint16_t tables[4][17 * 17];
    uint16_t xSizes[8]; /* 2312 */
    uint16_t ySizes[8]; /* 2328 */
} OrxCamLscConfig;
ORX_ASSERT_AT(OrxCamLscConfig, xSizes, 2312);
ORX_ASSERT_AT(OrxCamLscConfig, ySizes, 2328);
ORX_ASSERT_SIZE(OrxCamLscConfig, 2344);

/* Dg: digital gain; its status is one word, 1 when enabled. */
typedef struct OrxCamDgStatus {
    uint32_t enabled;
} OrxCamDgStatus;
ORX_ASSERT_SIZE(OrxCamDgStatus, 4);

/* ExpV2: exposure measurement. */
typedef struct OrxCamExpV2Config {
    uint32_t reserved;
    float weight;  /* 4 */
    uint32_t mode; /* 8 */
} OrxCamExpV2Config;
ORX_ASSERT_SIZE(OrxCamExpV2Config, 12);

typedef struct OrxCamExpV2Window {
    uint16_t x;
    uint16_t y;
    uint16_t width;
    uint16_t height;
} OrxCamExpV2Window;
ORX_ASSERT_SIZE(OrxCamExpV2Window, 8);

/* The window cut into 64 by 64 cells (row after row), each the mean luma of
 * its cell in 1/4096 of full scale, then the window's mean in the same unit. */
#define ORX_CAM_EXP_CELLS 4096
typedef struct OrxCamExpV2Statistics {
    uint32_t cells[ORX_CAM_EXP_CELLS];
    uint32_t mean;
} OrxCamExpV2Statistics;
ORX_ASSERT_AT(OrxCamExpV2Statistics, mean, 16384);
ORX_ASSERT_SIZE(OrxCamExpV2Statistics, 16388);

/* Sensor gain block (32 bytes): analogue and digital gain with their limits. */
typedef struct OrxCamSensorGain {
    uint32_t mode;
    float analogGain; /* 4 */
    float analogMin;
    float analogMax;
    float step;
    float digitalGain; /* 20 */
    float digitalMin;
    float digitalMax;
} OrxCamSensorGain;
ORX_ASSERT_AT(OrxCamSensorGain, analogGain, 4);
ORX_ASSERT_AT(OrxCamSensorGain, digitalGain, 20);
ORX_ASSERT_SIZE(OrxCamSensorGain, 32);

/* Sensor exposure block (16 bytes). */
typedef struct OrxCamSensorExposure {
    float exposureUs; /* 0 */
    float minUs;
    float maxUs;
    uint32_t lines;
} OrxCamSensorExposure;
ORX_ASSERT_SIZE(OrxCamSensorExposure, 16);

/* Sensor status (64 bytes). */
typedef struct OrxCamSensorStatus {
    uint32_t state;                /* 0 closed, 1 open, 2 streaming */
    OrxCamSensorGain gain;         /* 4 */
    OrxCamSensorExposure exposure; /* 36 */
    uint32_t frameCount;           /* 52 */
    float frameRate;               /* 56 */
    uint32_t testPattern;          /* 60 */
} OrxCamSensorStatus;
ORX_ASSERT_AT(OrxCamSensorStatus, gain, 4);
ORX_ASSERT_AT(OrxCamSensorStatus, exposure, 36);
ORX_ASSERT_AT(OrxCamSensorStatus, frameCount, 52);
ORX_ASSERT_SIZE(OrxCamSensorStatus, 64);

/* Sensor information (184 bytes). exposureUnitUs is the time of one exposure
 * unit (a line), so exposure / unit is the exposure in lines. */
typedef struct OrxCamSensorInfo {
    char name[20];
    uint32_t modeIndex;    /* 20 */
    uint32_t width;        /* 24 */
    uint32_t height;       /* 28 */
    uint32_t bitDepth;     /* 32 */
    uint32_t bayerPattern; /* 36 */
    float frameRate;       /* 40 */
    uint32_t chipId;       /* 44 */
    uint8_t reserved0[84];
    float exposureUnitUs; /* 132 */
    uint8_t reserved1[48];
} OrxCamSensorInfo;
ORX_ASSERT_AT(OrxCamSensorInfo, exposureUnitUs, 132);
ORX_ASSERT_SIZE(OrxCamSensorInfo, 184);

/* Lens position; the read also fills the range behind it. */
typedef struct OrxCamFocusPosition {
    uint32_t position;
    uint32_t speed;
} OrxCamFocusPosition;
ORX_ASSERT_SIZE(OrxCamFocusPosition, 8);

typedef struct OrxCamFocusRange {
    uint32_t minimum;
    uint32_t maximum;
    uint32_t step;
} OrxCamFocusRange;
ORX_ASSERT_SIZE(OrxCamFocusRange, 12);

typedef struct OrxCamFocusRead {
    OrxCamFocusPosition position;
    OrxCamFocusRange range;
} OrxCamFocusRead;
ORX_ASSERT_SIZE(OrxCamFocusRead, 20);

typedef struct OrxCamSensorRegister {
    uint16_t address;
    uint16_t value;
} OrxCamSensorRegister;
ORX_ASSERT_SIZE(OrxCamSensorRegister, 4);

typedef struct OrxCamTestPattern {
    uint32_t enable;
    uint32_t pattern; /* 1 colour bars, 2 grey ramp, 3 solid grey */
} OrxCamTestPattern;
ORX_ASSERT_SIZE(OrxCamTestPattern, 8);

#ifdef __cplusplus
}
#endif

#endif
