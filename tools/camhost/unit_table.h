// The units camhost can run by key: each unit key of the parameter database
// with the units handlers camflow exports for it (process, statistics, or
// both). `--apply` runs process handlers by key, `--read-back` every
// statistics handler.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "camflow.h"

namespace camhost {

using UnitHandler = KalStatus (*)(KalDriverUnits* units);

struct UnitEntry {
    const char* key;
    UnitHandler process;  // null: the unit has none
    const char* process_name;
    UnitHandler statistics;  // null: the unit has none
    const char* statistics_name;
    std::size_t record_bytes;  // the size of the unit's record, for units with statistics
};

// The key that names the whole unit pass (KalDriver_pipeline) in --apply.
inline constexpr std::string_view kPassKey = "pass";

std::span<const UnitEntry> unit_table();

// The unit of `key` that has a process handler, or null.
const UnitEntry* find_process_unit(std::string_view key);

// "pass" and every key find_process_unit knows, comma-separated.
std::string process_keys();

}  // namespace camhost
