// Field tables of the unit records, in the order of kal_records_units.h.
#include <kal_records_units.h>

#include "tables.hpp"

namespace kal_database {
namespace {

// Many units below share this meaning, but not all. Some use a text of their own, because their
// other values only enable the unit or because 0 doesn't switch it off, so look at the entry
// before reusing this string.
constexpr const char* kUnitMode = "0 off, 1 manual, other automatic";
constexpr const char* kReadStatus =
    "bit 0: statistics read the live status, else the configuration";
// The range in this text goes with the bound 19 in the entries that use it. Both depend on there
// being 20 profiles, and a different KAL_DATABASE_PROFILES would need all three changed.
constexpr const char* kSelected = "the profile in use (0 to 19)";
// A table of gains carries no count. Gains of 1, 2, 4, 0, 8 make three points, and the 8 is never
// reached; a first gain of 0 makes no points. If none of the 20 is 0, the array's end is the end
// of the points.
constexpr const char* kGains = "gain of each point; the points end at the first 0";
constexpr const char* kDevice = "handed to the device";

}  // namespace

namespace region {
using R = KalDatabaseRegion;
// All five values are floats, the weight included. Automatic exposure and automatic white balance
// both embed arrays of this record, so a change here alters the size of both.
constexpr std::array kFields{
    scalar("x", KAL_AT(R, x), Type::F32, "left"),
    scalar("y", KAL_AT(R, y), Type::F32, "top"),
    scalar("width", KAL_AT(R, width), Type::F32, "width"),
    scalar("height", KAL_AT(R, height), Type::F32, "height"),
    scalar("weight", KAL_AT(R, weight), Type::F32, "weight"),
};
static_assert(checked(kFields, sizeof(R)));
constexpr Layout kLayout{"KalDatabaseRegion", sizeof(R), kFields};
}  // namespace region

namespace nr2d {
using R = KalDatabase2DNoiseReduction3;
// This record holds one set of values, and the profile after it holds the same three for up to 20
// points. The types of p1, p2 and p3 agree between the two, so a point can be copied here without
// converting it.
constexpr std::array kFields{
    scalar("unitMode", KAL_AT(R, unitMode), Type::U32, kUnitMode),
    scalar("p1", KAL_AT(R, p1), Type::U8, "switch"),
    scalar("p2", KAL_AT(R, p2), Type::F32, "strength"),
    scalar("p3", KAL_AT(R, p3), Type::U8, "third value"),
    scalar("readStatus", KAL_AT(R, readStatus), Type::U8, kReadStatus),
};
static_assert(checked(kFields, sizeof(R)));
}  // namespace nr2d
// The layouts of whole unit records stand outside the inner namespaces, so each needs a distinct
// name, whereas the profile layouts can all be called kLayout.
constexpr Layout k2DNoiseReductionLayout{"KalDatabase2DNoiseReduction3", sizeof(nr2d::R),
                                         nr2d::kFields};

namespace nr2d_profile {
using R = KalDatabase2DNoiseProfile;
// The four arrays are parallel: point i is gains[i], p1[i], p2[i] and p3[i]. Sorting or removing
// points has to move all four together. The values take 80 + 20 + 80 + 20 = 200 bytes.
constexpr std::array kFields{
    array("gains", KAL_AT(R, gains), Type::F32, {20, 0, 0}, kGains),
    array("p1", KAL_AT(R, p1), Type::U8, {20, 0, 0}, "switch of each point"),
    array("p2", KAL_AT(R, p2), Type::F32, {20, 0, 0}, "strength of each point"),
    array("p3", KAL_AT(R, p3), Type::U8, {20, 0, 0}, "third value of each point"),
};
static_assert(checked(kFields, sizeof(R)));
constexpr Layout kLayout{"KalDatabase2DNoiseProfile", sizeof(R), kFields};
}  // namespace nr2d_profile

namespace auto_nr2d {
using R = KalDatabaseAuto2DNoiseReduction3;
// The bound is an index and so stops one short of the number of profiles: 19 picks the last one
// and 20 would lie past the array. The profiles are held by value, so there is nothing to free on
// its own, and the profile layout has to be defined before this table.
constexpr std::array kFields{
    upTo(scalar("selectedProfile", KAL_AT(R, selectedProfile), Type::U64, kSelected), 19),
    nested("profiles", KAL_AT(R, profiles), nr2d_profile::kLayout, KAL_DATABASE_PROFILES,
           "20 profiles"),
};
static_assert(checked(kFields, sizeof(R)));
}  // namespace auto_nr2d
constexpr Layout kAuto2DNoiseReductionLayout{"KalDatabaseAuto2DNoiseReduction3",
                                             sizeof(auto_nr2d::R), auto_nr2d::kFields};

namespace nr3d {
using R = KalDatabase3DNoiseReduction12;
// Here p1 is 16 bits and p2 is a 32-bit whole number, unlike the 2D record, where p1 is a byte and
// p2 a float. Code can't be shared between the two by member name alone.
constexpr std::array kFields{
    scalar("unitMode", KAL_AT(R, unitMode), Type::U32, kUnitMode),
    scalar("p1", KAL_AT(R, p1), Type::U16, "first value"),
    scalar("p2", KAL_AT(R, p2), Type::U32, "second value"),
    scalar("p3", KAL_AT(R, p3), Type::U8, "third value"),
    scalar("readStatus", KAL_AT(R, readStatus), Type::U8, kReadStatus),
};
static_assert(checked(kFields, sizeof(R)));
}  // namespace nr3d
constexpr Layout k3DNoiseReductionLayout{"KalDatabase3DNoiseReduction12", sizeof(nr3d::R),
                                         nr3d::kFields};

namespace nr3d_profile {
using R = KalDatabase3DNoiseProfile;
// The third value is 16 bits wide here but a single byte in nr3d. Just the low byte is used, so
// 0x0103 acts as 3 and 0x0100 acts as 0. The other two values have the same widths in both
// records.
constexpr std::array kFields{
    array("gains", KAL_AT(R, gains), Type::F32, {20, 0, 0}, kGains),
    array("p1", KAL_AT(R, p1), Type::U16, {20, 0, 0}, "first value of each point"),
    array("p2", KAL_AT(R, p2), Type::U32, {20, 0, 0}, "second value of each point"),
    array("p3", KAL_AT(R, p3), Type::U16, {20, 0, 0},
          "third value of each point (the low byte is used)"),
};
static_assert(checked(kFields, sizeof(R)));
constexpr Layout kLayout{"KalDatabase3DNoiseProfile", sizeof(R), kFields};
}  // namespace nr3d_profile

namespace auto_nr3d {
using R = KalDatabaseAuto3DNoiseReduction12;
// The shape is that of auto_nr2d, but the elements are larger: the values of one profile take 80 +
// 40 + 80 + 40 = 240 bytes against 200.
constexpr std::array kFields{
    upTo(scalar("selectedProfile", KAL_AT(R, selectedProfile), Type::U64, kSelected), 19),
    nested("profiles", KAL_AT(R, profiles), nr3d_profile::kLayout, KAL_DATABASE_PROFILES,
           "20 profiles"),
};
static_assert(checked(kFields, sizeof(R)));
}  // namespace auto_nr3d
constexpr Layout kAuto3DNoiseReductionLayout{"KalDatabaseAuto3DNoiseReduction12",
                                             sizeof(auto_nr3d::R), auto_nr3d::kFields};

namespace cnr {
using R = KalDatabaseColorNoiseReduction;
// Unlike the two noise records above, this one has no readStatus switch and no table of profiles
// by gain.
constexpr std::array kFields{
    scalar("unitMode", KAL_AT(R, unitMode), Type::U32, kUnitMode),
    scalar("value4", KAL_AT(R, value4), Type::U32, kDevice),
    scalar("value8", KAL_AT(R, value8), Type::U16, kDevice),
};
static_assert(checked(kFields, sizeof(R)));
}  // namespace cnr
constexpr Layout kColorNoiseLayout{"KalDatabaseColorNoiseReduction", sizeof(cnr::R), cnr::kFields};

namespace bls {
using R = KalDatabaseBlackLevelSubtraction;
// There is no off state: 0 counts as automatic, like every value other than 1. The source of the
// levels is chosen separately by bit 0 of useRecord. With the bit clear they come from
// calibration, and whatever stands in levels has no effect on that choice.
constexpr std::array kFields{
    scalar("unitMode", KAL_AT(R, unitMode), Type::U32, "1 manual, other automatic"),
    scalar("useRecord", KAL_AT(R, useRecord), Type::U8,
           "bit 0: the levels below, else calibration"),
    array("levels", KAL_AT(R, levels), Type::U32, {4, 0, 0}, "black level of each channel"),
    scalar("readStatus", KAL_AT(R, readStatus), Type::U8, kReadStatus),
};
static_assert(checked(kFields, sizeof(R)));
}  // namespace bls
constexpr Layout kBlackLevelLayout{"KalDatabaseBlackLevelSubtraction", sizeof(bls::R),
                                   bls::kFields};

namespace bls_profile {
using R = KalDatabaseBlackLevelProfile;
// The levels have two dimensions, the point first and then the channel: channel c of point i is
// number i * 4 + c, so point 2, channel 3 is number 11. The 80 words take 320 bytes, and the
// points end where gains does.
constexpr std::array kFields{
    array("gains", KAL_AT(R, gains), Type::F32, {20, 0, 0}, kGains),
    array("levels", KAL_AT(R, levels), Type::U32, {20, 4, 0}, "four channel levels for each point"),
};
static_assert(checked(kFields, sizeof(R)));
constexpr Layout kLayout{"KalDatabaseBlackLevelProfile", sizeof(R), kFields};
}  // namespace bls_profile

namespace auto_bls {
using R = KalDatabaseAutoBlackLevelSubtraction;
// As in the noise records, the index is limited to 19 and the 20 profiles are part of the record.
// Each profile has its own gains, so the number of points may differ from one to the next.
constexpr std::array kFields{
    upTo(scalar("selectedProfile", KAL_AT(R, selectedProfile), Type::U64, kSelected), 19),
    nested("profiles", KAL_AT(R, profiles), bls_profile::kLayout, KAL_DATABASE_PROFILES,
           "20 profiles"),
};
static_assert(checked(kFields, sizeof(R)));
}  // namespace auto_bls
constexpr Layout kAutoBlackLevelLayout{"KalDatabaseAutoBlackLevelSubtraction", sizeof(auto_bls::R),
                                       auto_bls::kFields};

namespace dpcc {
using R = KalDatabaseDefectPixelClusterCorrection;
// The two defect tables make up nearly all of the record: 2048 values of 16 bits are 4096 bytes
// each, 8192 together. Avoid placing copies of the record on a small stack. The values around them
// are typed one by one, since bytes, 16-bit and 32-bit members alternate.
constexpr std::array kFields{
    scalar("unitMode", KAL_AT(R, unitMode), Type::U32, kUnitMode),
    scalar("enable", KAL_AT(R, enable), Type::U8, "detection switch"),
    scalar("value6", KAL_AT(R, value6), Type::U16, kDevice),
    scalar("value8", KAL_AT(R, value8), Type::U8, kDevice),
    array("table1", KAL_AT(R, table1), Type::U16, {2048, 0, 0}, "first defect table"),
    array("table2", KAL_AT(R, table2), Type::U16, {2048, 0, 0}, "second defect table"),
    array("bytes8202", KAL_AT(R, bytes8202), Type::U8, {8, 0, 0}, kDevice),
    scalar("value8210", KAL_AT(R, value8210), Type::U32, kDevice),
    scalar("value8214", KAL_AT(R, value8214), Type::U16, kDevice),
    scalar("value8216", KAL_AT(R, value8216), Type::U16, kDevice),
    scalar("value8218", KAL_AT(R, value8218), Type::U16, kDevice),
    array("bytes8220", KAL_AT(R, bytes8220), Type::U8, {16, 0, 0}, kDevice),
    array("bytes8236", KAL_AT(R, bytes8236), Type::U8, {16, 0, 0}, kDevice),
    scalar("readStatus", KAL_AT(R, readStatus), Type::U8, kReadStatus),
};
static_assert(checked(kFields, sizeof(R)));
}  // namespace dpcc
constexpr Layout kDefectPixelLayout{"KalDatabaseDefectPixelClusterCorrection", sizeof(dpcc::R),
                                    dpcc::kFields};

namespace dpcc_profile {
using R = KalDatabaseDefectPixelProfile;
// The string is declared in the namespace of the profile because no other table uses it. It fits
// just the columns of shape {20, 6, 0}.
constexpr const char* kSix = "six values for each point";
// Every column has 20 rows, one for each point, but the rows differ in width. The 16-bit column
// has 3 values in a row and the wide byte columns have 6, so both come to 120 bytes. With eight
// such columns, two of 20 bytes and the gains, the values take 960 + 40 + 80 = 1080 bytes. A point
// is complete only when its row in every column is filled.
constexpr std::array kFields{
    array("gains", KAL_AT(R, gains), Type::F32, {20, 0, 0}, kGains),
    array("column80", KAL_AT(R, column80), Type::U8, {20, 6, 0}, kSix),
    array("column200", KAL_AT(R, column200), Type::U8, {20, 6, 0}, kSix),
    array("column320", KAL_AT(R, column320), Type::U16, {20, 3, 0}, "three values for each point"),
    array("column440", KAL_AT(R, column440), Type::U8, {20, 0, 0}, "one value for each point"),
    array("column460", KAL_AT(R, column460), Type::U8, {20, 6, 0}, kSix),
    array("column580", KAL_AT(R, column580), Type::U8, {20, 6, 0}, kSix),
    array("column700", KAL_AT(R, column700), Type::U8, {20, 6, 0}, kSix),
    array("column820", KAL_AT(R, column820), Type::U8, {20, 6, 0}, kSix),
    array("column940", KAL_AT(R, column940), Type::U8, {20, 6, 0}, kSix),
    array("column1060", KAL_AT(R, column1060), Type::U8, {20, 0, 0}, "one value for each point"),
};
static_assert(checked(kFields, sizeof(R)));
constexpr Layout kLayout{"KalDatabaseDefectPixelProfile", sizeof(R), kFields};
}  // namespace dpcc_profile

namespace auto_dpcc {
using R = KalDatabaseAutoDefectPixelClusterCorrection;
// The largest of the profile tables here: 20 profiles of 1080 bytes of values are 21,600 bytes,
// all inside the record. Changing selectedProfile switches between them without moving any of
// that.
constexpr std::array kFields{
    upTo(scalar("selectedProfile", KAL_AT(R, selectedProfile), Type::U64, kSelected), 19),
    nested("profiles", KAL_AT(R, profiles), dpcc_profile::kLayout, KAL_DATABASE_PROFILES,
           "20 profiles"),
};
static_assert(checked(kFields, sizeof(R)));
}  // namespace auto_dpcc
constexpr Layout kAutoDefectPixelLayout{"KalDatabaseAutoDefectPixelClusterCorrection",
                                        sizeof(auto_dpcc::R), auto_dpcc::kFields};

namespace ec {
using R = KalDatabaseExposureControl2;
// The blocks are declared as floats, yet the last element of sensorExposure holds the bits of a
// whole number. A count of 1000 lines is the pattern 0x000003E8, which read as a float is about
// 1.4e-42, and so it has to be taken over bit by bit and not by a float conversion. The
// exposureProduct is a result of the statistics handler.
constexpr std::array kFields{
    scalar("unitMode", KAL_AT(R, unitMode), Type::U32, kUnitMode),
    array("sensorGain", KAL_AT(R, sensorGain), Type::F32, {8, 0, 0},
          "the sensor's gain block: [0] mode word, [1] analogue gain, [2] and [3] its "
          "limits, [4] step, [5] digital gain, [6] and [7] its limits; [1] and [5] are "
          "the gain factors"),
    array("sensorExposure", KAL_AT(R, sensorExposure), Type::F32, {4, 0, 0},
          "the sensor's exposure block: [0] exposure in microseconds, [1] and [2] its "
          "limits, [3] lines (a 32-bit count)"),
    scalar("exposureProduct", KAL_AT(R, exposureProduct), Type::F32,
           "written by the statistics handler"),
};
static_assert(checked(kFields, sizeof(R)));
}  // namespace ec
constexpr Layout kExposureControlLayout{"KalDatabaseExposureControl2", sizeof(ec::R), ec::kFields};

namespace ae {
using R = KalDatabaseAutoExposure3;
// The record mixes 8-, 16- and 32-bit members with floats, so each entry takes its place from the
// member and doesn't count up from the one before. The bound on regionCount is 25 and not 24
// because it is a count: 25 means that all the regions are in use, 0 that none is. Elements of
// regions from regionCount on are not in use. The bound is written as a number and has to agree
// with KAL_DATABASE_REGIONS.
constexpr std::array kFields{
    scalar("mode8", KAL_AT(R, mode8), Type::U16, "automatic exposure mode word"),
    scalar("mode4792", KAL_AT(R, mode4792), Type::U16, "mode value"),
    scalar("modeParameter", KAL_AT(R, modeParameter), Type::F32, "mode parameter"),
    scalar("value10", KAL_AT(R, value10), Type::U8, kDevice),
    scalar("value12", KAL_AT(R, value12), Type::F32, kDevice),
    scalar("value16", KAL_AT(R, value16), Type::F32, kDevice),
    scalar("value20", KAL_AT(R, value20), Type::F32, kDevice),
    scalar("value24", KAL_AT(R, value24), Type::F32, kDevice),
    scalar("value28", KAL_AT(R, value28), Type::F32, kDevice),
    scalar("value32", KAL_AT(R, value32), Type::F32, kDevice),
    array("table36", KAL_AT(R, table36), Type::F32, {1024, 0, 0}, "table of 1024 values"),
    scalar("value4132", KAL_AT(R, value4132), Type::U8, kDevice),
    array("values4136", KAL_AT(R, values4136), Type::F32, {8, 0, 0}, kDevice),
    scalar("value4168", KAL_AT(R, value4168), Type::U32, kDevice),
    array("values4172", KAL_AT(R, values4172), Type::F32, {8, 0, 0}, kDevice),
    array("values4204", KAL_AT(R, values4204), Type::F32, {8, 0, 0}, kDevice),
    scalar("value4236", KAL_AT(R, value4236), Type::U32, kDevice),
    array("values4240", KAL_AT(R, values4240), Type::F32, {8, 0, 0}, kDevice),
    array("bytes4276", KAL_AT(R, bytes4276), Type::U8, {8, 0, 0}, kDevice),
    scalar("value4796", KAL_AT(R, value4796), Type::F32, kDevice),
    scalar("value4800", KAL_AT(R, value4800), Type::F32, kDevice),
    scalar("value4804", KAL_AT(R, value4804), Type::F32, kDevice),
    scalar("value4812", KAL_AT(R, value4812), Type::U32, kDevice),
    scalar("value4816", KAL_AT(R, value4816), Type::U32, kDevice),
    upTo(scalar("regionCount", KAL_AT(R, regionCount), Type::U8, "regions in use"), 25),
    scalar("regionParameter", KAL_AT(R, regionParameter), Type::F32, "region parameter"),
    nested("regions", KAL_AT(R, regions), region::kLayout, KAL_DATABASE_REGIONS,
           "regions of interest"),
};
static_assert(checked(kFields, sizeof(R)));
}  // namespace ae
constexpr Layout kAutoExposureLayout{"KalDatabaseAutoExposure3", sizeof(ae::R), ae::kFields};

namespace aes {
using R = KalDatabaseAutoExposureStatistics2;
// Settings come first, then results that the statistics handler writes. Each window value is
// stored in 32 bits but used in 16: 65,535 is the largest that passes unchanged, and 65,537 acts
// as 1. The statistics array takes 4096 * 4 = 16,384 bytes.
constexpr std::array kFields{
    scalar("value8", KAL_AT(R, value8), Type::U16, kDevice),
    scalar("value12", KAL_AT(R, value12), Type::F32, kDevice),
    array("window", KAL_AT(R, window), Type::U32, {4, 0, 0},
          "measurement window (low 16 bits of each are used)"),
    array("statistics", KAL_AT(R, statistics), Type::U32, {4096, 0, 0},
          "written by the statistics handler"),
    scalar("value16416", KAL_AT(R, value16416), Type::U16, "written by the statistics handler"),
};
static_assert(checked(kFields, sizeof(R)));
}  // namespace aes
constexpr Layout kExposureStatisticsLayout{"KalDatabaseAutoExposureStatistics2", sizeof(aes::R),
                                           aes::kFields};

namespace wb {
using R = KalDatabaseWhiteBalance;
// In manual mode one set of four gains is held, with no gain table and no switch to calibration.
constexpr std::array kFields{
    scalar("unitMode", KAL_AT(R, unitMode), Type::U32, kUnitMode),
    array("gains", KAL_AT(R, gains), Type::F32, {4, 0, 0}, "white balance gains"),
};
static_assert(checked(kFields, sizeof(R)));
}  // namespace wb
constexpr Layout kWhiteBalanceLayout{"KalDatabaseWhiteBalance", sizeof(wb::R), wb::kFields};

namespace awb {
using R = KalDatabaseAutoWhiteBalance3;
// The configuration words 0, 1 and 2 are the members config545, config544 and config546, in that
// order. The first two are swapped against the numbers in their names, so putting the entries in
// name order would break the match with the words. The weights are written by the statistics
// handler, while the regions follow the same counting rule as in automatic exposure.
constexpr std::array kFields{
    scalar("mode", KAL_AT(R, mode), Type::U16, "automatic white balance mode"),
    scalar("config545", KAL_AT(R, config545), Type::U8, "configuration word 0"),
    scalar("config544", KAL_AT(R, config544), Type::U8, "configuration word 1"),
    scalar("config546", KAL_AT(R, config546), Type::U8, "configuration word 2"),
    upTo(scalar("regionCount", KAL_AT(R, regionCount), Type::U8, "regions in use"), 25),
    scalar("regionParameter", KAL_AT(R, regionParameter), Type::F32, "region parameter"),
    nested("regions", KAL_AT(R, regions), region::kLayout, KAL_DATABASE_REGIONS,
           "regions of interest"),
    array("weights", KAL_AT(R, weights), Type::F32, {7, 0, 0},
          "colour temperature weights, written by the statistics handler"),
};
static_assert(checked(kFields, sizeof(R)));
}  // namespace awb
constexpr Layout kAutoWhiteBalanceLayout{"KalDatabaseAutoWhiteBalance3", sizeof(awb::R),
                                         awb::kFields};

namespace ccm {
using R = KalDatabaseColorCorrectionMatrix;
// Values of unitMode above 1 only enable the unit and are not an automatic mode. Bit 0 of
// useRecord covers matrix and offsets together, so one can't come from the record and the other
// from calibration. Element 3 * r + c of the matrix is row r, column c.
constexpr std::array kFields{
    scalar("unitMode", KAL_AT(R, unitMode), Type::U32, "0 off, 1 manual, other enable only"),
    scalar("useRecord", KAL_AT(R, useRecord), Type::U8,
           "bit 0: matrix and offsets below, else calibration"),
    array("matrix", KAL_AT(R, matrix), Type::F32, {9, 0, 0}, "3 by 3 matrix, row after row"),
    array("offsets", KAL_AT(R, offsets), Type::F32, {3, 0, 0}, "offsets"),
};
static_assert(checked(kFields, sizeof(R)));
}  // namespace ccm
constexpr Layout kColorMatrixLayout{"KalDatabaseColorCorrectionMatrix", sizeof(ccm::R),
                                    ccm::kFields};

namespace fc {
using R = KalDatabaseFocusControl;
// The two positions differ in width: the first is 16 bits and ends at 65,535, the second has 32
// bits.
constexpr std::array kFields{
    scalar("unitMode", KAL_AT(R, unitMode), Type::U32, kUnitMode),
    scalar("position", KAL_AT(R, position), Type::U16, "lens position"),
    scalar("position2", KAL_AT(R, position2), Type::U32, "second position value"),
};
static_assert(checked(kFields, sizeof(R)));
}  // namespace fc
constexpr Layout kFocusControlLayout{"KalDatabaseFocusControl", sizeof(fc::R), fc::kFields};

namespace afm {
using R = KalDatabaseAutoFocusMeasurement;
// The switch is a plain on and off, so 1 and 2 mean the same here, unlike in the records with
// unitMode. The window values are 16 bits wide, whereas the exposure statistics keep theirs in 32.
// The nine result words, in three members, are written by the statistics handler and are no
// settings.
constexpr std::array kFields{
    scalar("on", KAL_AT(R, on), Type::U32, "0 off, other on"),
    scalar("threshold", KAL_AT(R, threshold), Type::U32, "sharpness threshold"),
    scalar("windowValue", KAL_AT(R, windowValue), Type::U16, "passed with the window"),
    array("window", KAL_AT(R, window), Type::U16, {4, 0, 0}, "measurement window"),
    array("results20", KAL_AT(R, results20), Type::U32, {6, 0, 0},
          "written by the statistics handler"),
    array("results44", KAL_AT(R, results44), Type::U32, {2, 0, 0},
          "written by the statistics handler"),
    scalar("result52", KAL_AT(R, result52), Type::U32, "written by the statistics handler"),
};
static_assert(checked(kFields, sizeof(R)));
}  // namespace afm
constexpr Layout kFocusMeasurementLayout{"KalDatabaseAutoFocusMeasurement", sizeof(afm::R),
                                         afm::kFields};

namespace af {
using R = KalDatabaseAutoFocus3;
// Floats, bytes and words alternate, so the type in each entry matters: 1.0 as a float is the
// pattern 0x3F800000, and read as a U32 it would be 1,065,353,216. The array of 48 words takes 192
// bytes.
constexpr std::array kFields{
    scalar("mode", KAL_AT(R, mode), Type::U16, "automatic focus mode"),
    scalar("regionIndex", KAL_AT(R, regionIndex), Type::U8, "region of interest"),
    scalar("value8", KAL_AT(R, value8), Type::F32, kDevice),
    scalar("value12", KAL_AT(R, value12), Type::F32, kDevice),
    scalar("value16", KAL_AT(R, value16), Type::F32, kDevice),
    scalar("value20", KAL_AT(R, value20), Type::U8, kDevice),
    scalar("value24", KAL_AT(R, value24), Type::F32, kDevice),
    array("bytes28", KAL_AT(R, bytes28), Type::U8, {16, 0, 0}, kDevice),
    scalar("value44", KAL_AT(R, value44), Type::F32, kDevice),
    scalar("value48", KAL_AT(R, value48), Type::F32, kDevice),
    scalar("value52", KAL_AT(R, value52), Type::U32, kDevice),
    scalar("value60", KAL_AT(R, value60), Type::U32, kDevice),
    array("values64", KAL_AT(R, values64), Type::U32, {48, 0, 0}, kDevice),
    scalar("value260", KAL_AT(R, value260), Type::F32, kDevice),
    scalar("value264", KAL_AT(R, value264), Type::U8, kDevice),
    array("bytes268", KAL_AT(R, bytes268), Type::U8, {16, 0, 0}, kDevice),
    scalar("value284", KAL_AT(R, value284), Type::F32, kDevice),
    array("bytes288", KAL_AT(R, bytes288), Type::U8, {8, 0, 0}, kDevice),
    scalar("value296", KAL_AT(R, value296), Type::F32, kDevice),
};
static_assert(checked(kFields, sizeof(R)));
}  // namespace af
constexpr Layout kAutoFocusLayout{"KalDatabaseAutoFocus3", sizeof(af::R), af::kFields};

namespace cpd {
using R = KalDatabaseCompand11;
// Both curves have 64 points of 32 bits, 256 bytes each. They are separate entries, so a change to
// one leaves the other as it was.
constexpr std::array kFields{
    scalar("unitMode", KAL_AT(R, unitMode), Type::U32, "0 off, 1 manual, other enable only"),
    array("curve1", KAL_AT(R, curve1), Type::U32, {64, 0, 0}, "first curve"),
    array("curve2", KAL_AT(R, curve2), Type::U32, {64, 0, 0}, "second curve"),
    scalar("value536", KAL_AT(R, value536), Type::U8, kDevice),
};
static_assert(checked(kFields, sizeof(R)));
}  // namespace cpd
constexpr Layout kCompandLayout{"KalDatabaseCompand11", sizeof(cpd::R), cpd::kFields};

namespace dmsc {
using R = KalDatabaseDeMosaic11;
// Bit 0 of useRecord decides just the source of the sharpening values; the other switches here are
// bits of their own and hold either way. The pair is the one signed type in these tables: the
// pattern 0xFFFF is -1 there, and as a U16 it would turn into 65,535.
constexpr std::array kFields{
    scalar("unitMode", KAL_AT(R, unitMode), Type::U32, "0 off, 1 manual, other enable only"),
    scalar("chromaticAberration", KAL_AT(R, chromaticAberration), Type::U8,
           "bit 0: chromatic aberration correction on"),
    scalar("filter", KAL_AT(R, filter), Type::U8, "bit 0: filter on"),
    scalar("useRecord", KAL_AT(R, useRecord), Type::U8,
           "bit 0: the sharpening values below, else calibration"),
    scalar("threshold", KAL_AT(R, threshold), Type::U8, "threshold"),
    array("sharpening", KAL_AT(R, sharpening), Type::U32, {4, 0, 0}, "sharpening words"),
    scalar("value24", KAL_AT(R, value24), Type::F32, "sharpening value"),
    array("pair28", KAL_AT(R, pair28), Type::I16, {2, 0, 0}, "two signed sharpening values"),
    scalar("value32", KAL_AT(R, value32), Type::F32, "sharpening value"),
    scalar("value36", KAL_AT(R, value36), Type::U16, kDevice),
    scalar("value38", KAL_AT(R, value38), Type::U16, kDevice),
    scalar("value40", KAL_AT(R, value40), Type::U16, kDevice),
};
static_assert(checked(kFields, sizeof(R)));
}  // namespace dmsc
constexpr Layout kDeMosaicLayout{"KalDatabaseDeMosaic11", sizeof(dmsc::R), dmsc::kFields};

namespace ee {
using R = KalDatabaseEdgeEnhance;
// Both 16-bit values and the eight bytes are handed on without a named meaning, so keep their
// types as they are.
constexpr std::array kFields{
    scalar("unitMode", KAL_AT(R, unitMode), Type::U32, "0 off, 1 manual, other enable only"),
    scalar("value4", KAL_AT(R, value4), Type::U32, kDevice),
    scalar("value8", KAL_AT(R, value8), Type::U16, kDevice),
    scalar("value10", KAL_AT(R, value10), Type::U16, kDevice),
    array("bytes12", KAL_AT(R, bytes12), Type::U8, {8, 0, 0}, kDevice),
};
static_assert(checked(kFields, sizeof(R)));
}  // namespace ee
constexpr Layout kEdgeEnhanceLayout{"KalDatabaseEdgeEnhance", sizeof(ee::R), ee::kFields};

namespace gc {
using R = KalDatabaseGammaCorrection;
// The 17 points bound 16 intervals, so a loop over intervals has to stop at index 15 and use the
// points i and i + 1. The curve takes 34 bytes.
constexpr std::array kFields{
    scalar("unitMode", KAL_AT(R, unitMode), Type::U32, "0 off, 1 manual, other enable only"),
    array("curve", KAL_AT(R, curve), Type::U16, {17, 0, 0}, "gamma curve, 17 points"),
    scalar("value38", KAL_AT(R, value38), Type::U16, kDevice),
    scalar("enable40", KAL_AT(R, enable40), Type::U8, "the device's switch word"),
    scalar("value44", KAL_AT(R, value44), Type::F32, kDevice),
};
static_assert(checked(kFields, sizeof(R)));
}  // namespace gc
constexpr Layout kGammaLayout{"KalDatabaseGammaCorrection", sizeof(gc::R), gc::kFields};

namespace gwdr {
using R = KalDatabaseGlobalWideDynamicRange;
// This curve has 33 points and so 32 intervals, twice those of the gamma curve. The two can't be
// exchanged, although both are 16-bit arrays.
constexpr std::array kFields{
    scalar("unitMode", KAL_AT(R, unitMode), Type::U32, "0 off, 1 manual, other enable only"),
    array("curve", KAL_AT(R, curve), Type::U16, {33, 0, 0}, "global tone curve, 33 points"),
    scalar("value72", KAL_AT(R, value72), Type::F32, kDevice),
    scalar("value76", KAL_AT(R, value76), Type::U16, kDevice),
    scalar("value78", KAL_AT(R, value78), Type::U8, kDevice),
    scalar("value80", KAL_AT(R, value80), Type::U16, kDevice),
};
static_assert(checked(kFields, sizeof(R)));
}  // namespace gwdr
constexpr Layout kGlobalWdrLayout{"KalDatabaseGlobalWideDynamicRange", sizeof(gwdr::R),
                                  gwdr::kFields};

namespace wdr {
using R = KalDatabaseWideDynamicRange31;
// The first value is 16 bits wide, but just its low byte reaches the device: 0x0102 arrives as 2,
// and 256 arrives as 0. The two values after it are bytes and have no such loss.
constexpr std::array kFields{
    scalar("unitMode", KAL_AT(R, unitMode), Type::U32, "0 off, 1 manual, other enable only"),
    scalar("value4", KAL_AT(R, value4), Type::U16, "its low byte reaches the device"),
    scalar("value6", KAL_AT(R, value6), Type::U8, kDevice),
    scalar("value7", KAL_AT(R, value7), Type::U8, kDevice),
};
static_assert(checked(kFields, sizeof(R)));
}  // namespace wdr
constexpr Layout kWdrLayout{"KalDatabaseWideDynamicRange31", sizeof(wdr::R), wdr::kFields};

namespace lsc {
using R = KalDatabaseLensShadingCorrection;
// The tables are stored one after another, each row by row: value c of row r in table t is number
// t * 289 + r * 17 + c. The last is 3 * 289 + 16 * 17 + 16 = 1155, so there are 1156 values of 16
// bits, or 2312 bytes. The two arrays after them have 8 values each and are not part of the grid.
constexpr std::array kFields{
    scalar("unitMode", KAL_AT(R, unitMode), Type::U32, "0 off, 1 manual, other enable only"),
    array("tables", KAL_AT(R, tables), Type::U16, {4, 17, 17},
          "four shading tables of 17 rows of 17 values"),
    array("values2316", KAL_AT(R, values2316), Type::U16, {8, 0, 0}, kDevice),
    array("values2332", KAL_AT(R, values2332), Type::U16, {8, 0, 0}, kDevice),
};
static_assert(checked(kFields, sizeof(R)));
}  // namespace lsc
constexpr Layout kLensShadingLayout{"KalDatabaseLensShadingCorrection", sizeof(lsc::R),
                                    lsc::kFields};

}  // namespace kal_database
