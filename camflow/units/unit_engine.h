// The shape every ISP processing unit shares, written once. A unit moves one
// block's settings between its database record and the device: its process
// handler queries the record and switches the block off (unitMode 0),
// programs it from the record's manual values (1) or hands it to the unit's
// automatic handler (anything else); its statistics handler reads the
// block's live status or configuration back into the record.
//
// Device structures are always read, modified and written: zero-filled,
// filled by the block's GetConfig, overwritten only where the record has a
// field, then passed to SetConfig. A unit describes those fields as data (a
// table of FieldCopy rows) and this file does the copying, the calls and the
// failure traces, so a unit's own file reads like its description.
#pragma once

#include <cstdint>
#include <span>

#include "camflow.h"
#include "orx_cam_device.h"
#include "trace.h"

namespace camflow::units {

using Device = OrxCamDeviceHandle;
using DeviceCall = int32_t (*)(Device device);
using GetCall = int32_t (*)(Device device, void* structure);
using SetCall = int32_t (*)(Device device, const void* structure);
using Handler = KalStatus (*)(KalDriverUnits* units);

// How a device value goes back into the record.
enum class Back : uint8_t {
    kSame,     // at the record's width (zero extension or the low bytes)
    kNonZero,  // a record byte, 1 when the device value is not 0
};

// One field, or a run of `count` equal elements, between a record (or a
// profile of it) and a device structure. Integers move little-endian: into
// a wider place zero-extended, into a narrower one as their low bytes.
// Floats and byte blocks keep their bytes (same width on both sides).
struct FieldCopy {
    uint32_t record;
    uint8_t record_width;
    uint32_t device;
    uint8_t device_width;
    uint16_t count = 1;
    Back back = Back::kSame;
};

// Whether every row stays inside a record of record_size bytes and a device
// structure of device_size bytes (checked at compile time by every unit).
constexpr bool fits(std::span<const FieldCopy> fields, std::size_t record_size,
                    std::size_t device_size) {
    for (const FieldCopy& f : fields) {
        const bool widths = (f.record_width == 1 || f.record_width == 2 || f.record_width == 4 ||
                             f.record_width == 8) &&
                            (f.device_width == 1 || f.device_width == 2 || f.device_width == 4 ||
                             f.device_width == 8);
        if (!widths || f.count == 0 ||
            std::size_t{f.record} + std::size_t{f.record_width} * f.count > record_size ||
            std::size_t{f.device} + std::size_t{f.device_width} * f.count > device_size) {
            return false;
        }
    }
    return true;
}

// Record fields into a device structure, and device values back.
void copy_to_device(std::span<const FieldCopy> fields, const uint8_t* record, uint8_t* device);
void copy_to_record(std::span<const FieldCopy> fields, const uint8_t* device, uint8_t* record);

// Where a handler traces its failures.
struct Site {
    const char* source;    // the unit's source path
    const char* function;  // the exported handler's name
};

// Queries `key` into *record (cleared first); a failure is traced at line.
KalStatus query(KalDriverUnits* units, const char* key, const Site& site, int line, void** record);

// The block calls of a standard unit. get_status is null for a block
// without a status read.
struct BlockCalls {
    DeviceCall disable;
    DeviceCall enable;
    GetCall get_config;
    SetCall set_config;
    GetCall get_status = nullptr;
};

// Step lines of a standard process handler's traces.
struct ProcessLines {
    int query;
    int get_config;
    int set_config;
    int automatic;
    int enable;
};
inline constexpr ProcessLines kProcessLines{33, 43, 54, 57, 61};

struct StatisticsLines {
    int query;
    int read;
};
inline constexpr StatisticsLines kStatisticsLines{75, 83};

// Fills a manual configuration from the record where a table is not enough
// (a calibration fallback); its failure is traced at the set line's place by
// the hook itself and ends the handler.
using ManualFill = KalStatus (*)(KalDriverUnits* units, const uint8_t* record, uint8_t* config);

// A switchable unit of the standard shape.
struct StandardUnit {
    const char* key;
    const char* source;
    const char* process_name;
    const char* statistics_name;  // null: no statistics handler
    BlockCalls calls;
    uint32_t config_size;
    uint32_t status_size;   // 0: no status read
    bool manual_mode_word;  // configuration word 0 is set to 0 for manual
    std::span<const FieldCopy> config_fields;
    std::span<const FieldCopy> status_fields;  // read back when readStatus is set
    int32_t read_status = -1;                  // offset of the readStatus byte, -1: none
    Handler automatic = nullptr;               // null: automatic only enables
    ManualFill manual_fill = nullptr;          // replaces config_fields for manual
    ProcessLines process_lines = kProcessLines;
    StatisticsLines statistics_lines = kStatisticsLines;
};

KalStatus standard_process(KalDriverUnits* units, const StandardUnit& unit);
KalStatus standard_statistics(KalDriverUnits* units, const StandardUnit& unit);

// The automatic table units: the selected one of 20 profiles becomes the
// device's gain table (table-mode word 1, the count of leading non-zero
// gains, every column copied whole whatever the count), then SetConfig. The
// block is not enabled here; its manual unit does that.
struct AutoLines {
    int query;
    int profile;
    int get_config;
    int set_config;
};
inline constexpr AutoLines kAutoLines{31, 36, 42, 66};

struct AutoTableUnit {
    const char* key;
    const char* source;
    const char* name;
    GetCall get_config;
    SetCall set_config;
    uint32_t config_size;
    uint32_t record_size;
    uint32_t profiles;  // offset of profile 0 in the record
    uint32_t profile_size;
    uint32_t selected;                   // offset of the 64-bit selected profile index
    uint32_t gains;                      // offset of the 20 gains in a profile
    uint32_t point_count;                // offset of the point count byte in the configuration
    std::span<const FieldCopy> columns;  // profile-relative, the gains included
    AutoLines lines = kAutoLines;
};

inline constexpr std::size_t kProfiles = 20;
inline constexpr std::size_t kGainPoints = 20;

KalStatus auto_table_process(KalDriverUnits* units, const AutoTableUnit& unit);

// The number of leading gains that are not 0.0, at most 20.
uint8_t point_count(const float* gains);

// Element 0 of a calibration section of the "CLB" record, for a manual unit
// whose record asks for calibration values. When the record holds no
// calibration (or the section is empty) *element is null and the message
// "Calibration data section is empty" has gone to the units' logger; the unit
// then keeps what the device reported. A failing query or logger call is
// traced at line and returned.
enum class CalibrationSection { kBlackLevel, kDemosaic, kColorMatrix };
KalStatus calibration_element(KalDriverUnits* units, CalibrationSection section, const Site& site,
                              int line, const void** element);

inline constexpr const char* kCalibrationEmpty = "Calibration data section is empty";

// A float coordinate as the device's unsigned 16-bit one: converted to an
// unsigned 32-bit integer the way the target's conversion instruction does
// (NaN and negatives 0, too large the largest), then its low 16 bits.
uint16_t float_to_u16(float value);

// The region structure of automatic exposure and white balance from a
// record's count, parameter and regions; counts above 25 are limited to 25.
OrxCamRoi regions(uint8_t count, float parameter, const KalDatabaseRegion* entries);

// The units handler reached from an exported function: nothing for a null
// units object but a trace, and no exception past the C edge.
template <typename Body>
KalStatus entry(KalDriverUnits* units, const Site& site, int line, Body&& body) {
    if (units == nullptr) {
        return trace(site.source, line, site.function, KAL_STATUS_INVALID_ARGUMENT);
    }
    return guarded(body);
}

// The exported process and statistics handlers of a standard unit.
inline KalStatus process_entry(KalDriverUnits* units, const StandardUnit& unit) {
    return entry(units, {unit.source, unit.process_name}, unit.process_lines.query,
                 [&] { return standard_process(units, unit); });
}
inline KalStatus statistics_entry(KalDriverUnits* units, const StandardUnit& unit) {
    return entry(units, {unit.source, unit.statistics_name}, unit.statistics_lines.query,
                 [&] { return standard_statistics(units, unit); });
}

}  // namespace camflow::units
