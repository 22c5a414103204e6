// Sessions of the driver object: each is a worker thread (a task of the
// common library) that calls one loop function of the units object again and
// again while its running flag is set.
#pragma once

#include "camflow.h"

namespace camflow {

// Fills the names and loop functions of sessions 1, 3, 4 and 5.
void sessions_prepare(KalDriver* driver);

// Switches every running session off (used by close, so that no worker thread
// outlives the driver object).
void sessions_stop_all(KalDriver* driver);

// The thread body of every session.
KalStatus sessionLoop(void* record);

}  // namespace camflow
