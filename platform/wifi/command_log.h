// What the simulated driver tells a test: one line per command received,
// and a snapshot of its state, both in files named by the environment.
#pragma once

#include <string>

namespace wifi_sim {

// Appends `line` and a line end to the command log (WIFI_SIM_LOG), if any.
void log_command(const std::string& line);

// Replaces the state file (WIFI_SIM_STATE), if any, with `text`.
void write_state_file(const std::string& text);

}  // namespace wifi_sim
