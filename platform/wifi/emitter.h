// The driver's delivery path: a background thread that takes the records
// falling due from the device and sends them as UDP datagrams or appends
// them to the sysfs entry, with the record faults a test asked for.
#pragma once

namespace wifi_sim::emitter {

// Starts the thread on first use and makes it look at the device again.
void poke();

// Ends the thread (at unload); records still due are not sent.
void stop();

}  // namespace wifi_sim::emitter
