// Sessions of the driver object: each is a worker thread (a task of the
// common library) that calls one loop function of the units object again and
// again while its running flag is set.
#pragma once

#include <atomic>

#include "camflow.h"

namespace camflow {

// Holds the driver's lock for its scope. The session switches, init, deinit
// and close take it, so two host threads cannot switch (or tear down) the
// same session at once; the session threads never take it. The lock is a
// word of the driver object (a C record, so no std::mutex): 0 free, 1 held;
// a waiter sleeps on the word.
class DriverLock {
  public:
    explicit DriverLock(KalDriver* driver);
    ~DriverLock();
    DriverLock(const DriverLock&) = delete;
    DriverLock& operator=(const DriverLock&) = delete;

  private:
    std::atomic_ref<uint32_t> word_;
};

// Fills the names and loop functions of sessions 1, 3, 4 and 5.
void sessions_prepare(KalDriver* driver);

// Switches every running session off as the host's switches do (stream, raw,
// inject; path streaming included), so the device can be brought down. Goes
// on after a failure and returns the first failure's status. The caller holds
// the driver's lock.
KalStatus sessions_switch_off(KalDriver* driver);

// Joins every session thread still there without touching the device (close
// of a driver that is not initialised). The caller holds the driver's lock.
void sessions_stop_all(KalDriver* driver);

// The thread body of every session.
KalStatus sessionLoop(void* record);

}  // namespace camflow
