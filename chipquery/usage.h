// The usage text of the command line.
#pragma once

namespace chipquery {

// `program` is the program's own name as it was started.
void print_usage(const char* program);

}  // namespace chipquery
