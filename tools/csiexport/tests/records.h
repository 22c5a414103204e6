// Hand-built records for the export tests: element words put together from
// the documented bit fields, and a record of one station around them.
#pragma once

#include <cstdint>
#include <vector>

#include "fixture.h"

namespace csiexport_test {

// Format 3: real in bits 13..25, imag in bits 0..12, both 13-bit two's complement.
inline uint32_t f3(int re, int im) {
    return ((static_cast<uint32_t>(re) & 0x1FFF) << 13) | (static_cast<uint32_t>(im) & 0x1FFF);
}

inline const std::vector<uint8_t> kStationA = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
inline const std::vector<uint8_t> kStationB = {0x00, 0x11, 0x22, 0x33, 0x44, 0x66};
inline const std::vector<uint8_t> kStationC = {0x00, 0x11, 0x22, 0x33, 0x44, 0x77};

struct RecordPlan {
    std::vector<uint32_t> words;
    uint8_t format = 3;
    uint8_t sts = 1;
    uint8_t rx = 1;
    uint16_t sc = 2;
    uint16_t features = 1;  // data from the most negative subcarrier up
    std::vector<uint8_t> mac = kStationA;
    uint32_t id = 1;
    uint64_t tsf = 1000;
    bool checksum = true;  // a correct data checksum
};

inline vela_test::RecordBytes record(const RecordPlan& s) {
    vela_test::RecordBytes r(s.words);
    r.put8(5, s.format).put16(26, s.features).shape(s.sts, s.rx, s.sc);
    r.peer(s.mac).global_id(s.id).rx_time(s.tsf);
    if (s.checksum) {
        uint32_t sum = 0;
        for (uint32_t w : s.words) {
            sum += (w & 0xFF) + ((w >> 8) & 0xFF) + ((w >> 16) & 0xFF) + (w >> 24);
        }
        r.checksum(static_cast<uint16_t>(sum));
    }
    return r;
}

}  // namespace csiexport_test
