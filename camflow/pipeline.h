// The unit pass that init runs: every unit wrapper of the pass table in its
// fixed order; a failing unit is traced as a warning and the pass goes on.
#pragma once

#include <span>

#include "camflow.h"

namespace camflow {

struct UnitStep {
    const char* name;  // the wrapper's name
    KalStatus (*run)(KalDriver* driver);
};

// The pass's wrappers in their fixed order.
std::span<const UnitStep> unit_pass();

// Runs steps in order over driver; always 0.
KalStatus run_unit_pass(KalDriver* driver, std::span<const UnitStep> steps);

}  // namespace camflow
