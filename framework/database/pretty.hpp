// The text of a tuning file: objects one member a line, arrays of plain
// values on one line (so a table reads row by row), two spaces of indent.
#pragma once

#include <string>

#include "internal/json_node.hpp"

namespace kal_database {

std::string prettyText(const kal_json::Json& document);

}  // namespace kal_database
