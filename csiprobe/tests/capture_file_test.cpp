// The capture file and its queue: records reach the file whole and in order;
// while the file system stalls, the queue keeps what fits and drops the rest
// whole; failed writes are reported at close.
#include "capture_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "capture_queue.h"
#include "fixture.h"
#include "process.h"
#include "stalled_fifo.h"
#include "test_dir.h"

namespace fs = std::filesystem;

namespace {

// n records of `words` data words each, numbered from 1.
std::vector<vela_test::RecordBytes> numbered_records(int n, std::size_t words) {
    std::vector<vela_test::RecordBytes> records;
    for (int i = 1; i <= n; ++i) {
        std::vector<uint32_t> data(words);
        std::iota(data.begin(), data.end(), static_cast<uint32_t>(i) << 16);
        records.emplace_back(data);
        records.back().global_id(static_cast<uint32_t>(i));
    }
    return records;
}

std::string concatenated(const std::vector<vela_test::RecordBytes>& records, std::size_t count) {
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i) {
        bytes.append(reinterpret_cast<const char*>(records[i].data()),
                     static_cast<std::size_t>(records[i].size()));
    }
    return bytes;
}

}  // namespace

TEST(CaptureQueue, RecordsComeOutWholeAndInOrderAcrossTheRingsEnd) {
    // Capacity 10: the third record wraps round the end; a record that does
    // not fit is refused and takes no room.
    CaptureQueue queue(10);
    const std::string a = "aaaa", b = "bbbbbb", c = "ccccc", d = "ddddddd";
    auto push = [&](const std::string& r) {
        return queue.push(reinterpret_cast<const uint8_t*>(r.data()), r.size());
    };
    auto take = [&](std::size_t most) {
        std::span<const uint8_t> bytes;
        EXPECT_TRUE(queue.next(bytes, most, 0, std::chrono::milliseconds(0)));
        queue.release(bytes.size());
        return std::string(bytes.begin(), bytes.end());
    };
    EXPECT_TRUE(push(a));
    EXPECT_TRUE(push(b));
    EXPECT_FALSE(push(c)) << "10 bytes queued";
    EXPECT_EQ(take(4), a);
    EXPECT_FALSE(push(d)) << "4 bytes free";
    EXPECT_TRUE(push("cccc"));
    EXPECT_EQ(take(100), b);
    EXPECT_EQ(take(100), "cccc") << "contiguous up to the ring's end";
    EXPECT_EQ(take(100), "") << "nothing queued";
    EXPECT_TRUE(push(d)) << "7 bytes: from position 4, wrapping";
    EXPECT_EQ(take(100), "dddddd");
    EXPECT_EQ(take(100), "d");
    queue.close();
    std::span<const uint8_t> bytes;
    EXPECT_FALSE(queue.next(bytes, 100, 0, std::chrono::milliseconds(0)));
}

TEST(CaptureFile, RecordsReachTheFileWholeAndInOrder) {
    // 3000 records of 80 + 1024 bytes. A queue that holds them all keeps
    // every one; a small one goes round its ring many times, and whatever
    // the writer could not keep up with is missing whole.
    const auto records = numbered_records(3000, 256);
    struct Case {
        std::size_t queue_bytes;
        bool all_kept;
    } const cases[] = {{4 << 20, true}, {128 << 10, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queue_bytes);
        const fs::path dir = vela_test::fresh_test_dir("csiprobe-capture");
        const fs::path path = dir / "capture.bin";
        CaptureFile file;
        ASSERT_TRUE(file.open(path.c_str(), c.queue_bytes));
        for (const auto& r : records) {
            file.append(r.data(), static_cast<std::size_t>(r.size()));
        }
        EXPECT_EQ(file.close(), 0);
        const std::string written = vela_test::slurp(path.string());
        const uint64_t dropped = file.dropped()->load();
        if (c.all_kept) {
            EXPECT_EQ(dropped, 0u);
            EXPECT_TRUE(written == concatenated(records, records.size()));
        }
        ASSERT_EQ(written.size() % 1104, 0u);
        EXPECT_EQ(written.size() / 1104 + dropped, records.size());
        uint32_t last = 0;
        for (std::size_t at = 0; at < written.size(); at += 1104) {
            uint32_t id = 0;
            std::memcpy(&id, written.data() + at + 8, sizeof id);
            ASSERT_GT(id, last) << "in order, at " << at;
            ASSERT_LE(id, records.size());
            ASSERT_EQ(written.compare(at, 1104, concatenated({records[id - 1]}, 1)), 0)
                << "record " << id << " whole";
            last = id;
        }
        fs::remove_all(dir);
    }
}

TEST(CaptureFile, StalledFileKeepsWhatTheQueueHoldsAndDropsTheRestWhole) {
    struct Case {
        std::size_t queue_bytes;
        int records;
        std::size_t kept;
    } const cases[] = {
        {40 * 1104, 40, 40},         // all fit
        {10 * 1104 + 1103, 25, 10},  // the eleventh is one byte short
        {1104 / 2, 5, 0},            // not even one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queue_bytes);
        const fs::path dir = vela_test::fresh_test_dir("csiprobe-capture");
        vela_test::StalledFifo fifo(dir / "capture.fifo");
        const auto records = numbered_records(c.records, 256);
        CaptureFile file;
        ASSERT_TRUE(file.open(fifo.path().c_str(), c.queue_bytes));
        for (const auto& r : records) {
            file.append(r.data(), static_cast<std::size_t>(r.size()));
        }
        EXPECT_EQ(file.dropped()->load(), c.records - c.kept);
        std::string drained;
        std::thread reader([&] { drained = fifo.drain(); });
        EXPECT_EQ(file.close(), 0);
        reader.join();
        EXPECT_TRUE(drained == concatenated(records, c.kept))
            << drained.size() << " bytes came out";
        fs::remove_all(dir);
    }
}

TEST(CaptureFile, CloseReportsRecordsThatCouldNotBeWritten) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    // More than a stdio buffer: the writes fail before the close does.
    const auto records = numbered_records(10, 256);
    CaptureFile file;
    ASSERT_TRUE(file.open("/dev/full"));
    const std::string out = vela_test::console_of([&] {
        for (const auto& r : records) {
            file.append(r.data(), static_cast<std::size_t>(r.size()));
        }
        EXPECT_LT(file.close(), 0);
    });
    EXPECT_NE(out.find("***Error, capture file write failed, records are being lost!\n"),
              std::string::npos)
        << out;
}
