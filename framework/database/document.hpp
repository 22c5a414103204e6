// The tuning file's reference, made from the field tables: one section per
// record key with a table of its fields, then the sub-records they hold.
#pragma once

#include <string>

namespace kal_database {

std::string fieldReference();

}  // namespace kal_database
