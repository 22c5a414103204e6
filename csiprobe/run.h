// The capture run: list-only, daemon and capture runs of csiprobe.
#pragma once

#include <cstdint>

// Dumps one record and queues it for the capture file (the CaptureFile in
// user_data); runs on the receive thread.
int32_t csi_record_callback(void* user_data, const uint8_t* record, int32_t length);

// The whole program: command line, engine start, run, engine stop. Returns
// the exit status.
int csi_main_retriever(int argc, char** argv);
