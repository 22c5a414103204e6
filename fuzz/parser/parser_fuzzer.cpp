// Feeds arbitrary bytes, in arbitrary chunk sizes, through the stream parser
// with the record dump at level 2; odd-tagged inputs go to the dump directly
// as one record of exactly their length.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "parser.h"
#include "record.h"

namespace {

int32_t dump_record(void*, const uint8_t* record, int32_t length) {
    return vela_csi_parser_packet_dump(nullptr, record, length, 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const uint8_t tag = data[0];
    ++data;
    --size;

    if ((tag & 1) != 0) {
        // An exact-size copy, so any read past the record is caught.
        std::vector<uint8_t> record(data, data + size);
        vela_csi_parser_packet_dump(nullptr, record.data(), static_cast<int32_t>(record.size()), 2);
        return 0;
    }

    vela_csi_parser_init(dump_record, nullptr, 0);
    while (size >= 2) {
        // Two bytes choose the next chunk's length, as reads of any size arrive.
        std::size_t chunk = (static_cast<std::size_t>(data[0]) | (data[1] << 8));
        data += 2;
        size -= 2;
        chunk = chunk > size ? size : chunk;
        vela_csi_parser_buffer_append(data, static_cast<uint16_t>(chunk));
        data += chunk;
        size -= chunk;
    }
    vela_csi_parser_buffer_append(nullptr, 0);
    vela_csi_parser_deinit(dump_record);
    return 0;
}
