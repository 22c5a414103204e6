// The format override lasts for the whole process, so it has a program of its own.
#include <gtest/gtest.h>

#include "fixture.h"
#include "parser.h"

// Byte 5 of the record is built as 2, yet the callback sees 5 both times: after init with 0x105,
// and again after a deinit and an init with 0.
TEST(ParserFormatOverride, IsStoredIntoEveryRecordAndOutlivesDeinit) {
    std::vector<uint8_t> seen;
    auto callback = [](void* user, const uint8_t* record, int32_t) -> int32_t {
        static_cast<std::vector<uint8_t>*>(user)->push_back(record[5]);
        return 0;
    };
    vela_test::RecordBytes r({0x1});
    r.peer({0, 1, 2, 3, 4, 5}).shape(1, 1, 1).put8(5, 2);
    // A failing ASSERT_EQ returns from this lambda only, so the comparison of seen still runs.
    vela_test::console_of([&] {
        ASSERT_EQ(vela_csi_parser_init(callback, &seen, 0x105), 0);
        vela_csi_parser_buffer_append(r.data(), static_cast<uint16_t>(r.size()));
        vela_csi_parser_deinit(callback);
        ASSERT_EQ(vela_csi_parser_init(callback, &seen, 0), 0);
        vela_csi_parser_buffer_append(r.data(), static_cast<uint16_t>(r.size()));
        vela_csi_parser_deinit(callback);
    });
    EXPECT_EQ(seen, (std::vector<uint8_t>{5, 5}));
}
