// Where an export keeps its records and how it writes its files: slots of
// the record store across its blocks, and the output file's buffer, filled
// in place, patched and handed from file to file, checked byte by byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "output_file.h"
#include "record_store.h"
#include "test_dir.h"

namespace {

using csiexport::OutputFile;
using csiexport::OutputSet;
using csiexport::RecordStore;

std::string read_file(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Records of 64 KiB fill the small first block with one record and each
// large block with 32: slots on both sides of every block boundary keep
// what was written into them, also where a slot was given back (a record
// that turned out unusable) and taken again by the next record.
TEST(RecordStore, SlotsKeepTheirRecordsAcrossBlocksAndGivenBackSlots) {
    constexpr std::size_t kWords = std::size_t{16} * 1024;
    RecordStore store(kWords);
    std::vector<uint32_t> expected;
    auto add = [&](uint32_t value) {
        uint32_t* slot = store.append();
        std::fill(slot, slot + kWords, value);
        return slot;
    };
    for (uint32_t r = 0; r < 70; ++r) {
        // Given back: the first slot of the first and of the second large block.
        if (r == 1 || r == 33) {
            add(0xDEAD);
            store.drop_last();
        }
        add(r);
        expected.push_back(r);
    }
    ASSERT_EQ(store.size(), expected.size());
    for (std::size_t r = 0; r < expected.size(); ++r) {
        const uint32_t* slot = store.at(r);
        EXPECT_EQ(slot[0], expected[r]) << r;
        EXPECT_EQ(slot[kWords - 1], expected[r]) << r;
    }
}

// Small records and records of no words at all.
TEST(RecordStore, SmallAndEmptyRecords) {
    RecordStore small(3);
    for (uint32_t r = 0; r < 20000; ++r) {  // past the first block's 5461 records
        uint32_t* slot = small.append();
        slot[0] = r;
        slot[1] = r + 1;
        slot[2] = r + 2;
    }
    for (uint32_t r = 0; r < 20000; ++r) {
        ASSERT_EQ(small.at(r)[0], r);
        ASSERT_EQ(small.at(r)[2], r + 2);
    }
    RecordStore empty(0);
    for (int r = 0; r < 1000; ++r) {
        ASSERT_NE(empty.append(), nullptr);
    }
    EXPECT_EQ(empty.size(), 1000u);
}

class Output : public testing::Test {
  protected:
    void SetUp() override { dir_ = vela_test::fresh_test_dir("csiexport-output"); }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

// Bytes written, made in place in the buffer and patched afterwards, both
// while still in the buffer and after a block larger than the buffer has
// pushed them out into the file.
TEST_F(Output, BytesMadeInPlaceAndPatchedEndUpInOrder) {
    OutputSet set(dir_.string());
    OutputFile* f = set.add("a.bin");
    ASSERT_NE(f, nullptr);
    f->write("head");
    uint8_t* room = f->space(5);
    ASSERT_NE(room, nullptr);
    std::copy_n("12345", 5, room);
    f->advance(5);
    f->patch(1, "E", 1);                                  // still in the buffer
    const std::string big(std::size_t{300} * 1024, 'x');  // more than the buffer holds
    f->write(big);
    f->patch(4, "ab", 2);   // already in the file
    f->patch(8, "!xy", 3);  // from the last buffered byte into the large block
    EXPECT_EQ(f->space(std::size_t{10} * 1024 * 1024), nullptr);  // never more than the buffer
    f->write("tail");
    EXPECT_EQ(f->offset(), 4 + 5 + big.size() + 4);
    EXPECT_TRUE(f->ok());
    ASSERT_TRUE(set.commit_all());
    std::string expected =
        "hEad"
        "ab345" +
        big + "tail";
    expected[8] = '!';
    expected[9] = 'x';
    expected[10] = 'y';
    EXPECT_EQ(read_file(dir_ / "a.bin"), expected);
}

// Only bytes already written can be patched: anything else fails the file.
TEST_F(Output, PatchPastTheEndFailsTheFile) {
    OutputSet set(dir_.string());
    OutputFile* f = set.add("a.bin");
    ASSERT_NE(f, nullptr);
    f->write("abc");
    f->patch(2, "xy", 2);
    EXPECT_FALSE(f->ok());
    EXPECT_EQ(f->error(), EINVAL);
    EXPECT_FALSE(set.commit_all());
    EXPECT_FALSE(std::filesystem::exists(dir_ / "a.bin"));
}

// The next file of a set takes over the write buffer: what the one before
// had buffered is in it, whole, and a late patch of it still lands.
TEST_F(Output, TheNextFileTakesOverTheBufferAfterFlushingIt) {
    OutputSet set(dir_.string());
    OutputFile* first = set.add("first.bin");
    ASSERT_NE(first, nullptr);
    first->write("one, ");
    uint8_t* room = first->space(3);
    std::copy_n("two", 3, room);
    first->advance(3);
    OutputFile* second = set.add("second.bin");
    ASSERT_NE(second, nullptr);
    second->write("three");
    first->patch(0, "ONE", 3);
    first->write(", four");  // a late write makes a buffer of its own
    ASSERT_TRUE(set.commit_all());
    EXPECT_EQ(read_file(dir_ / "first.bin"), "ONE, two, four");
    EXPECT_EQ(read_file(dir_ / "second.bin"), "three");
}

}  // namespace
