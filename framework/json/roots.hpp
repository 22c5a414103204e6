// The root values that the library has handed out (made by create or parse),
// so that delete releases only those and refuses a member or a stranger.
#pragma once

#include <memory>

#include "internal/json_node.hpp"

namespace kal_json {

// Takes ownership of a new root and returns its handle.
KalJsonValue adoptRoot(std::unique_ptr<Json> root);
// Gives back the root behind handle (its ownership), or null when handle is
// not a root that the library handed out.
std::unique_ptr<Json> releaseRoot(KalJsonValue handle);

}  // namespace kal_json
