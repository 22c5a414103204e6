// SIGINT and SIGTERM end a run: the handler only sets a flag that the main
// loop polls (camflow's display, while it runs, passes SIGINT on to this
// handler after its own). SIGPIPE is ignored, so a reader that goes away is a
// write error, not the end of the process.
#pragma once

namespace camhost {

void install_signal_handlers();
bool stop_requested();
int stop_signal();  // the signal that asked, 0 for none

}  // namespace camhost
