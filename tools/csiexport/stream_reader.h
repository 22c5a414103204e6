// Runs a byte stream (a capture file or a live stream on a pipe) through the
// capture engine's parser, a receive chunk at a time, as the receive thread
// of a live capture hands it over, and every framed record to a collector.
#pragma once

#include <csignal>
#include <cstdint>

#include "collector.h"

namespace csiexport {

// Reads fd to its end, or until *stop becomes nonzero (an interrupted live
// stream ends there, as at the end of a file). Returns 0, or the errno of a
// failed read; -1 if the parser could not be set up. `format_override` is
// the parser's (0: none).
int read_stream(int fd, Collector& collector, uint32_t format_override,
                const volatile std::sig_atomic_t* stop);

}  // namespace csiexport
