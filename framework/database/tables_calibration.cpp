// Field tables of the calibration record ("CLB") and its sections, in the
// order of kal_records_calibration.h. Every section is an array the database
// owns; so is each section-1 element's list of points.
#include <kal_records_calibration.h>

#include "tables.hpp"

namespace kal_database {
namespace {

// These descriptions are shared by the entries of all the sections below. They spell out the
// widths 50 and 200 in words, so an entry given another width needs another string. Where a text
// may fill its field there may be no terminating zero: a 50-byte name can use all 50 bytes, and a
// reader has to stop at the width and not look for a zero.
constexpr const char* kName = "name (50 bytes, may fill the field)";
constexpr const char* kLabel = "second name (50 bytes, may fill the field)";
constexpr const char* kText50 = "text (50 bytes, may fill the field)";
constexpr const char* kText200 = "text (200 bytes, may fill the field)";
constexpr const char* kBytes = "bytes handed to the device";
constexpr const char* kWords = "32-bit words handed to the device";
constexpr const char* kWord = "32-bit word handed to the device";
constexpr const char* kWide = "64-bit word handed to the device";

}  // namespace

namespace calibration_point {
using R = KalDatabaseCalibrationPoint;
// Each entry ties a member's name to its place in the record, its type and its description. The
// length of the array is deduced from the list, so a new entry needs no count to be changed. That
// deduction works only while every helper yields the same element type.
constexpr std::array kFields{
    text("name", KAL_AT(R, name), 50, kName, kFullWidth),
    scalar("value", KAL_AT(R, value), Type::F32, "value"),
};
// The check runs while compiling, on the table and the real size of the record. A table it turns
// down stops the build, so the record and its table have to be changed together.
static_assert(checked(kFields, sizeof(R)));
// This layout has to stand before calibration1, whose table names it as the element type of its
// points.
constexpr Layout kLayout{"KalDatabaseCalibrationPoint", sizeof(R), kFields};
}  // namespace calibration_point

namespace calibration1 {
using R = KalDatabaseCalibration1;
// The points entry takes two places, the pointer and pointCount, so the count has no entry of its
// own. The table allows 1024 points, but only the low 8 bits of the count enter the device image:
// 300 points give 300 - 256 = 44 there, and 256 or 1024 give 0. The pointer lives inside the
// element, so whoever releases section 1 has to reach the points first.
constexpr std::array kFields{
    text("name", KAL_AT(R, name), 50, kName, kFullWidth),
    text("label", KAL_AT(R, label), 50, kLabel, kFullWidth),
    scalar("value", KAL_AT(R, value), Type::U32, kWord),
    owned("points", KAL_AT(R, points), KAL_AT(R, pointCount), calibration_point::kLayout, 1024,
          "points (at most 1024; the device image keeps the count's low 8 bits)"),
};
static_assert(checked(kFields, sizeof(R)));
constexpr Layout kLayout{"KalDatabaseCalibration1", sizeof(R), kFields};
}  // namespace calibration1

namespace calibration2 {
using R = KalDatabaseCalibration2;
// The braces hold up to three dimensions, and zeros stand for those not used: {138, 0, 0} is one
// row of 138 words, or 552 bytes. The element type matters as much as the count, because {8, 0, 0}
// of U8 is 8 bytes and of U32 would be 32.
constexpr std::array kFields{
    text("name", KAL_AT(R, name), 50, kName, kFullWidth),
    text("label", KAL_AT(R, label), 50, kLabel, kFullWidth),
    array("bytes100", KAL_AT(R, bytes100), Type::U8, {8, 0, 0}, kBytes),
    array("words108", KAL_AT(R, words108), Type::U32, {138, 0, 0}, kWords),
    array("bytes660", KAL_AT(R, bytes660), Type::U8, {16, 0, 0}, kBytes),
    text("text676", KAL_AT(R, text676), 50, kText50, kFullWidth),
    array("words728", KAL_AT(R, words728), Type::U32, {43, 0, 0}, kWords),
    array("bytes904", KAL_AT(R, bytes904), Type::U8, {32, 0, 0}, kBytes),
    scalar("value936", KAL_AT(R, value936), Type::U64, kWide),
    scalar("value944", KAL_AT(R, value944), Type::U32, kWord),
};
static_assert(checked(kFields, sizeof(R)));
constexpr Layout kLayout{"KalDatabaseCalibration2", sizeof(R), kFields};
}  // namespace calibration2

namespace calibration3 {
using R = KalDatabaseCalibration3;
// Two text widths occur here, 50 and 200, each with its own description. Both carry kFullWidth, so
// even the longer ones may come without a terminating zero.
constexpr std::array kFields{
    text("name", KAL_AT(R, name), 50, kName, kFullWidth),
    text("label", KAL_AT(R, label), 50, kLabel, kFullWidth),
    array("bytes100", KAL_AT(R, bytes100), Type::U8, {32, 0, 0}, kBytes),
    scalar("value132", KAL_AT(R, value132), Type::U32, kWord),
    text("text136", KAL_AT(R, text136), 50, kText50, kFullWidth),
    text("text186", KAL_AT(R, text186), 200, kText200, kFullWidth),
    array("bytes388", KAL_AT(R, bytes388), Type::U8, {16, 0, 0}, kBytes),
    array("words404", KAL_AT(R, words404), Type::U32, {9, 0, 0}, kWords),
    scalar("value440", KAL_AT(R, value440), Type::U64, kWide),
    scalar("value448", KAL_AT(R, value448), Type::U32, kWord),
    text("text452", KAL_AT(R, text452), 50, kText50, kFullWidth),
    array("bytes504", KAL_AT(R, bytes504), Type::U8, {64, 0, 0}, kBytes),
    text("text568", KAL_AT(R, text568), 200, kText200, kFullWidth),
};
static_assert(checked(kFields, sizeof(R)));
constexpr Layout kLayout{"KalDatabaseCalibration3", sizeof(R), kFields};
}  // namespace calibration3

namespace calibration4 {
using R = KalDatabaseCalibration4;
// The leading word is held in the record but left out of the device image, so a place in the
// record can't be used as a place in the image. The tables have all three dimensions: word c of
// row r in table t is number t * 1089 + r * 33 + c, and the last is 3 * 1089 + 32 * 33 + 32 =
// 4355. That makes 4356 words, or 17,424 bytes, for each element.
constexpr std::array kFields{
    scalar("lead", KAL_AT(R, lead), Type::U32, "leading word (not in the device image)"),
    text("name", KAL_AT(R, name), 50, kName, kFullWidth),
    text("label", KAL_AT(R, label), 50, kLabel, kFullWidth),
    text("text100", KAL_AT(R, text100), 50, kText50, kFullWidth),
    array("bytes152", KAL_AT(R, bytes152), Type::U8, {16, 0, 0}, kBytes),
    array("words168", KAL_AT(R, words168), Type::U32, {32, 0, 0}, kWords),
    array("words296", KAL_AT(R, words296), Type::U32, {32, 0, 0}, kWords),
    scalar("value424", KAL_AT(R, value424), Type::U32, kWord),
    array("tables", KAL_AT(R, tables), Type::U32, {4, 33, 33},
          "four tables of 33 rows of 33 words"),
};
static_assert(checked(kFields, sizeof(R)));
constexpr Layout kLayout{"KalDatabaseCalibration4", sizeof(R), kFields};
}  // namespace calibration4

namespace calibration_black {
using R = KalDatabaseCalibrationBlackLevel;
constexpr std::array kFields{
    text("name", KAL_AT(R, name), 50, kName, kFullWidth),
    text("label", KAL_AT(R, label), 50, kLabel, kFullWidth),
    array("levels", KAL_AT(R, levels), Type::U32, {4, 0, 0}, "black level of each channel"),
};
static_assert(checked(kFields, sizeof(R)));
constexpr Layout kLayout{"KalDatabaseCalibrationBlackLevel", sizeof(R), kFields};
}  // namespace calibration_black

namespace calibration_demosaic {
using R = KalDatabaseCalibrationDemosaic;
// The configuration numbers in the descriptions don't rise with the order of the entries, and
// floats and words are mixed. Match a value by its member, not by its position in this list.
constexpr std::array kFields{
    text("name", KAL_AT(R, name), 50, kName, kFullWidth),
    text("label", KAL_AT(R, label), 50, kLabel, kFullWidth),
    array("words100", KAL_AT(R, words100), Type::U32, {4, 0, 0}, kWords),
    scalar("float116", KAL_AT(R, float116), Type::F32, "demosaic configuration 36"),
    scalar("float120", KAL_AT(R, float120), Type::F32, "demosaic configuration 38"),
    scalar("word124", KAL_AT(R, word124), Type::U32, "demosaic configuration 16"),
    scalar("word128", KAL_AT(R, word128), Type::U32, "demosaic configuration 24"),
    scalar("float132", KAL_AT(R, float132), Type::F32, "demosaic configuration 32"),
    scalar("word136", KAL_AT(R, word136), Type::U32, "demosaic configuration 12"),
    scalar("word140", KAL_AT(R, word140), Type::U32, "demosaic configuration 20"),
    scalar("float144", KAL_AT(R, float144), Type::F32, "demosaic configuration 28"),
};
static_assert(checked(kFields, sizeof(R)));
constexpr Layout kLayout{"KalDatabaseCalibrationDemosaic", sizeof(R), kFields};
}  // namespace calibration_demosaic

namespace calibration_matrix {
using R = KalDatabaseCalibrationColorMatrix;
// The matrix is flat, so row r, column c is at 3 * r + c; row 1, column 2 is element 5. The
// offsets have four places of which the first three are offsets, while the colour correction
// record among the unit records has just three.
constexpr std::array kFields{
    text("name", KAL_AT(R, name), 50, kName, kFullWidth),
    scalar("value52", KAL_AT(R, value52), Type::U32, kWord),
    array("matrix", KAL_AT(R, matrix), Type::F32, {9, 0, 0}, "3 by 3 matrix, row after row"),
    array("offsets", KAL_AT(R, offsets), Type::F32, {4, 0, 0}, "the first three are the offsets"),
    array("bytes108", KAL_AT(R, bytes108), Type::U8, {8, 0, 0}, kBytes),
    scalar("value116", KAL_AT(R, value116), Type::U32, kWord),
};
static_assert(checked(kFields, sizeof(R)));
constexpr Layout kLayout{"KalDatabaseCalibrationColorMatrix", sizeof(R), kFields};
}  // namespace calibration_matrix

namespace calibration8 {
using R = KalDatabaseCalibration8;
constexpr std::array kFields{
    text("name", KAL_AT(R, name), 50, kName, kFullWidth),
    text("label", KAL_AT(R, label), 50, kLabel, kFullWidth),
    scalar("value100", KAL_AT(R, value100), Type::U32, kWord),
    array("words104", KAL_AT(R, words104), Type::U32, {17, 0, 0}, kWords),
    array("bytes172", KAL_AT(R, bytes172), Type::U8, {32, 0, 0}, kBytes),
    scalar("value204", KAL_AT(R, value204), Type::U64, kWide),
    scalar("value212", KAL_AT(R, value212), Type::U32, kWord),
};
static_assert(checked(kFields, sizeof(R)));
constexpr Layout kLayout{"KalDatabaseCalibration8", sizeof(R), kFields};
}  // namespace calibration8

namespace calibration {
using R = KalDatabaseCalibration;
// The section entries use the layouts built above, which is why this table comes last. For
// blackLevel, demosaic and colorMatrix just element [0] is used, however many are stored, and with
// a count of 0 there is no such element. Section 4 has the lower limit of 256: its tables alone
// would take 256 * 17,424 = 4,460,544 bytes at that count. The headers are one entry repeated five
// times, 250 bytes in all.
constexpr std::array kFields{
    scalar("present", KAL_AT(R, present), Type::U8, "bit 0: calibration data are present"),
    text("headers", KAL_AT(R, headers), 50, "five texts (50 bytes each, may fill the field)",
         kFullWidth, 5),
    owned("section1", KAL_AT(R, section1), KAL_AT(R, section1Count), calibration1::kLayout, 1024,
          "section 1 (at most 1024; the device image keeps the count's low 8 bits)"),
    owned("section2", KAL_AT(R, section2), KAL_AT(R, section2Count), calibration2::kLayout, 1024,
          "section 2 (at most 1024)"),
    owned("section3", KAL_AT(R, section3), KAL_AT(R, section3Count), calibration3::kLayout, 1024,
          "section 3 (at most 1024)"),
    owned("section4", KAL_AT(R, section4), KAL_AT(R, section4Count), calibration4::kLayout, 256,
          "section 4 (at most 256)"),
    owned("blackLevel", KAL_AT(R, blackLevel), KAL_AT(R, blackLevelCount),
          calibration_black::kLayout, 1024, "black levels (at most 1024; [0] is used)"),
    owned("demosaic", KAL_AT(R, demosaic), KAL_AT(R, demosaicCount), calibration_demosaic::kLayout,
          1024, "demosaic values (at most 1024; [0] is used)"),
    owned("colorMatrix", KAL_AT(R, colorMatrix), KAL_AT(R, colorMatrixCount),
          calibration_matrix::kLayout, 1024, "colour matrices (at most 1024; [0] is used)"),
    owned("section8", KAL_AT(R, section8), KAL_AT(R, section8Count), calibration8::kLayout, 1024,
          "section 8 (at most 1024)"),
    text("trailer", KAL_AT(R, trailer), 50, kText50, kFullWidth),
};
static_assert(checked(kFields, sizeof(R)));
}  // namespace calibration
// The layout of the whole record stands outside its inner namespace, under a name of its own,
// whereas each section keeps a kLayout that the tables here reach through the section's namespace.
constexpr Layout kCalibrationLayout{"KalDatabaseCalibration", sizeof(calibration::R),
                                    calibration::kFields};

}  // namespace kal_database
