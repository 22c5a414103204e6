// The shared shape of a driver wrapper: nothing for an inert driver or one
// without a units object, else the units handler on the driver's units.
#pragma once

#include "camflow.h"
#include "trace.h"

namespace camflow {

template <KalStatus (*Handler)(KalDriverUnits*)>
KalStatus wrap_unit(KalDriver* driver) {
    if (driver == nullptr || (driver->params.inert & 1u) != 0 || driver->units == nullptr) {
        return 0;
    }
    return Handler(driver->units);
}

}  // namespace camflow
