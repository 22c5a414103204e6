// The MAT file's level and what decides it, and a MAT file cancelled while
// it is written. What a MAT file holds is checked end to end, by SciPy's
// reader, in export_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "collector.h"
#include "mat_export.h"
#include "output_file.h"
#include "records.h"
#include "station_arrays.h"
#include "test_dir.h"

namespace {

using csiexport::MatLevel;
using csiexport_test::f3;
using csiexport_test::record;
using csiexport_test::RecordPlan;

// Level 5 up to the last byte below 2 GiB per array, 7.3 from there on; the
// CSI of 2^28 elements (8 bytes each) is the first to need it.
TEST(MatLevel, Level73FromTwoGibibytesPerArray) {
    struct Case {
        uint64_t bytes;
        MatLevel level;
    };
    const std::vector<Case> cases = {
        {0, MatLevel::v5},
        {uint64_t{1} << 20, MatLevel::v5},
        {(uint64_t{1} << 31) - 1, MatLevel::v5},
        {uint64_t{1} << 31, MatLevel::v73},
        {(uint64_t{1} << 32) + 8, MatLevel::v73},
        {((uint64_t{1} << 28) - 1) * 8, MatLevel::v5},
        {(uint64_t{1} << 28) * 8, MatLevel::v73},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(csiexport::mat_level_for(c.bytes), c.level) << c.bytes << " bytes";
    }
}

// Sees each array as a MAT file would and keeps the largest.
class LargestArray final : public csiexport::ArrayWriter {
  public:
    void add(std::string_view name, std::string_view descr, const std::vector<uint64_t>& shape,
             const void* data, std::size_t bytes) override {
        begin(name, descr, shape);
        write(data, bytes);
        end();
    }
    void begin(std::string_view, std::string_view, const std::vector<uint64_t>&) override {
        bytes_ = 0;
    }
    void write(const void*, std::size_t bytes) override { bytes_ += bytes; }
    uint8_t* space(std::size_t) override { return nullptr; }
    void wrote(std::size_t) override {}
    void end() override { largest = std::max(largest, bytes_); }

    uint64_t largest = 0;

  private:
    uint64_t bytes_ = 0;
};

csiexport::Collector collect(const std::vector<RecordPlan>& plans) {
    csiexport::Collector collector{csiexport::Selection{}};
    for (const RecordPlan& p : plans) {
        const std::vector<uint8_t> bytes = record(p).bytes();
        collector.add(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    return collector;
}

// The level is chosen from the station's largest array before anything is
// written: the figure it is chosen from is the largest array the station
// really gets, whichever shapes it has and whatever phase is asked for.
TEST(MatLevel, ChosenFromTheLargestArrayTheStationGets) {
    RecordPlan wide;
    wide.sts = 2;
    wide.rx = 2;
    wide.sc = 4;
    wide.words.assign(16, f3(1, -1));
    RecordPlan narrow;
    narrow.words = {f3(2, 2), f3(3, 3)};
    RecordPlan empty;
    empty.sc = 0;
    empty.words = {};
    struct Case {
        const char* what;
        std::vector<RecordPlan> plans;
    };
    const std::vector<Case> cases = {
        {"one shape", {wide, wide, wide}},
        {"the larger shape second", {narrow, narrow, narrow, narrow, narrow, wide, wide}},
        {"many records of few elements", std::vector<RecordPlan>(40, narrow)},
        {"no elements", {empty, empty, empty}},
    };
    for (const Case& c : cases) {
        const auto collector = collect(c.plans);
        ASSERT_EQ(collector.stations().size(), 1u) << c.what;
        const csiexport::Station& station = collector.stations()[0];
        for (const auto phase : {csiexport::PhaseMode::none, csiexport::PhaseMode::sanitized}) {
            LargestArray seen;
            csiexport::write_station_arrays(seen, station, phase);
            EXPECT_EQ(csiexport::largest_array_bytes(station), seen.largest) << c.what;
        }
    }
}

// A MAT file whose run is cancelled (an interrupt) stops with EINTR, and the
// set renames nothing and leaves no temporary file.
TEST(MatFile, ACancelledRunLeavesNoFile) {
    if (!csiexport::kMatFiles) {
        GTEST_SKIP() << "this build has no MAT file support";
    }
    const auto dir = vela_test::fresh_test_dir("csiexport-mat");
    RecordPlan plan;
    plan.words = {f3(1, 2), f3(3, 4)};
    const auto collector = collect({plan, plan});
    volatile std::sig_atomic_t cancel = 0;
    {
        csiexport::OutputSet set(dir.string(), &cancel);
        csiexport::OutputFile* file = set.add("00-11-22-33-44-55.mat");
        ASSERT_NE(file, nullptr);
        cancel = 1;
        std::string what;
        EXPECT_FALSE(csiexport::write_station_mat(*file, collector.stations()[0],
                                                  csiexport::PhaseMode::none, &what));
        EXPECT_EQ(file->error(), EINTR) << what;
        EXPECT_FALSE(set.commit_all());
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    std::filesystem::remove_all(dir);
}

}  // namespace
