// camhost's tuning steps around a run: --apply runs the unit pass or chosen
// units' process handlers after init, --read-back runs every statistics
// handler before deinit and writes the database as a tuning file.
#pragma once

#include <string>
#include <vector>

#include "camflow.h"

namespace camhost {

// Runs what `keys` name in order ("pass" the unit pass, any other key that
// unit's process handler) and stops at the first failure; 0, or the failing
// status with the handler's name in `failed`. The keys were checked when the
// command line was read.
KalStatus apply_units(KalDriver* driver, const std::vector<std::string>& keys, std::string& failed);

// A statistics handler that failed: "KEY: handler status N (text)", and
// whether its record changed (a handler may read part of the device into it
// before the call that fails; `changed` is false when it still holds what it
// held before the read-back).
struct ReadBackFailure {
    std::string what;
    bool changed = false;
};

// Runs every statistics handler, in the unit table's order; each failing one
// is listed in `failures`. True when all succeeded.
bool read_back_units(KalDriver* driver, KalDatabase database,
                     std::vector<ReadBackFailure>& failures);

// The whole database in the tuning file's form (what KalDatabase_save
// writes), saved through a private directory under TMPDIR (or /tmp) that is
// removed again; false with `error` set.
bool database_text(KalDatabase database, std::string& text, std::string& error);

}  // namespace camhost
