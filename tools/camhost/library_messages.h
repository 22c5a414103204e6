// The library's traces, shown on standard error: the first kShownMessages as
// they come, the rest only counted (a session that fails on every pass must
// not flood the terminal), and the count printed at the end.
#pragma once

#include <cstdint>

namespace camhost {

inline constexpr uint64_t kShownMessages = 20;

void route_library_messages();
uint64_t library_messages_hidden();

}  // namespace camhost
