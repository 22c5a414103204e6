// Feeds arbitrary text to the command-line value parsers: chanspecs and
// their lists, frame-type masks, MAC addresses.
#include <cstddef>
#include <cstdint>
#include <string>

#include "input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);  // stops at a NUL
    const char* c = text.c_str();
    vela_csi_util_parse_chanspec(c);
    vela_chanspec_list list{};
    vela_csi_util_parse_channel_list(c, &list, 256);
    if (list.count > kVelaMaxChanspecs) {
        __builtin_trap();
    }
    vela_chanspec_list small{};
    vela_csi_util_parse_channel_list(c, &small, 3);
    uint16_t mask[4] = {};
    vela_csi_util_parse_fc_mask_list(c, mask);
    uint8_t mac[6] = {};
    vela_csi_util_mac_string_to_array(c, mac);
    return 0;
}
