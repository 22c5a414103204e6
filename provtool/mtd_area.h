// Writes data into an MTD flash partition by whole erase blocks: read the
// blocks the data touches, merge the data in, erase them, write them back
// and read them back.
#pragma once

#include <cstdint>

namespace provtool {

// 0 on success; a negative value after printing the failing step.
int32_t mtd_area_write(const uint8_t* data, const char* device, uint32_t offset, uint32_t length);

}  // namespace provtool
