// Runs a byte stream (a capture file or a live stream on a pipe) through the
// capture engine's parser, a receive chunk at a time, as the receive thread
// of a live capture hands it over, and every framed record to a collector.
#pragma once

#include <csignal>
#include <cstdint>

#include "collector.h"
#include "parser.h"

namespace csiexport {

struct ReadResult {
    int error = 0;         // errno of a failed read; -1: the parser could not be set up
    bool stopped = false;  // *stop ended the reading before the end of the input
};

// Reads fd to its end, or until *stop becomes nonzero. `format_override` is
// the parser's (0: none).
ReadResult read_stream(int fd, Collector& collector, uint32_t format_override,
                       const volatile std::sig_atomic_t* stop);

// Steps over bytes that cannot start a record before the parser sees them,
// as its own resynchronisation would, but a search for the next record mark
// at a time instead of a byte (and a warning) at a time; hands the records
// in front of the garbage to the parser. At the end of the input (`at_end`)
// a header whose data run past the end is garbage too: no more bytes come.
// Leaves in the buffer only the start of a record still to come.
void process_buffer(vela_csi_parser_ctx* ctx, bool at_end);

}  // namespace csiexport
