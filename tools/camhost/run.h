// One camhost run: tuning file, outputs, driver, sessions, the receive loop
// and the tear-down. Returns an exit status (exit_status.h).
#pragma once

#include "options.h"

namespace camhost {

int run(const Options& options);

}  // namespace camhost
