// Synthetic CSI records as the simulated Wi-Fi driver emits them: a header
// with running numbers and time stamps, and multipath channel responses
// quantised into any of the five element encodings, with their checksum.
// Written independently of the capture engine so the two check each other.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace wifi_sim {

struct SynthStation {
    std::array<uint8_t, 6> peer{};
    std::array<uint8_t, 6> bss{{0x02, 0x00, 0x00, 0x00, 0x00, 0x01}};
    uint8_t format_type = 1;  // 1..5
    uint8_t n_sts = 2;
    uint8_t n_rx = 2;
    uint16_t n_sc = 256;
    uint8_t trigger_mode = 0x02;
    uint16_t frame_control = 0x0088;  // QoS data
    uint16_t error = 0;               // measurement status, 0 = good
    uint32_t seed = 1;                // varies the paths per station
};

// Encodes one complex value (already scaled) into a 32-bit element word.
uint32_t encode_element(double re, double im, uint8_t format_type);

// Appends one record to `out`: the station's channel at time `tsf_us`.
void append_record(std::vector<uint8_t>& out, const SynthStation& station, uint32_t global_id,
                   uint64_t tsf_us);

}  // namespace wifi_sim
