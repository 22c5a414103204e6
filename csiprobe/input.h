// Parsers of command-line values into the encoded forms the driver commands
// take: chanspecs and their lists, frame-type masks and MAC addresses.
#pragma once

#include <cstdint>

#include "cmd.h"

// The driver's 16-bit channel descriptor, or 0 for a text that is not one.
uint16_t vela_csi_util_parse_chanspec(const char* text);
// Appends to `list` (capacity entries at most); returns the list's count or
// -1 bad arguments, -2 a piece too long, -3 not a chanspec, -4 too many.
int32_t vela_csi_util_parse_channel_list(const char* text, vela_chanspec_list* list,
                                         int32_t capacity);
// ORs the keywords' subtype bits into mask[4]; 0, -1 bad arguments, -2 a piece too long.
int32_t vela_csi_util_parse_fc_mask_list(const char* text, uint16_t* mask);
int32_t vela_csi_util_mac_string_to_array(const char* text, uint8_t* mac);
