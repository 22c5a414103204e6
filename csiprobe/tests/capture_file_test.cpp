// The capture file: records are collected in a large buffer and reach the
// file in bulk, and closing reports records that never reached it.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "run.h"
#include "test_dir.h"
#include "util.h"

namespace fs = std::filesystem;

TEST(CaptureFile, RecordsReachTheFileInBulkAndAllOfThemAtClose) {
    const fs::path dir = vela_test::fresh_test_dir("csiprobe-capture");
    const fs::path path = dir / "capture.bin";
    CaptureFile file;
    ASSERT_TRUE(file.open(path.c_str()));
    // 900 KiB of 1104-byte records: below the buffer, far above stdio's default.
    const std::vector<uint8_t> record(1104, 0x5A);
    const int records = 900 * 1024 / 1104;
    for (int i = 0; i < records; ++i) {
        ASSERT_EQ(vela_inout_write(file.get(), record.data(), 1104), 1104);
    }
    EXPECT_EQ(fs::file_size(path), 0u) << "nothing written before the buffer is full";
    EXPECT_EQ(file.close(), 0);
    EXPECT_EQ(fs::file_size(path), static_cast<uintmax_t>(records) * 1104u);
    EXPECT_EQ(file.get(), nullptr);
    fs::remove_all(dir);
}

TEST(CaptureFile, CloseReportsRecordsThatCouldNotBeWritten) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    CaptureFile file;
    ASSERT_TRUE(file.open("/dev/full"));
    const std::vector<uint8_t> record(1104, 0x5A);
    EXPECT_EQ(vela_inout_write(file.get(), record.data(), 1104), 1104) << "buffered";
    EXPECT_LT(file.close(), 0);
}
