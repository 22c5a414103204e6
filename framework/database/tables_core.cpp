// Field tables of the set-up records ("IPT", "OPT", "RPT", "SS", "DVC", "TL",
// "MT", "ISP", "RGT", "DUMP"), in the order of kal_records_core.h.
#include <kal_records_core.h>

#include "tables.hpp"

namespace kal_database {

namespace input_format {
using R = KalDatabaseInputFormat;
// The first entries are settings and the last two, bufferSize and active, are results written when
// the path is set up. The number of slices follows from the format code: 14 gives 14 - 12 = 2
// slices and 15 gives 3, while 13 is not above the limit and the rule doesn't apply to it.
constexpr std::array kFields{
    scalar("enable", KAL_AT(R, enable), Type::U8, "bit 0: set the path up"),
    scalar("format", KAL_AT(R, format), Type::U16,
           "format code; above 13 a frame is format - 12 slices"),
    scalar("width", KAL_AT(R, width), Type::U32, "pixels"),
    scalar("height", KAL_AT(R, height), Type::U32, "lines"),
    scalar("formatWord4", KAL_AT(R, formatWord4), Type::U16,
           "passed through as the device input format's fifth word"),
    scalar("formatWord5", KAL_AT(R, formatWord5), Type::U16,
           "passed through as the device input format's sixth word"),
    scalar("bufferSize", KAL_AT(R, bufferSize), Type::U64,
           "bytes of one buffer; written when the path is set up"),
    scalar("active", KAL_AT(R, active), Type::U8, "1 once the path is set up"),
};
static_assert(checked(kFields, sizeof(R)));
// The input record holds two of these by value, so this layout has to be complete before the table
// of the input record.
constexpr Layout kLayout{"KalDatabaseInputFormat", sizeof(R), kFields};
}  // namespace input_format

namespace input {
using R = KalDatabaseInput;
// The index in inputs is not the path number: [0] is path 6 and [1] is path 7, which matches
// inputMode 0 and 1. The bound given to upTo is the highest value allowed, so 2, the camera
// sensor, is still valid. In the switches just bit 0 counts: 2 is off and 3 is on.
constexpr std::array kFields{
    scalar("frameRate", KAL_AT(R, frameRate), Type::F32, "frames per second"),
    nested("inputs", KAL_AT(R, inputs), input_format::kLayout, 2,
           "input paths: [0] path 6, [1] path 7"),
    upTo(scalar("inputMode", KAL_AT(R, inputMode), Type::U32,
                "0 frames injected on path 6, 1 on path 7, 2 camera sensor"),
         2),
    scalar("consumeInjected", KAL_AT(R, consumeInjected), Type::U8,
           "bit 0: injected buffers are deleted, not put back"),
    scalar("injectMetadata", KAL_AT(R, injectMetadata), Type::U8,
           "bit 0: the inject session takes metadata sets"),
    scalar("rawPath4", KAL_AT(R, rawPath4), Type::U8,
           "bit 0: raw frames come from path 4, not path 3"),
};
static_assert(checked(kFields, sizeof(R)));
}  // namespace input
constexpr Layout kInputLayout{"KalDatabaseInput", sizeof(input::R), input::kFields};

namespace output_format {
using R = KalDatabaseOutputFormat;
// The bit depth is a code here and not a number of bits: code n stands for 8 + 2 * n, so 1 means
// 10 bits. The sensor mode's field of the same name holds the bits themselves, and a value can't
// be copied from one to the other without converting it.
constexpr std::array kFields{
    scalar("enable", KAL_AT(R, enable), Type::U8, "bit 0: set the path up"),
    scalar("format", KAL_AT(R, format), Type::U16, "format code"),
    scalar("width", KAL_AT(R, width), Type::U32, "pixels"),
    scalar("height", KAL_AT(R, height), Type::U32, "lines"),
    upTo(
        scalar("bitDepth", KAL_AT(R, bitDepth), Type::U16, "0, 1, 2 for 8, 10, 12 bits per sample"),
        2),
    scalar("bufferSize", KAL_AT(R, bufferSize), Type::U64,
           "bytes of one buffer; written when the path is set up"),
    scalar("active", KAL_AT(R, active), Type::U8, "1 once the path is set up"),
};
static_assert(checked(kFields, sizeof(R)));
constexpr Layout kLayout{"KalDatabaseOutputFormat", sizeof(R), kFields};
}  // namespace output_format

namespace output {
using R = KalDatabaseOutput;
// Paths are not stored in the order of their numbers. Path 5 is at [1], path 3 at [2], path 4 at
// [3], path 1 at [4] and path 2 at [5], so code that has a path number must map it before it
// indexes. The rawPath4 switch of the input record thus chooses between outputs [3] and [2].
constexpr std::array kFields{
    nested("outputs", KAL_AT(R, outputs), output_format::kLayout, 6,
           "output paths: [0] to [5] are paths 0, 5, 3, 4, 1, 2"),
};
static_assert(checked(kFields, sizeof(R)));
}  // namespace output
constexpr Layout kOutputLayout{"KalDatabaseOutput", sizeof(output::R), output::kFields};

namespace report {
using R = KalDatabaseReport;
// No upper bound is set, since every value from 2 up has the same meaning.
constexpr std::array kFields{
    scalar("level", KAL_AT(R, level), Type::U32,
           "session messages: 0 every pass, 1 start and stop, 2 or more none"),
};
static_assert(checked(kFields, sizeof(R)));
}  // namespace report
constexpr Layout kReportLayout{"KalDatabaseReport", sizeof(report::R), report::kFields};

namespace sensor_mode {
using R = KalDatabaseSensorMode;
// The entries follow the record, while the word numbers in the descriptions jump about: the
// shortest exposure is word 4 and the longest is word 3. Some values change form on the way. The
// hdr field is 1 for any word 11 other than 0, and maxGainMilli is a gain times 1000, so 16,000 is
// a gain of 16.
constexpr std::array kFields{
    scalar("index", KAL_AT(R, index), Type::U16,
           "the mode's index for opening the sensor (word 16)"),
    scalar("width", KAL_AT(R, width), Type::U32, "pixels (word 12)"),
    scalar("height", KAL_AT(R, height), Type::U32, "lines (word 13)"),
    scalar("frameRate", KAL_AT(R, frameRate), Type::U32, "frames per second (word 10)"),
    scalar("bitDepth", KAL_AT(R, bitDepth), Type::U32, "bits per sample (word 6)"),
    scalar("bayerPattern", KAL_AT(R, bayerPattern), Type::U16,
           "0 RGGB, 1 GRBG, 2 GBRG, 3 BGGR (word 9)"),
    scalar("dataType", KAL_AT(R, dataType), Type::U16, "MIPI data type (word 14)"),
    scalar("lanes", KAL_AT(R, lanes), Type::U16, "MIPI lanes (word 8)"),
    scalar("binning", KAL_AT(R, binning), Type::U16, "1 full, 2 binned 2x2 (word 15)"),
    scalar("hdr", KAL_AT(R, hdr), Type::U8, "1 for a multi-exposure mode (word 11 not 0)"),
    scalar("minExposureUs", KAL_AT(R, minExposureUs), Type::U32, "microseconds (word 4)"),
    scalar("maxExposureUs", KAL_AT(R, maxExposureUs), Type::U32, "microseconds (word 3)"),
    scalar("maxGainMilli", KAL_AT(R, maxGainMilli), Type::U32,
           "highest total gain times 1000 (word 5)"),
    scalar("secondRaw", KAL_AT(R, secondRaw), Type::U32,
           "1: the mode feeds the second raw path, path 4 (word 7)"),
};
static_assert(checked(kFields, sizeof(R)));
constexpr Layout kLayout{"KalDatabaseSensorMode", sizeof(R), kFields};
}  // namespace sensor_mode

namespace sensor {
using R = KalDatabaseSensor;
// The modes array has a fixed capacity, and modeCount, passed by its offset, tells how many
// elements are filled; those after it hold no reported mode. The json entry is written out member
// by member to carry kNotSerialised. The text describes the record itself, so including it would
// make the text contain itself. With nothing nested and no count, it passes nullptr and kNoCount.
constexpr std::array kFields{
    text("name", KAL_AT(R, name), 20, "sensor driver name (at most 19 bytes)"),
    scalar("modeIndex", KAL_AT(R, modeIndex), Type::U16, "the sensor mode to open"),
    nested("modes", KAL_AT(R, modes), sensor_mode::kLayout, KAL_DATABASE_SENSOR_MODES,
           "modes the sensor reported (their number is the record's mode count)",
           offsetof(R, modeCount)),
    scalar("testPattern", KAL_AT(R, testPattern), Type::U8, "test pattern switch"),
    scalar("testPatternNumber", KAL_AT(R, testPatternNumber), Type::U16, "test pattern number"),
    Field{"json",
          offsetof(R, json),
          sizeof(R::json),
          Type::Text,
          {0, 0, 0},
          KAL_DATABASE_SENSOR_JSON,
          kNotSerialised,
          nullptr,
          kNoCount,
          0,
          "JSON text of the record, written at sensor set-up (at most 10,239 bytes)"},
};
static_assert(checked(kFields, sizeof(R)));
}  // namespace sensor
constexpr Layout kSensorLayout{"KalDatabaseSensor", sizeof(sensor::R), sensor::kFields};

namespace device {
using R = KalDatabaseDevice;
// What the device gets depends on the mode: mode 1 passes value2 alone, mode 2 passes value2 and
// value0. Note that value2 comes before value0 in the table.
constexpr std::array kFields{
    scalar("mode", KAL_AT(R, mode), Type::U16, "device mode"),
    scalar("value2", KAL_AT(R, value2), Type::U16, "handed to the device in modes 1 and 2"),
    scalar("value0", KAL_AT(R, value0), Type::U16, "handed to the device in mode 2"),
};
static_assert(checked(kFields, sizeof(R)));
}  // namespace device
constexpr Layout kDeviceLayout{"KalDatabaseDevice", sizeof(device::R), device::kFields};

namespace tile {
using R = KalDatabaseTile;
constexpr std::array kFields{
    scalar("t0", KAL_AT(R, t0), Type::U16, "tile word 0"),
    scalar("t1", KAL_AT(R, t1), Type::U16, "tile word 1"),
    scalar("t2", KAL_AT(R, t2), Type::U16, "tile word 2"),
    scalar("t3", KAL_AT(R, t3), Type::U16, "tile word 3"),
};
static_assert(checked(kFields, sizeof(R)));
}  // namespace tile
constexpr Layout kTileLayout{"KalDatabaseTile", sizeof(tile::R), tile::kFields};

namespace meta {
using R = KalDatabaseMeta;
constexpr std::array kFields{
    scalar("frameIndex", KAL_AT(R, frameIndex), Type::U32, "frame index"),
    array("groupA", KAL_AT(R, groupA), Type::F32, {4, 0, 0}, "first group of values"),
    array("groupB", KAL_AT(R, groupB), Type::F32, {4, 0, 0}, "second group of values"),
};
static_assert(checked(kFields, sizeof(R)));
}  // namespace meta
constexpr Layout kMetaLayout{"KalDatabaseMeta", sizeof(meta::R), meta::kFields};

namespace isp {
using R = KalDatabaseIsp;
// The one field is a result, filled in by the ISP unit, and not a setting.
constexpr std::array kFields{
    scalar("hardwareId", KAL_AT(R, hardwareId), Type::U32,
           "ISP hardware id, written by the ISP unit"),
};
static_assert(checked(kFields, sizeof(R)));
}  // namespace isp
constexpr Layout kIspLayout{"KalDatabaseIsp", sizeof(isp::R), isp::kFields};

namespace register_entry {
using R = KalDatabaseRegister;
// Both numbers are texts that need one byte for the terminating zero. In address, 9 bytes hold 0x
// and 7 digits, so an 8-digit address has to come without the prefix. In value, 11 bytes are
// enough for 0x and 8 digits. The direction of value depends on read: it is the input of a write
// and the result of a read.
constexpr std::array kFields{
    text("address", KAL_AT(R, address), 10, "hexadecimal number, 0x optional (at most 9 bytes)",
         kHexText),
    scalar("read", KAL_AT(R, read), Type::U8, "bit 0: 1 read, 0 write"),
    scalar("selector", KAL_AT(R, selector), Type::U32, "0 ISP register, other: sensor register"),
    text("value", KAL_AT(R, value), 12,
         "hexadecimal number to write, or the value read (at most 11 bytes)", kHexText),
};
static_assert(checked(kFields, sizeof(R)));
}  // namespace register_entry
constexpr Layout kRegisterLayout{"KalDatabaseRegister", sizeof(register_entry::R),
                                 register_entry::kFields};

namespace dump {
using R = KalDatabaseDump;
// Each element has the layout of the single register record, so that layout has to be defined
// first. The order of the elements is the order of the accesses, and sorting or merging them would
// change what a read after a write returns.
constexpr std::array kFields{
    owned("entries", KAL_AT(R, entries), KAL_AT(R, count), kRegisterLayout, 4096,
          "register accesses, in order (at most 4096), each as \"RGT\""),
};
static_assert(checked(kFields, sizeof(R)));
}  // namespace dump
constexpr Layout kDumpLayout{"KalDatabaseDump", sizeof(dump::R), dump::kFields};

}  // namespace kal_database
