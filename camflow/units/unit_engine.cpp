/*
 * Runs the table-driven units: a unit describes its record key, device calls and field offsets,
 * and the code here moves the values between the database record and the device structure.
 * Processing finds the record, reads the device's current configuration, lays the record's fields
 * over it and writes it back, so fields outside the table keep their reported values. Statistics
 * go the other way and change the record in place. Automatic tables, calibration lookups and
 * region conversion build on the same helpers. Nothing is kept between calls; results live in the
 * record and the device.
 */
#include "unit_engine.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace camflow::units {
namespace {

// Both the board and the build machines are little-endian: an integer's low
// bytes come first.
uint64_t load(const uint8_t* at, uint8_t width) {
    // Starting from zero widens a short field without its sign: the bytes 34 12 give 0x1234. The
    // width must not exceed 8, the size of the value.
    uint64_t value = 0;
    std::memcpy(&value, at, width);
    return value;
}

void store(uint8_t* at, uint8_t width, uint64_t value) {
    // A narrow field receives the low bytes only: 0x1234 stored with width 1 leaves 0x34. A wide
    // one gets zeros above the value.
    std::memcpy(at, &value, width);
}

// Zero-filled storage of a device structure's size, aligned for its words.
std::vector<uint64_t> structure(std::size_t size) {
    // Rounds up to whole 8-byte words: a size of 10 gives two words, 16 bytes.
    return std::vector<uint64_t>((size + 7) / 8, 0);
}

// The pointer is valid only while the vector lives and is not resized.
uint8_t* bytes(std::vector<uint64_t>& storage) {
    return reinterpret_cast<uint8_t*>(storage.data());
}

// The mode is the first 32-bit word of the record, so a standard unit's record has to begin with
// it.
uint32_t unit_mode(const uint8_t* record) {
    return static_cast<uint32_t>(load(record, 4));
}

}  // namespace

// Offsets are not checked here, so a table must fit both structures; unit files assert this with
// fits. For the gamma curve {4, 2, 8, 2, 17}, the last point, i = 16, goes from record byte 36 to
// device byte 40.
void copy_to_device(std::span<const FieldCopy> fields, const uint8_t* record, uint8_t* device) {
    for (const FieldCopy& f : fields) {
        for (uint16_t i = 0; i < f.count; ++i) {
            const uint64_t value = load(record + f.record + i * f.record_width, f.record_width);
            store(device + f.device + i * f.device_width, f.device_width, value);
        }
    }
}

void copy_to_record(std::span<const FieldCopy> fields, const uint8_t* device, uint8_t* record) {
    for (const FieldCopy& f : fields) {
        for (uint16_t i = 0; i < f.count; ++i) {
            uint64_t value = load(device + f.device + i * f.device_width, f.device_width);
            // Without this, narrowing could lose a set switch: a device word of 256 has a low byte
            // of 0, but is stored as 1 here.
            if (f.back == Back::kNonZero) {
                value = value != 0 ? 1 : 0;
            }
            store(record + f.record + i * f.record_width, f.record_width, value);
        }
    }
}

// On success the pointer is never null, so callers use it unchecked. A query that succeeds without
// a record becomes KAL_STATUS_NOT_FOUND. Failures are traced here, and callers return them as they
// are.
KalStatus query(KalDriverUnits* units, const char* key, const Site& site, int line, void** record) {
    *record = nullptr;
    if (const KalStatus status = KalDatabase_query(units->database, key, record)) {
        return trace(site.source, line, site.function, status);
    }
    if (*record == nullptr) {
        return trace(site.source, line, site.function, KAL_STATUS_NOT_FOUND);
    }
    return 0;
}

KalStatus standard_process(KalDriverUnits* units, const StandardUnit& unit) {
    const Site site{unit.source, unit.process_name};
    const ProcessLines& line = unit.process_lines;
    const auto device = static_cast<Device>(units->device);
    void* found = nullptr;
    if (const KalStatus status = query(units, unit.key, site, line.query, &found)) {
        return status;
    }
    const auto* record = static_cast<const uint8_t*>(found);
    const uint32_t mode = unit_mode(record);
    // Off needs no configuration, and the status of the disable call is returned untraced.
    if (mode == 0) {
        return unit.calls.disable(device);
    }
    if (mode == 1) {
        auto storage = structure(unit.config_size);
        uint8_t* config = bytes(storage);
        if (const KalStatus status = unit.calls.get_config(device, config)) {
            return trace(site.source, line.get_config, site.function, status);
        }
        // Clears the leading word before the record's fields are laid over it; auto_table_process
        // stores 1 in that place.
        if (unit.manual_mode_word) {
            store(config, 4, 0);
        }
        // A unit with its own fill function does not use the field table. The function gets the
        // configuration as the device reported it, and its failure is returned without a trace
        // here.
        if (unit.manual_fill != nullptr) {
            if (const KalStatus status = unit.manual_fill(units, record, config)) {
                return status;
            }
        } else {
            copy_to_device(unit.config_fields, record, config);
        }
        if (const KalStatus status = unit.calls.set_config(device, config)) {
            return trace(site.source, line.set_config, site.function, status);
        }
    } else if (unit.automatic != nullptr) {
        if (const KalStatus status = unit.automatic(units)) {
            return trace(site.source, line.automatic, site.function, status);
        }
    }
    if (const KalStatus status = unit.calls.enable(device)) {
        return trace(site.source, line.enable, site.function, status);
    }
    return 0;
}

KalStatus standard_statistics(KalDriverUnits* units, const StandardUnit& unit) {
    const Site site{unit.source, unit.statistics_name};
    const StatisticsLines& line = unit.statistics_lines;
    const auto device = static_cast<Device>(units->device);
    void* found = nullptr;
    if (const KalStatus status = query(units, unit.key, site, line.query, &found)) {
        return status;
    }
    auto* record = static_cast<uint8_t*>(found);
    // A negative read_status means the unit has no such flag. Otherwise bit 0 of that record byte
    // chooses the live status over the configuration. Buffer size, device call and field table all
    // follow this one choice and must stay matched.
    const bool live = unit.read_status >= 0 && (record[unit.read_status] & 1u) != 0;
    auto storage = structure(live ? unit.status_size : unit.config_size);
    uint8_t* read = bytes(storage);
    const KalStatus status =
        live ? unit.calls.get_status(device, read) : unit.calls.get_config(device, read);
    if (status != 0) {
        return trace(site.source, line.read, site.function, status);
    }
    copy_to_record(live ? unit.status_fields : unit.config_fields, read, record);
    return 0;
}

// Counts the points before the first zero gain, so gains of 1, 2, 4, 0, 8 give 3. A full table
// without a zero gives kGainPoints.
uint8_t point_count(const float* gains) {
    uint8_t count = 0;
    while (count < kGainPoints && gains[count] != 0.0f) {
        ++count;
    }
    return count;
}

KalStatus auto_table_process(KalDriverUnits* units, const AutoTableUnit& unit) {
    const Site site{unit.source, unit.name};
    const auto device = static_cast<Device>(units->device);
    void* found = nullptr;
    if (const KalStatus status = query(units, unit.key, site, unit.lines.query, &found)) {
        return status;
    }
    const auto* record = static_cast<const uint8_t*>(found);
    // The index is read unsigned, so a negative number stored there becomes huge and fails the
    // range check too.
    const uint64_t selected = load(record + unit.selected, 8);
    if (selected >= kProfiles) {
        // The record holds 20 profiles; any other index would read past them.
        return trace(site.source, unit.lines.profile, site.function, KAL_STATUS_INVALID_ARGUMENT);
    }
    const uint8_t* profile = record + unit.profiles + selected * unit.profile_size;

    auto storage = structure(unit.config_size);
    uint8_t* config = bytes(storage);
    if (const KalStatus status = unit.get_config(device, config)) {
        return trace(site.source, unit.lines.get_config, site.function, status);
    }
    // Copied out because the offset in the profile need not be aligned for floats.
    float gains[kGainPoints];
    std::memcpy(gains, profile + unit.gains, sizeof gains);
    // The mode word and point count are written before the columns, so a column covering the same
    // bytes would win.
    store(config, 4, 1);
    config[unit.point_count] = point_count(gains);
    copy_to_device(unit.columns, profile, config);
    if (const KalStatus status = unit.set_config(device, config)) {
        return trace(site.source, unit.lines.set_config, site.function, status);
    }
    return 0;
}

// A return of 0 does not mean that an element was found: with no calibration data, a message goes
// to the logger and *element stays null. Callers must check both. The element points into the
// database's record and is not a copy.
KalStatus calibration_element(KalDriverUnits* units, CalibrationSection section, const Site& site,
                              int line, const void** element) {
    *element = nullptr;
    void* found = nullptr;
    if (const KalStatus status = query(units, "CLB", site, line, &found)) {
        return status;
    }
    const auto* clb = static_cast<const KalDatabaseCalibration*>(found);
    // The present flag alone is not enough; a section with a count of 0 leaves the element null
    // and also ends in the message.
    if ((clb->present & 1u) != 0) {
        switch (section) {
            case CalibrationSection::kBlackLevel:
                *element = clb->blackLevelCount != 0 ? clb->blackLevel : nullptr;
                break;
            case CalibrationSection::kDemosaic:
                *element = clb->demosaicCount != 0 ? clb->demosaic : nullptr;
                break;
            case CalibrationSection::kColorMatrix:
                *element = clb->colorMatrixCount != 0 ? clb->colorMatrix : nullptr;
                break;
        }
        if (*element != nullptr) {
            return 0;
        }
    }
    // The logger takes the block and frees it, also when the call fails.
    constexpr std::size_t kMessageSize = 300;
    char* message = static_cast<char*>(std::calloc(kMessageSize, 1));
    if (message == nullptr) {
        return trace(site.source, line, site.function, KAL_STATUS_NO_MEMORY);
    }
    std::memcpy(message, kCalibrationEmpty, std::strlen(kCalibrationEmpty) + 1);
    if (const KalStatus status = KalCommonLogger_messageSet(units->logger, &message)) {
        return trace(site.source, line, site.function, status);
    }
    return 0;
}

uint16_t float_to_u16(float value) {
    uint32_t whole = 0;
    // Converting a float outside the target's range is undefined in C++, so NaN, negative and too
    // large values are settled before the cast. The fraction is dropped, then the low 16 bits are
    // kept: 12.9 gives 12 and 70000 gives 4464. Values from 2^32 up give 65535.
    if (std::isnan(value) || value <= 0.0f) {
        whole = 0;
    } else if (value >= 4294967296.0f) {
        whole = UINT32_MAX;
    } else {
        whole = static_cast<uint32_t>(value);
    }
    return static_cast<uint16_t>(whole & 0xFFFFu);
}

OrxCamRoi regions(uint8_t count, float parameter, const KalDatabaseRegion* entries) {
    OrxCamRoi roi{};
    // The count is capped so that the loop stays inside the fixed array. Surplus entries are
    // ignored without an error, and unused ones stay zero.
    const uint8_t used = count > ORX_CAM_ROI_MAX ? ORX_CAM_ROI_MAX : count;
    roi.count = used;
    roi.parameter = parameter;
    for (uint8_t i = 0; i < used; ++i) {
        roi.entries[i].x = float_to_u16(entries[i].x);
        roi.entries[i].y = float_to_u16(entries[i].y);
        roi.entries[i].width = float_to_u16(entries[i].width);
        roi.entries[i].height = float_to_u16(entries[i].height);
        roi.entries[i].weight = entries[i].weight;
    }
    return roi;
}

}  // namespace camflow::units
