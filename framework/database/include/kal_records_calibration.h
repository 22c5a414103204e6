/* The calibration record ("CLB") of the parameter database and its sections.
 * Each section is an array that the database owns (pointer and 64-bit count);
 * so is the sub-array of every section-1 element. The element layouts are
 * those of the calibration data that camflow turns into the device's
 * calibration image. Texts are 50 or 200 bytes and may fill their field
 * without a terminator. 64-bit values inside elements whose stride is not a
 * multiple of 8 are kept as 8 little-endian bytes. */
#ifndef KAL_RECORDS_CALIBRATION_H
#define KAL_RECORDS_CALIBRATION_H

#include "kal_records_core.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KalDatabaseCalibrationPoint {
    char name[50];
    /* Spells out the gap that the float's 4-byte alignment needs: the name ends at 50 and the next
       multiple of 4 is 52. */
    uint8_t reserved50[2];
    float value;
} KalDatabaseCalibrationPoint;
KAL_RECORD_AT(KalDatabaseCalibrationPoint, name, 0);
KAL_RECORD_AT(KalDatabaseCalibrationPoint, value, 52);
KAL_RECORD_SIZE(KalDatabaseCalibrationPoint, 56);

/* Section 1. */
typedef struct KalDatabaseCalibration1 {
    /* A name that fills all 50 bytes runs straight into label, so read either text with a length
       limit of 50, not with strlen. */
    char name[50];
    char label[50];
    uint32_t value;
    /* A second level of ownership: the only pointer to these points lies inside the section
       element, so they have to be released before the array that holds the element. */
    KalDatabaseCalibrationPoint* points;
    /* Must directly follow the pointer: the field-table check for owned arrays accepts a count
       only at the pointer's offset plus 8, here 104 + 8 = 112. */
    uint64_t pointCount;
} KalDatabaseCalibration1;
KAL_RECORD_AT(KalDatabaseCalibration1, name, 0);
KAL_RECORD_AT(KalDatabaseCalibration1, label, 50);
KAL_RECORD_AT(KalDatabaseCalibration1, value, 100);
KAL_RECORD_AT(KalDatabaseCalibration1, points, 104);
KAL_RECORD_AT(KalDatabaseCalibration1, pointCount, 112);
KAL_RECORD_SIZE(KalDatabaseCalibration1, 120);

/* Section 2. */
typedef struct KalDatabaseCalibration2 {
    char name[50];
    char label[50];
    uint8_t bytes100[8];
    uint32_t words108[138];
    uint8_t bytes660[16];
    char text676[50];
    /* The text ends at 726 and the words need a multiple of 4, hence two bytes up to 728. */
    uint8_t reserved726[2];
    uint32_t words728[43];
    /* Not alignment padding: 900 is already a multiple of 4 and bytes have no alignment need.
       Without this member bytes904 would slide to 900. */
    uint8_t reserved900[4];
    uint8_t bytes904[32];
    /* A uint64_t would raise the struct's alignment to 8 and its size from 948 to 952, changing
       the array stride. It would not be aligned in every element either: in the second one it lies
       at 948 + 936 = 1884, which 8 does not divide. Assemble the value from its bytes, lowest
       first. */
    uint8_t value936[8]; /* 64-bit */
    uint32_t value944;
} KalDatabaseCalibration2;
KAL_RECORD_AT(KalDatabaseCalibration2, name, 0);
KAL_RECORD_AT(KalDatabaseCalibration2, label, 50);
KAL_RECORD_AT(KalDatabaseCalibration2, bytes100, 100);
KAL_RECORD_AT(KalDatabaseCalibration2, words108, 108);
KAL_RECORD_AT(KalDatabaseCalibration2, bytes660, 660);
KAL_RECORD_AT(KalDatabaseCalibration2, text676, 676);
KAL_RECORD_AT(KalDatabaseCalibration2, words728, 728);
KAL_RECORD_AT(KalDatabaseCalibration2, bytes904, 904);
KAL_RECORD_AT(KalDatabaseCalibration2, value936, 936);
KAL_RECORD_AT(KalDatabaseCalibration2, value944, 944);
KAL_RECORD_SIZE(KalDatabaseCalibration2, 948);

/* Section 3. */
typedef struct KalDatabaseCalibration3 {
    char name[50];
    char label[50];
    uint8_t bytes100[32];
    uint32_t value132;
    char text136[50];
    char text186[200];
    /* Needed although bytes follow: without it bytes388 would start at 386, while words404 would
       still land on 404 through the compiler's own padding. */
    uint8_t reserved386[2];
    uint8_t bytes388[16];
    uint32_t words404[9];
    /* Can be a real uint64_t, since both its offset (440 = 55 * 8) and the stride (768 = 96 * 8)
       are multiples of 8, which keeps it aligned in every element. */
    uint64_t value440;
    uint32_t value448;
    char text452[50];
    /* Dropping these bytes would move the two members after them, yet tail padding would bring 766
       back up to 768. The size check alone would miss that; the offset checks catch it. */
    uint8_t reserved502[2];
    uint8_t bytes504[64];
    char text568[200];
} KalDatabaseCalibration3;
KAL_RECORD_AT(KalDatabaseCalibration3, name, 0);
KAL_RECORD_AT(KalDatabaseCalibration3, label, 50);
KAL_RECORD_AT(KalDatabaseCalibration3, bytes100, 100);
KAL_RECORD_AT(KalDatabaseCalibration3, value132, 132);
KAL_RECORD_AT(KalDatabaseCalibration3, text136, 136);
KAL_RECORD_AT(KalDatabaseCalibration3, text186, 186);
KAL_RECORD_AT(KalDatabaseCalibration3, bytes388, 388);
KAL_RECORD_AT(KalDatabaseCalibration3, words404, 404);
KAL_RECORD_AT(KalDatabaseCalibration3, value440, 440);
KAL_RECORD_AT(KalDatabaseCalibration3, value448, 448);
KAL_RECORD_AT(KalDatabaseCalibration3, text452, 452);
KAL_RECORD_AT(KalDatabaseCalibration3, bytes504, 504);
KAL_RECORD_AT(KalDatabaseCalibration3, text568, 568);
KAL_RECORD_SIZE(KalDatabaseCalibration3, 768);

/* Section 4: a leading word, then the element as the device image holds it
 * (offsets in comments are those within the image's element). */
typedef struct KalDatabaseCalibration4 {
    /* Shifts everything after it by 4, so a struct offset is the image offset plus 4: value424
       lies at 428. The part that matches the image starts at name and is 17856 - 4 = 17852 bytes
       long. */
    uint32_t lead;
    char name[50];    /* 0 */
    char label[50];   /* 50 */
    char text100[50]; /* 100 */
    uint8_t reserved150[2];
    uint8_t bytes152[16];       /* 152 */
    uint32_t words168[32];      /* 168 */
    uint32_t words296[32];      /* 296 */
    uint32_t value424;          /* 424 */
    /* Entry [t][r][c] is word t * 1089 + r * 33 + c. For [1][2][3] that is word 1158, at byte 432
       + 4632 = 5064 of the struct and 5060 of the image's element. */
    uint32_t tables[4][33][33]; /* 428: four tables, row after row */
} KalDatabaseCalibration4;
KAL_RECORD_AT(KalDatabaseCalibration4, lead, 0);
KAL_RECORD_AT(KalDatabaseCalibration4, name, 4);
KAL_RECORD_AT(KalDatabaseCalibration4, label, 54);
KAL_RECORD_AT(KalDatabaseCalibration4, text100, 104);
KAL_RECORD_AT(KalDatabaseCalibration4, bytes152, 156);
KAL_RECORD_AT(KalDatabaseCalibration4, words168, 172);
KAL_RECORD_AT(KalDatabaseCalibration4, words296, 300);
KAL_RECORD_AT(KalDatabaseCalibration4, value424, 428);
KAL_RECORD_AT(KalDatabaseCalibration4, tables, 432);
KAL_RECORD_SIZE(KalDatabaseCalibration4, 17856);

/* Black-level section. */
typedef struct KalDatabaseCalibrationBlackLevel {
    char name[50];
    char label[50];
    uint32_t levels[4];
    /* Keeps the stride at 120. The struct is only 4-byte aligned, so without this member it would
       end at 116, and only the size check would notice. */
    uint8_t reserved116[4];
} KalDatabaseCalibrationBlackLevel;
KAL_RECORD_AT(KalDatabaseCalibrationBlackLevel, name, 0);
KAL_RECORD_AT(KalDatabaseCalibrationBlackLevel, label, 50);
KAL_RECORD_AT(KalDatabaseCalibrationBlackLevel, levels, 100);
KAL_RECORD_SIZE(KalDatabaseCalibrationBlackLevel, 120);

/* Demosaic section: 48 bytes of values at 100. */
typedef struct KalDatabaseCalibrationDemosaic {
    char name[50];
    char label[50];
    uint32_t words100[4];
    /* From here on the members do not follow the order of the configuration positions they name,
       so they have to be moved one by one, not as a block. The two 16-bit targets also need a
       conversion from float, which C defines only for values whose whole part fits -32768 to
       32767. */
    float float116;   /* demosaic configuration 36 (as a signed 16-bit integer) */
    float float120;   /* demosaic configuration 38 (as a signed 16-bit integer) */
    uint32_t word124; /* demosaic configuration 16 */
    uint32_t word128; /* demosaic configuration 24 */
    float float132;   /* demosaic configuration 32 */
    uint32_t word136; /* demosaic configuration 12 */
    uint32_t word140; /* demosaic configuration 20 */
    float float144;   /* demosaic configuration 28 */
} KalDatabaseCalibrationDemosaic;
KAL_RECORD_AT(KalDatabaseCalibrationDemosaic, name, 0);
KAL_RECORD_AT(KalDatabaseCalibrationDemosaic, label, 50);
KAL_RECORD_AT(KalDatabaseCalibrationDemosaic, words100, 100);
KAL_RECORD_AT(KalDatabaseCalibrationDemosaic, float116, 116);
KAL_RECORD_AT(KalDatabaseCalibrationDemosaic, float120, 120);
KAL_RECORD_AT(KalDatabaseCalibrationDemosaic, word124, 124);
KAL_RECORD_AT(KalDatabaseCalibrationDemosaic, word128, 128);
KAL_RECORD_AT(KalDatabaseCalibrationDemosaic, float132, 132);
KAL_RECORD_AT(KalDatabaseCalibrationDemosaic, word136, 136);
KAL_RECORD_AT(KalDatabaseCalibrationDemosaic, word140, 140);
KAL_RECORD_AT(KalDatabaseCalibrationDemosaic, float144, 144);
KAL_RECORD_SIZE(KalDatabaseCalibrationDemosaic, 148);

/* Colour-matrix section. */
typedef struct KalDatabaseCalibrationColorMatrix {
    char name[50];
    /* This element has no label; two bytes after the name align the word at 52. */
    uint8_t reserved50[2];
    uint32_t value52;
    /* Row r, column c is matrix[3 * r + c]: row 1, column 2 is matrix[5], at byte 56 + 20 = 76. */
    float matrix[9];  /* 3 by 3, row after row */
    float offsets[4]; /* the first three are the offsets */
    uint8_t bytes108[8];
    uint32_t value116;
    /* Part of the stride: without it the elements would be 120 bytes apart instead of 124. */
    uint8_t reserved120[4];
} KalDatabaseCalibrationColorMatrix;
KAL_RECORD_AT(KalDatabaseCalibrationColorMatrix, name, 0);
KAL_RECORD_AT(KalDatabaseCalibrationColorMatrix, value52, 52);
KAL_RECORD_AT(KalDatabaseCalibrationColorMatrix, matrix, 56);
KAL_RECORD_AT(KalDatabaseCalibrationColorMatrix, offsets, 92);
KAL_RECORD_AT(KalDatabaseCalibrationColorMatrix, bytes108, 108);
KAL_RECORD_AT(KalDatabaseCalibrationColorMatrix, value116, 116);
KAL_RECORD_SIZE(KalDatabaseCalibrationColorMatrix, 124);

/* Section 8. */
typedef struct KalDatabaseCalibration8 {
    char name[50];
    char label[50];
    uint32_t value100;
    uint32_t words104[17];
    uint8_t bytes172[32];
    /* Here the offset forces the byte form, as the stride of 216 is a multiple of 8 but 204 is
       not. A uint64_t would move to 208 and push value212 to 216. */
    uint8_t value204[8]; /* 64-bit */
    uint32_t value212;
} KalDatabaseCalibration8;
KAL_RECORD_AT(KalDatabaseCalibration8, name, 0);
KAL_RECORD_AT(KalDatabaseCalibration8, label, 50);
KAL_RECORD_AT(KalDatabaseCalibration8, value100, 100);
KAL_RECORD_AT(KalDatabaseCalibration8, words104, 104);
KAL_RECORD_AT(KalDatabaseCalibration8, bytes172, 172);
KAL_RECORD_AT(KalDatabaseCalibration8, value204, 204);
KAL_RECORD_AT(KalDatabaseCalibration8, value212, 212);
KAL_RECORD_SIZE(KalDatabaseCalibration8, 216);

/* "CLB": calibration data. */
typedef struct KalDatabaseCalibration {
    /* Five texts 50 bytes apart, so headers[i] starts at 50 * i. One that fills its row runs on
       into the next. */
    char headers[5][50];
    uint8_t reserved250[6];
    /* Each section is a pointer with its count right behind it, and the pairs must stay together.
       A zeroed record is a valid empty one: null pointers and zero counts. A count above zero with
       no storage makes KalDatabase_save refuse the record. */
    KalDatabaseCalibration1* section1;
    uint64_t section1Count;
    /* Sixteen bytes, the size of one pointer and count pair; removing them would shift every later
       section. */
    uint8_t reserved272[16];
    KalDatabaseCalibration2* section2;
    uint64_t section2Count;
    KalDatabaseCalibration3* section3;
    uint64_t section3Count;
    KalDatabaseCalibrationBlackLevel* blackLevel;
    uint64_t blackLevelCount;
    uint8_t reserved336[16];
    KalDatabaseCalibrationDemosaic* demosaic;
    uint64_t demosaicCount;
    KalDatabaseCalibrationColorMatrix* colorMatrix;
    uint64_t colorMatrixCount;
    KalDatabaseCalibration8* section8;
    uint64_t section8Count;
    /* Section 4 comes after section 8 in memory, so address the sections by member and not by
       number. */
    KalDatabaseCalibration4* section4;
    uint64_t section4Count;
    char trailer[50];
    /* Test bit 0 with a mask; the other bits have no stated meaning. */
    uint8_t present; /* bit 0: calibration data are present */
    uint8_t reserved467[5];
} KalDatabaseCalibration;
KAL_RECORD_AT(KalDatabaseCalibration, headers, 0);
/* Checking rows 1 and 4 as well as row 0 pins the row width at 50 bytes. */
KAL_RECORD_AT(KalDatabaseCalibration, headers[1], 50);
KAL_RECORD_AT(KalDatabaseCalibration, headers[4], 200);
KAL_RECORD_AT(KalDatabaseCalibration, section1, 256);
KAL_RECORD_AT(KalDatabaseCalibration, section1Count, 264);
KAL_RECORD_AT(KalDatabaseCalibration, section2, 288);
KAL_RECORD_AT(KalDatabaseCalibration, section2Count, 296);
KAL_RECORD_AT(KalDatabaseCalibration, section3, 304);
KAL_RECORD_AT(KalDatabaseCalibration, section3Count, 312);
KAL_RECORD_AT(KalDatabaseCalibration, blackLevel, 320);
KAL_RECORD_AT(KalDatabaseCalibration, blackLevelCount, 328);
KAL_RECORD_AT(KalDatabaseCalibration, demosaic, 352);
KAL_RECORD_AT(KalDatabaseCalibration, demosaicCount, 360);
KAL_RECORD_AT(KalDatabaseCalibration, colorMatrix, 368);
KAL_RECORD_AT(KalDatabaseCalibration, colorMatrixCount, 376);
KAL_RECORD_AT(KalDatabaseCalibration, section8, 384);
KAL_RECORD_AT(KalDatabaseCalibration, section8Count, 392);
KAL_RECORD_AT(KalDatabaseCalibration, section4, 400);
KAL_RECORD_AT(KalDatabaseCalibration, section4Count, 408);
KAL_RECORD_AT(KalDatabaseCalibration, trailer, 416);
KAL_RECORD_AT(KalDatabaseCalibration, present, 466);
KAL_RECORD_SIZE(KalDatabaseCalibration, 472);

#ifdef __cplusplus
}
#endif

#endif
