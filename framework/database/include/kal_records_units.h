/* Unit records of the parameter database: one record per ISP processing unit,
 * under the unit's key. Records of switchable units begin with unitMode
 * (0 off, 1 manual, anything else automatic). The automatic table units hold
 * 20 tuning profiles and the index of the selected one; each profile's gains
 * and per-point columns become the device's gain table. Members named valueNN
 * or bytesNN are device settings known only by where they go; NN is their
 * offset in the record. */
#ifndef KAL_RECORDS_UNITS_H
#define KAL_RECORDS_UNITS_H

#include "kal_records_core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Index values 0 to 19 name an entry in the profile arrays of the four automatic table records.
   The region count sizes the lists in AE_3 and AWB_3. Raising either constant moves the members
   behind such an array: one more region would push mode4792 from 4792 to 4812, away from the
   offset stated for it. */
enum { KAL_DATABASE_PROFILES = 20, KAL_DATABASE_REGIONS = 25 };

/* A region of interest of automatic exposure and white balance. */
typedef struct KalDatabaseRegion {
    float x;
    float y;
    float width;
    float height;
    float weight;
} KalDatabaseRegion;
KAL_RECORD_AT(KalDatabaseRegion, x, 0);
KAL_RECORD_AT(KalDatabaseRegion, weight, 16);
KAL_RECORD_SIZE(KalDatabaseRegion, 20);

/* "2DNR_3": spatial noise filter. */
typedef struct KalDatabase2DNoiseReduction3 {
    uint32_t unitMode;
    uint8_t p1; /* switch */
    uint8_t reserved5[3];
    float p2;
    uint8_t p3;
    uint8_t readStatus;
    uint8_t reserved14[2];
} KalDatabase2DNoiseReduction3;
KAL_RECORD_AT(KalDatabase2DNoiseReduction3, unitMode, 0);
KAL_RECORD_AT(KalDatabase2DNoiseReduction3, p1, 4);
KAL_RECORD_AT(KalDatabase2DNoiseReduction3, p2, 8);
KAL_RECORD_AT(KalDatabase2DNoiseReduction3, p3, 12);
KAL_RECORD_AT(KalDatabase2DNoiseReduction3, readStatus, 13);
KAL_RECORD_SIZE(KalDatabase2DNoiseReduction3, 16);

/* One tuning profile of the spatial filter, stored column by column: entry i of each array belongs
   to the same gain point, so the four have to be edited together. For point 3, gains[3] lies at
   offset 12, p1[3] at 84, p2[3] at 116 and p3[3] at 187. */
typedef struct KalDatabase2DNoiseProfile {
    float gains[20];
    /* This byte isn't alignment padding: p1 is a byte array and would begin at 80 without it, one
       byte before its stated offset. */
    uint8_t reserved80;
    uint8_t p1[20];
    uint8_t reserved101[3];
    float p2[20];
    uint8_t p3[20];
} KalDatabase2DNoiseProfile;
KAL_RECORD_AT(KalDatabase2DNoiseProfile, gains, 0);
KAL_RECORD_AT(KalDatabase2DNoiseProfile, p1, 81);
KAL_RECORD_AT(KalDatabase2DNoiseProfile, p2, 104);
KAL_RECORD_AT(KalDatabase2DNoiseProfile, p3, 184);
KAL_RECORD_SIZE(KalDatabase2DNoiseProfile, 204);

/* "A2DNR_3": profiles of the spatial noise filter. */
typedef struct KalDatabaseAuto2DNoiseReduction3 {
    /* The profiles start at 12 here but at 16 in the other three automatic table records, so code
       shared among them can't assume one start. Profile n begins at 12 + 204 * n; the last, n =
       19, begins at 3888 and ends at 4092. */
    uint8_t reserved0[12];
    KalDatabase2DNoiseProfile profiles[KAL_DATABASE_PROFILES];
    /* Alignment alone would place the 8-byte selectedProfile at 4096, the next multiple of 8 after
       4092. All 28 bytes are needed to bring it to 4120. */
    uint8_t reserved4092[28];
    uint64_t selectedProfile;
} KalDatabaseAuto2DNoiseReduction3;
KAL_RECORD_AT(KalDatabaseAuto2DNoiseReduction3, profiles, 12);
KAL_RECORD_AT(KalDatabaseAuto2DNoiseReduction3, selectedProfile, 4120);
KAL_RECORD_SIZE(KalDatabaseAuto2DNoiseReduction3, 4128);

/* "3DNR_1_2": temporal noise filter. */
typedef struct KalDatabase3DNoiseReduction12 {
    /* This record has the same size as the spatial one, and p3 and readStatus lie at the same
       offsets, but p1 is 16 bits and p2 an integer here, where the other has a byte and a float.
       The two can't stand in for each other. */
    uint32_t unitMode;
    uint16_t p1;
    uint8_t reserved6[2];
    uint32_t p2;
    uint8_t p3;
    uint8_t readStatus;
    uint8_t reserved14[2];
} KalDatabase3DNoiseReduction12;
KAL_RECORD_AT(KalDatabase3DNoiseReduction12, unitMode, 0);
KAL_RECORD_AT(KalDatabase3DNoiseReduction12, p1, 4);
KAL_RECORD_AT(KalDatabase3DNoiseReduction12, p2, 8);
KAL_RECORD_AT(KalDatabase3DNoiseReduction12, p3, 12);
KAL_RECORD_AT(KalDatabase3DNoiseReduction12, readStatus, 13);
KAL_RECORD_SIZE(KalDatabase3DNoiseReduction12, 16);

/* One tuning profile of the temporal filter, again with entry i of each array belonging to the
   same gain point. The column order differs from the spatial profile: p1 comes before gains, so
   gains starts at 40 rather than 0. */
typedef struct KalDatabase3DNoiseProfile {
    uint16_t p1[20];
    float gains[20];
    /* gains ends at 120, already a multiple of 4, so these bytes serve to move p2 to 124, not to
       align it. */
    uint8_t reserved120[4];
    uint32_t p2[20];
    /* An entry above 255 loses its upper byte: 300 counts as 44, and 256 as 0. */
    uint16_t p3[20]; /* the low byte is used */
} KalDatabase3DNoiseProfile;
KAL_RECORD_AT(KalDatabase3DNoiseProfile, p1, 0);
KAL_RECORD_AT(KalDatabase3DNoiseProfile, gains, 40);
KAL_RECORD_AT(KalDatabase3DNoiseProfile, p2, 124);
KAL_RECORD_AT(KalDatabase3DNoiseProfile, p3, 204);
KAL_RECORD_SIZE(KalDatabase3DNoiseProfile, 244);

/* "A3DNR_1_2": profiles of the temporal noise filter. */
typedef struct KalDatabaseAuto3DNoiseReduction12 {
    uint8_t reserved0[16];
    /* Profile n begins at 16 + 244 * n, so the 20 of them end at 4896. That is a multiple of 8,
       and only the reserved bytes behind them keep selectedProfile from following there at once. */
    KalDatabase3DNoiseProfile profiles[KAL_DATABASE_PROFILES];
    uint8_t reserved4896[24];
    uint64_t selectedProfile;
} KalDatabaseAuto3DNoiseReduction12;
KAL_RECORD_AT(KalDatabaseAuto3DNoiseReduction12, profiles, 16);
KAL_RECORD_AT(KalDatabaseAuto3DNoiseReduction12, selectedProfile, 4920);
KAL_RECORD_SIZE(KalDatabaseAuto3DNoiseReduction12, 4928);

/* "CNR": colour-noise filter. */
typedef struct KalDatabaseColorNoiseReduction {
    uint32_t unitMode;
    uint32_t value4;
    uint16_t value8;
    uint8_t reserved10[2];
} KalDatabaseColorNoiseReduction;
KAL_RECORD_AT(KalDatabaseColorNoiseReduction, unitMode, 0);
KAL_RECORD_AT(KalDatabaseColorNoiseReduction, value4, 4);
KAL_RECORD_AT(KalDatabaseColorNoiseReduction, value8, 8);
KAL_RECORD_SIZE(KalDatabaseColorNoiseReduction, 12);

/* "BLS": black level (unitMode 1 manual, anything else automatic). */
typedef struct KalDatabaseBlackLevelSubtraction {
    /* Zero doesn't mean off here, unlike the general rule for unitMode: a record filled with zeros
       asks for automatic black level. */
    uint32_t unitMode;
    /* The other bits don't count, so 1 and 3 both choose the record's levels, while 0 and 2 both
       choose calibration. */
    uint8_t useRecord; /* bit 0: the record's levels, else calibration */
    uint8_t reserved5[3];
    uint32_t levels[4];
    uint8_t readStatus;
    uint8_t reserved25[3];
} KalDatabaseBlackLevelSubtraction;
KAL_RECORD_AT(KalDatabaseBlackLevelSubtraction, unitMode, 0);
KAL_RECORD_AT(KalDatabaseBlackLevelSubtraction, useRecord, 4);
KAL_RECORD_AT(KalDatabaseBlackLevelSubtraction, levels, 8);
KAL_RECORD_AT(KalDatabaseBlackLevelSubtraction, readStatus, 24);
KAL_RECORD_SIZE(KalDatabaseBlackLevelSubtraction, 28);

/* One black-level profile: row i of levels holds the four levels for gains[i]. The table comes
   first, 20 rows of 16 bytes, so gains begins at 320. Row 5, for instance, lies at 80 and its gain
   at 340. */
typedef struct KalDatabaseBlackLevelProfile {
    uint32_t levels[20][4];
    float gains[20];
    /* These four bytes count in the spacing of the profile array: profile n of ABLS lies at 16 +
       404 * n, and without them it would start 4 * n bytes too early. */
    uint8_t reserved400[4];
} KalDatabaseBlackLevelProfile;
KAL_RECORD_AT(KalDatabaseBlackLevelProfile, levels, 0);
KAL_RECORD_AT(KalDatabaseBlackLevelProfile, gains, 320);
KAL_RECORD_SIZE(KalDatabaseBlackLevelProfile, 404);

/* "ABLS": black-level profiles. */
typedef struct KalDatabaseAutoBlackLevelSubtraction {
    uint8_t reserved0[16];
    KalDatabaseBlackLevelProfile profiles[KAL_DATABASE_PROFILES];
    uint8_t reserved8096[24];
    uint64_t selectedProfile;
} KalDatabaseAutoBlackLevelSubtraction;
KAL_RECORD_AT(KalDatabaseAutoBlackLevelSubtraction, profiles, 16);
KAL_RECORD_AT(KalDatabaseAutoBlackLevelSubtraction, selectedProfile, 8120);
KAL_RECORD_SIZE(KalDatabaseAutoBlackLevelSubtraction, 8128);

/* "DPCC": defect pixel cluster correction. */
typedef struct KalDatabaseDefectPixelClusterCorrection {
    uint32_t unitMode;
    uint8_t enable;
    uint8_t reserved5;
    uint16_t value6;
    uint8_t value8;
    uint8_t reserved9;
    /* Both tables start at an offset that is a multiple of 2 but not of 4: table1 runs from 10 to
       4106, and table2 from there to 8202. Pairs of entries therefore can't be accessed as aligned
       32-bit words. */
    uint16_t table1[2048];
    uint16_t table2[2048];
    uint8_t bytes8202[8];
    /* Offset 8210 isn't a multiple of 4, so a uint32_t member would be moved to 8212 and shift
       what follows. Kept as bytes, the value is put together lowest byte first: 0x10, 0x02, 0, 0
       stands for 16 + 2 * 256 = 528. */
    uint8_t value8210[4]; /* 32-bit, little-endian */
    uint16_t value8214;
    uint16_t value8216;
    uint16_t value8218;
    uint8_t bytes8220[16];
    uint8_t bytes8236[16];
    uint8_t readStatus;
    uint8_t reserved8253[3];
} KalDatabaseDefectPixelClusterCorrection;
KAL_RECORD_AT(KalDatabaseDefectPixelClusterCorrection, unitMode, 0);
KAL_RECORD_AT(KalDatabaseDefectPixelClusterCorrection, enable, 4);
KAL_RECORD_AT(KalDatabaseDefectPixelClusterCorrection, value6, 6);
KAL_RECORD_AT(KalDatabaseDefectPixelClusterCorrection, value8, 8);
KAL_RECORD_AT(KalDatabaseDefectPixelClusterCorrection, table1, 10);
KAL_RECORD_AT(KalDatabaseDefectPixelClusterCorrection, table2, 4106);
KAL_RECORD_AT(KalDatabaseDefectPixelClusterCorrection, bytes8202, 8202);
KAL_RECORD_AT(KalDatabaseDefectPixelClusterCorrection, value8210, 8210);
KAL_RECORD_AT(KalDatabaseDefectPixelClusterCorrection, value8214, 8214);
KAL_RECORD_AT(KalDatabaseDefectPixelClusterCorrection, value8216, 8216);
KAL_RECORD_AT(KalDatabaseDefectPixelClusterCorrection, value8218, 8218);
KAL_RECORD_AT(KalDatabaseDefectPixelClusterCorrection, bytes8220, 8220);
KAL_RECORD_AT(KalDatabaseDefectPixelClusterCorrection, bytes8236, 8236);
KAL_RECORD_AT(KalDatabaseDefectPixelClusterCorrection, readStatus, 8252);
KAL_RECORD_SIZE(KalDatabaseDefectPixelClusterCorrection, 8256);

/* One defect pixel profile: row i of each column belongs to gains[i]. The number in a column's
   name is its byte offset, and the columns follow each other without gaps, so widening one shifts
   the later ones and makes their names untrue. */
typedef struct KalDatabaseDefectPixelProfile {
    float gains[20];
    /* Row i starts at 80 + 6 * i; row 19 starts at 194 and ends at 200, where the next column
       begins. */
    uint8_t column80[20][6];
    uint8_t column200[20][6];
    uint16_t column320[20][3];
    uint8_t column440[20];
    uint8_t column460[20][6];
    uint8_t column580[20][6];
    uint8_t column700[20][6];
    uint8_t column820[20][6];
    uint8_t column940[20][6];
    uint8_t column1060[20];
} KalDatabaseDefectPixelProfile;
KAL_RECORD_AT(KalDatabaseDefectPixelProfile, gains, 0);
KAL_RECORD_AT(KalDatabaseDefectPixelProfile, column80, 80);
KAL_RECORD_AT(KalDatabaseDefectPixelProfile, column200, 200);
KAL_RECORD_AT(KalDatabaseDefectPixelProfile, column320, 320);
KAL_RECORD_AT(KalDatabaseDefectPixelProfile, column440, 440);
KAL_RECORD_AT(KalDatabaseDefectPixelProfile, column460, 460);
KAL_RECORD_AT(KalDatabaseDefectPixelProfile, column580, 580);
KAL_RECORD_AT(KalDatabaseDefectPixelProfile, column700, 700);
KAL_RECORD_AT(KalDatabaseDefectPixelProfile, column820, 820);
KAL_RECORD_AT(KalDatabaseDefectPixelProfile, column940, 940);
KAL_RECORD_AT(KalDatabaseDefectPixelProfile, column1060, 1060);
KAL_RECORD_SIZE(KalDatabaseDefectPixelProfile, 1080);

/* "ADPCC": defect pixel profiles. */
typedef struct KalDatabaseAutoDefectPixelClusterCorrection {
    uint8_t reserved0[16];
    /* Profile n begins at 16 + 1080 * n; the 20 of them end at 21616, and the 24 bytes after that
       bring selectedProfile to 21640. */
    KalDatabaseDefectPixelProfile profiles[KAL_DATABASE_PROFILES];
    uint8_t reserved21616[24];
    uint64_t selectedProfile;
} KalDatabaseAutoDefectPixelClusterCorrection;
KAL_RECORD_AT(KalDatabaseAutoDefectPixelClusterCorrection, profiles, 16);
KAL_RECORD_AT(KalDatabaseAutoDefectPixelClusterCorrection, selectedProfile, 21640);
KAL_RECORD_SIZE(KalDatabaseAutoDefectPixelClusterCorrection, 21648);

/* "EC_2": exposure control. */
typedef struct KalDatabaseExposureControl2 {
    uint32_t unitMode;
    float sensorGain[8];     /* the sensor's gain block; [1] and [5] are gain factors */
    /* An exposure of 10 ms is stored as 10000.0. */
    float sensorExposure[4]; /* the sensor's exposure block; [0] is the exposure in microseconds */
    /* This is an output kept in the same record as the settings: a value put here by a caller
       lasts only until the statistics handler next writes it. */
    float exposureProduct;   /* written by the statistics handler */
} KalDatabaseExposureControl2;
KAL_RECORD_AT(KalDatabaseExposureControl2, unitMode, 0);
KAL_RECORD_AT(KalDatabaseExposureControl2, sensorGain, 4);
KAL_RECORD_AT(KalDatabaseExposureControl2, sensorGain[4], 20);
KAL_RECORD_AT(KalDatabaseExposureControl2, sensorExposure, 36);
KAL_RECORD_AT(KalDatabaseExposureControl2, exposureProduct, 52);
KAL_RECORD_SIZE(KalDatabaseExposureControl2, 56);

/* "AE_3": automatic exposure. */
typedef struct KalDatabaseAutoExposure3 {
    /* The record doesn't start with unitMode; its first named setting is mode8. Code that reads
       unitMode from the front of a record must leave out AE_3, and likewise AES_2, AWB_3, AF_3 and
       the automatic table records, which also start with reserved bytes. */
    uint8_t reserved0[8];
    uint16_t mode8;
    uint8_t value10;
    uint8_t reserved11;
    float value12;
    float value16;
    float value20;
    float value24;
    float value28;
    float value32;
    float table36[1024];
    uint8_t value4132;
    uint8_t reserved4133[3];
    float values4136[8];
    uint32_t value4168;
    float values4172[8];
    float values4204[8];
    uint32_t value4236;
    float values4240[8];
    /* values4240 ends at 4272, and these four bytes, not needed for alignment, put bytes4276 where
       its name says. */
    uint8_t reserved4272[4];
    uint8_t bytes4276[8];
    /* The byte could hold up to 255, but regions has 25 entries. Entry 25 would start at 4292 +
       500 = 4792, which is mode4792, so a count above 25 runs into the settings that follow. */
    uint8_t regionCount;
    uint8_t reserved4285[3];
    float regionParameter;
    KalDatabaseRegion regions[KAL_DATABASE_REGIONS];
    uint16_t mode4792;
    uint8_t reserved4794[2];
    float value4796;
    float value4800;
    float value4804;
    float modeParameter;
    uint32_t value4812;
    uint32_t value4816;
} KalDatabaseAutoExposure3;
KAL_RECORD_AT(KalDatabaseAutoExposure3, mode8, 8);
KAL_RECORD_AT(KalDatabaseAutoExposure3, value10, 10);
KAL_RECORD_AT(KalDatabaseAutoExposure3, value12, 12);
KAL_RECORD_AT(KalDatabaseAutoExposure3, value16, 16);
KAL_RECORD_AT(KalDatabaseAutoExposure3, value20, 20);
KAL_RECORD_AT(KalDatabaseAutoExposure3, value24, 24);
KAL_RECORD_AT(KalDatabaseAutoExposure3, value28, 28);
KAL_RECORD_AT(KalDatabaseAutoExposure3, value32, 32);
KAL_RECORD_AT(KalDatabaseAutoExposure3, table36, 36);
KAL_RECORD_AT(KalDatabaseAutoExposure3, value4132, 4132);
KAL_RECORD_AT(KalDatabaseAutoExposure3, values4136, 4136);
KAL_RECORD_AT(KalDatabaseAutoExposure3, value4168, 4168);
KAL_RECORD_AT(KalDatabaseAutoExposure3, values4172, 4172);
KAL_RECORD_AT(KalDatabaseAutoExposure3, values4204, 4204);
KAL_RECORD_AT(KalDatabaseAutoExposure3, value4236, 4236);
KAL_RECORD_AT(KalDatabaseAutoExposure3, values4240, 4240);
KAL_RECORD_AT(KalDatabaseAutoExposure3, bytes4276, 4276);
KAL_RECORD_AT(KalDatabaseAutoExposure3, regionCount, 4284);
KAL_RECORD_AT(KalDatabaseAutoExposure3, regionParameter, 4288);
KAL_RECORD_AT(KalDatabaseAutoExposure3, regions, 4292);
KAL_RECORD_AT(KalDatabaseAutoExposure3, mode4792, 4792);
KAL_RECORD_AT(KalDatabaseAutoExposure3, value4796, 4796);
KAL_RECORD_AT(KalDatabaseAutoExposure3, value4800, 4800);
KAL_RECORD_AT(KalDatabaseAutoExposure3, value4804, 4804);
KAL_RECORD_AT(KalDatabaseAutoExposure3, modeParameter, 4808);
KAL_RECORD_AT(KalDatabaseAutoExposure3, value4812, 4812);
KAL_RECORD_AT(KalDatabaseAutoExposure3, value4816, 4816);
KAL_RECORD_SIZE(KalDatabaseAutoExposure3, 4820);

/* "AES_2": exposure statistics. */
typedef struct KalDatabaseAutoExposureStatistics2 {
    uint8_t reserved0[8];
    uint16_t value8;
    uint8_t reserved10[2];
    float value12;
    uint32_t window[4]; /* at 16, 20, 24, 28 */
    /* 4096 words of 4 bytes run from 32 to 16416, nearly the whole record, so copying the record
       means copying about 16 KB. */
    uint32_t statistics[4096];
    uint16_t value16416;
    uint8_t reserved16418[2];
} KalDatabaseAutoExposureStatistics2;
KAL_RECORD_AT(KalDatabaseAutoExposureStatistics2, value8, 8);
KAL_RECORD_AT(KalDatabaseAutoExposureStatistics2, value12, 12);
KAL_RECORD_AT(KalDatabaseAutoExposureStatistics2, window, 16);
KAL_RECORD_AT(KalDatabaseAutoExposureStatistics2, statistics, 32);
KAL_RECORD_AT(KalDatabaseAutoExposureStatistics2, value16416, 16416);
KAL_RECORD_SIZE(KalDatabaseAutoExposureStatistics2, 16420);

/* "WB": white balance. */
typedef struct KalDatabaseWhiteBalance {
    uint32_t unitMode;
    float gains[4]; /* 16 bytes, handed whole to the device */
} KalDatabaseWhiteBalance;
KAL_RECORD_AT(KalDatabaseWhiteBalance, unitMode, 0);
KAL_RECORD_AT(KalDatabaseWhiteBalance, gains, 4);
KAL_RECORD_SIZE(KalDatabaseWhiteBalance, 20);

/* "AWB_3": automatic white balance. */
typedef struct KalDatabaseAutoWhiteBalance3 {
    uint8_t reserved0[8];
    /* These are results stored among settings, so writing a whole record back also writes back
       whatever weights it held. */
    float weights[7]; /* colour-temperature weights, written by the statistics handler */
    uint16_t mode;
    /* At most 25 regions fit: the list runs from 44 to 544, and a 26th would overlap the
       configuration bytes. */
    uint8_t regionCount;
    uint8_t reserved39;
    float regionParameter;
    KalDatabaseRegion regions[KAL_DATABASE_REGIONS];
    /* The bytes aren't in the order of the device's words: word 0 comes from 545 and word 1 from
       544. Copying the three bytes in sequence would exchange those two words. */
    uint8_t config544; /* configuration word 1 */
    uint8_t config545; /* configuration word 0 */
    uint8_t config546; /* configuration word 2 */
    uint8_t reserved547;
} KalDatabaseAutoWhiteBalance3;
KAL_RECORD_AT(KalDatabaseAutoWhiteBalance3, weights, 8);
KAL_RECORD_AT(KalDatabaseAutoWhiteBalance3, mode, 36);
KAL_RECORD_AT(KalDatabaseAutoWhiteBalance3, regionCount, 38);
KAL_RECORD_AT(KalDatabaseAutoWhiteBalance3, regionParameter, 40);
KAL_RECORD_AT(KalDatabaseAutoWhiteBalance3, regions, 44);
KAL_RECORD_AT(KalDatabaseAutoWhiteBalance3, config544, 544);
KAL_RECORD_AT(KalDatabaseAutoWhiteBalance3, config545, 545);
KAL_RECORD_AT(KalDatabaseAutoWhiteBalance3, config546, 546);
KAL_RECORD_SIZE(KalDatabaseAutoWhiteBalance3, 548);

/* "CCM": colour correction matrix. */
typedef struct KalDatabaseColorCorrectionMatrix {
    uint32_t unitMode;
    /* The element at row r and column c, both from 0, is matrix[3 * r + c]: row 2, column 1 is
       matrix[7], at offset 4 + 28 = 32. */
    float matrix[9]; /* row after row */
    float offsets[3];
    uint8_t useRecord; /* bit 0: the record's matrix, else calibration */
    uint8_t reserved53[3];
} KalDatabaseColorCorrectionMatrix;
KAL_RECORD_AT(KalDatabaseColorCorrectionMatrix, unitMode, 0);
KAL_RECORD_AT(KalDatabaseColorCorrectionMatrix, matrix, 4);
KAL_RECORD_AT(KalDatabaseColorCorrectionMatrix, offsets, 40);
KAL_RECORD_AT(KalDatabaseColorCorrectionMatrix, useRecord, 52);
KAL_RECORD_SIZE(KalDatabaseColorCorrectionMatrix, 56);

/* "FC": focus control. */
typedef struct KalDatabaseFocusControl {
    uint32_t unitMode;
    uint16_t position;
    uint8_t reserved6[2];
    uint32_t position2;
} KalDatabaseFocusControl;
KAL_RECORD_AT(KalDatabaseFocusControl, unitMode, 0);
KAL_RECORD_AT(KalDatabaseFocusControl, position, 4);
KAL_RECORD_AT(KalDatabaseFocusControl, position2, 8);
KAL_RECORD_SIZE(KalDatabaseFocusControl, 12);

/* "AFM": focus measurement. */
typedef struct KalDatabaseAutoFocusMeasurement {
    uint32_t on; /* 0 off, anything else on */
    uint32_t threshold;
    uint16_t windowValue; /* passed with the window */
    uint16_t window[4];   /* at 10, 12, 14, 16 */
    uint8_t reserved18[2];
    /* From here to the end lie nine 32-bit results, at 20 to 56; the members before them are
       inputs to the measurement. */
    uint32_t results20[6]; /* measurement results, written by the statistics handler */
    uint32_t results44[2];
    uint32_t result52;
} KalDatabaseAutoFocusMeasurement;
KAL_RECORD_AT(KalDatabaseAutoFocusMeasurement, on, 0);
KAL_RECORD_AT(KalDatabaseAutoFocusMeasurement, threshold, 4);
KAL_RECORD_AT(KalDatabaseAutoFocusMeasurement, windowValue, 8);
KAL_RECORD_AT(KalDatabaseAutoFocusMeasurement, window, 10);
KAL_RECORD_AT(KalDatabaseAutoFocusMeasurement, results20, 20);
KAL_RECORD_AT(KalDatabaseAutoFocusMeasurement, results44, 44);
KAL_RECORD_AT(KalDatabaseAutoFocusMeasurement, result52, 52);
KAL_RECORD_SIZE(KalDatabaseAutoFocusMeasurement, 56);

/* "AF_3": automatic focus. */
typedef struct KalDatabaseAutoFocus3 {
    uint8_t reserved0[8];
    float value8;
    float value12;
    float value16;
    uint8_t value20;
    uint8_t reserved21[3];
    float value24;
    /* Held as plain bytes, so the declaration fixes neither an element width nor a byte order; the
       same goes for bytes268 and bytes288. */
    uint8_t bytes28[16];
    float value44;
    float value48;
    uint32_t value52;
    uint16_t mode;
    uint8_t reserved58[2];
    uint32_t value60;
    uint32_t values64[48];
    uint8_t regionIndex;
    uint8_t reserved257[3];
    float value260;
    uint8_t value264;
    uint8_t reserved265[3];
    uint8_t bytes268[16];
    float value284;
    uint8_t bytes288[8];
    float value296;
} KalDatabaseAutoFocus3;
KAL_RECORD_AT(KalDatabaseAutoFocus3, value8, 8);
KAL_RECORD_AT(KalDatabaseAutoFocus3, value12, 12);
KAL_RECORD_AT(KalDatabaseAutoFocus3, value16, 16);
KAL_RECORD_AT(KalDatabaseAutoFocus3, value20, 20);
KAL_RECORD_AT(KalDatabaseAutoFocus3, value24, 24);
KAL_RECORD_AT(KalDatabaseAutoFocus3, bytes28, 28);
KAL_RECORD_AT(KalDatabaseAutoFocus3, value44, 44);
KAL_RECORD_AT(KalDatabaseAutoFocus3, value48, 48);
KAL_RECORD_AT(KalDatabaseAutoFocus3, value52, 52);
KAL_RECORD_AT(KalDatabaseAutoFocus3, mode, 56);
KAL_RECORD_AT(KalDatabaseAutoFocus3, value60, 60);
KAL_RECORD_AT(KalDatabaseAutoFocus3, values64, 64);
KAL_RECORD_AT(KalDatabaseAutoFocus3, regionIndex, 256);
KAL_RECORD_AT(KalDatabaseAutoFocus3, value260, 260);
KAL_RECORD_AT(KalDatabaseAutoFocus3, value264, 264);
KAL_RECORD_AT(KalDatabaseAutoFocus3, bytes268, 268);
KAL_RECORD_AT(KalDatabaseAutoFocus3, value284, 284);
KAL_RECORD_AT(KalDatabaseAutoFocus3, bytes288, 288);
KAL_RECORD_AT(KalDatabaseAutoFocus3, value296, 296);
KAL_RECORD_SIZE(KalDatabaseAutoFocus3, 300);

/* "CPD_1_1": companding (expansion of a compressed sensor signal). */
typedef struct KalDatabaseCompand11 {
    uint32_t unitMode;
    /* These 20 bytes are part of the format, not alignment: curve1 would otherwise start at 4. */
    uint8_t reserved4[20];
    uint32_t curve1[64];
    uint32_t curve2[64];
    uint8_t value536;
    uint8_t reserved537[3];
} KalDatabaseCompand11;
KAL_RECORD_AT(KalDatabaseCompand11, unitMode, 0);
KAL_RECORD_AT(KalDatabaseCompand11, curve1, 24);
KAL_RECORD_AT(KalDatabaseCompand11, curve2, 280);
KAL_RECORD_AT(KalDatabaseCompand11, value536, 536);
KAL_RECORD_SIZE(KalDatabaseCompand11, 540);

/* "DMSC_1_1": demosaicing. */
typedef struct KalDatabaseDeMosaic11 {
    uint32_t unitMode;
    uint8_t chromaticAberration; /* bit 0 */
    uint8_t filter;              /* bit 0 */
    uint8_t useRecord;           /* bit 0: the record's sharpening values, else calibration */
    uint8_t threshold;
    /* The configuration offsets noted here are the device's, and their order differs from the
       record's: sharpening moves from 8 to 12, pair28 and value32 change places, and the last
       three values, at 36, 38 and 40, go to 8, 4 and 0. The record therefore can't be copied over
       as one block. */
    uint32_t sharpening[4]; /* configuration 12 to 27 */
    float value24;          /* configuration 28 */
    int16_t pair28[2];      /* configuration 36 */
    float value32;          /* configuration 32 */
    uint16_t value36;       /* configuration 8 */
    uint16_t value38;       /* configuration 4 */
    uint16_t value40;       /* configuration 0 */
    uint8_t reserved42[2];
} KalDatabaseDeMosaic11;
KAL_RECORD_AT(KalDatabaseDeMosaic11, unitMode, 0);
KAL_RECORD_AT(KalDatabaseDeMosaic11, chromaticAberration, 4);
KAL_RECORD_AT(KalDatabaseDeMosaic11, filter, 5);
KAL_RECORD_AT(KalDatabaseDeMosaic11, useRecord, 6);
KAL_RECORD_AT(KalDatabaseDeMosaic11, threshold, 7);
KAL_RECORD_AT(KalDatabaseDeMosaic11, sharpening, 8);
KAL_RECORD_AT(KalDatabaseDeMosaic11, value24, 24);
KAL_RECORD_AT(KalDatabaseDeMosaic11, pair28, 28);
KAL_RECORD_AT(KalDatabaseDeMosaic11, value32, 32);
KAL_RECORD_AT(KalDatabaseDeMosaic11, value36, 36);
KAL_RECORD_AT(KalDatabaseDeMosaic11, value38, 38);
KAL_RECORD_AT(KalDatabaseDeMosaic11, value40, 40);
KAL_RECORD_SIZE(KalDatabaseDeMosaic11, 44);

/* "EE": edge enhancement. */
typedef struct KalDatabaseEdgeEnhance {
    uint32_t unitMode;
    uint32_t value4;
    uint16_t value8;
    uint16_t value10;
    uint8_t bytes12[8];
} KalDatabaseEdgeEnhance;
KAL_RECORD_AT(KalDatabaseEdgeEnhance, unitMode, 0);
KAL_RECORD_AT(KalDatabaseEdgeEnhance, value4, 4);
KAL_RECORD_AT(KalDatabaseEdgeEnhance, value8, 8);
KAL_RECORD_AT(KalDatabaseEdgeEnhance, value10, 10);
KAL_RECORD_AT(KalDatabaseEdgeEnhance, bytes12, 12);
KAL_RECORD_SIZE(KalDatabaseEdgeEnhance, 20);

/* "GC": gamma correction. */
typedef struct KalDatabaseGammaCorrection {
    uint32_t unitMode;
    /* 17 values of 2 bytes end at 38, so value38 follows without a gap and fills the space up to
       40. */
    uint16_t curve[17];
    uint16_t value38;
    uint8_t enable40; /* switch word of the device */
    uint8_t reserved41[3];
    float value44;
} KalDatabaseGammaCorrection;
KAL_RECORD_AT(KalDatabaseGammaCorrection, unitMode, 0);
KAL_RECORD_AT(KalDatabaseGammaCorrection, curve, 4);
KAL_RECORD_AT(KalDatabaseGammaCorrection, value38, 38);
KAL_RECORD_AT(KalDatabaseGammaCorrection, enable40, 40);
KAL_RECORD_AT(KalDatabaseGammaCorrection, value44, 44);
KAL_RECORD_SIZE(KalDatabaseGammaCorrection, 48);

/* "GWDR": global wide dynamic range. */
typedef struct KalDatabaseGlobalWideDynamicRange {
    uint32_t unitMode;
    /* 33 entries end at 70, and two reserved bytes lead to the float at 72. The gamma curve has
       only 17 entries, so code with a fixed curve length can't serve both. */
    uint16_t curve[33];
    uint8_t reserved70[2];
    float value72;
    uint16_t value76;
    uint8_t value78;
    uint8_t reserved79;
    uint16_t value80;
    uint8_t reserved82[2];
} KalDatabaseGlobalWideDynamicRange;
KAL_RECORD_AT(KalDatabaseGlobalWideDynamicRange, unitMode, 0);
KAL_RECORD_AT(KalDatabaseGlobalWideDynamicRange, curve, 4);
KAL_RECORD_AT(KalDatabaseGlobalWideDynamicRange, value72, 72);
KAL_RECORD_AT(KalDatabaseGlobalWideDynamicRange, value76, 76);
KAL_RECORD_AT(KalDatabaseGlobalWideDynamicRange, value78, 78);
KAL_RECORD_AT(KalDatabaseGlobalWideDynamicRange, value80, 80);
KAL_RECORD_SIZE(KalDatabaseGlobalWideDynamicRange, 84);

/* "WDR_3_1": wide dynamic range. */
typedef struct KalDatabaseWideDynamicRange31 {
    uint32_t unitMode;
    /* For example, 300 is 0x012C and arrives as 0x2C = 44; values from 0 to 255 pass unchanged. */
    uint16_t value4; /* its low byte reaches the device */
    uint8_t value6;
    uint8_t value7;
} KalDatabaseWideDynamicRange31;
KAL_RECORD_AT(KalDatabaseWideDynamicRange31, unitMode, 0);
KAL_RECORD_AT(KalDatabaseWideDynamicRange31, value4, 4);
KAL_RECORD_AT(KalDatabaseWideDynamicRange31, value6, 6);
KAL_RECORD_AT(KalDatabaseWideDynamicRange31, value7, 7);
KAL_RECORD_SIZE(KalDatabaseWideDynamicRange31, 8);

/* "LSC": lens shading correction. */
typedef struct KalDatabaseLensShadingCorrection {
    uint32_t unitMode;
    /* Element [t][r][c] is number 289 * t + 17 * r + c: [1][2][3] is 289 + 34 + 3 = 326 and lies
       at 4 + 2 * 326 = 656. All 1156 entries together end at 2316. */
    uint16_t tables[4][17][17]; /* table after table, row after row */
    uint16_t values2316[8];
    uint16_t values2332[8];
} KalDatabaseLensShadingCorrection;
KAL_RECORD_AT(KalDatabaseLensShadingCorrection, unitMode, 0);
KAL_RECORD_AT(KalDatabaseLensShadingCorrection, tables, 4);
KAL_RECORD_AT(KalDatabaseLensShadingCorrection, values2316, 2316);
KAL_RECORD_AT(KalDatabaseLensShadingCorrection, values2332, 2332);
KAL_RECORD_SIZE(KalDatabaseLensShadingCorrection, 2348);

#ifdef __cplusplus
}
#endif

#endif
