// What the database tests share: a fresh directory with a database open in
// it, files written by hand, raw reads of record bytes at given offsets, and a
// deep copy of every record (with the arrays they point to) to compare.
#pragma once

#include <gtest/gtest.h>
#include <kal_database.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_dir.h"

namespace db_test {

// Every key with the size of its record, from the record headers.
struct KeySize {
    // Passed to KalDatabase_query as it stands. deepCopy also compares it by text, not by address,
    // to find "DUMP" and "CLB".
    const char* key;
    // The number of raw bytes compared for the record, padding included. It must be the sizeof of
    // the very type stored under the key, since the record is reached through a void pointer and
    // nothing else checks the length.
    size_t size;
};
// The order here is the order of the strings deepCopy returns, so a mismatch at some index can be
// traced back to a record. A key absent from this table is neither compared by deepCopy nor
// visited by the tests that loop over it.
inline const KeySize kKeys[] = {
    {"IPT", sizeof(KalDatabaseInput)},
    {"OPT", sizeof(KalDatabaseOutput)},
    {"RPT", sizeof(KalDatabaseReport)},
    {"SS", sizeof(KalDatabaseSensor)},
    {"CLB", sizeof(KalDatabaseCalibration)},
    {"DVC", sizeof(KalDatabaseDevice)},
    {"MT", sizeof(KalDatabaseMeta)},
    {"TL", sizeof(KalDatabaseTile)},
    {"ISP", sizeof(KalDatabaseIsp)},
    {"RGT", sizeof(KalDatabaseRegister)},
    {"DUMP", sizeof(KalDatabaseDump)},
    {"2DNR_3", sizeof(KalDatabase2DNoiseReduction3)},
    {"A2DNR_3", sizeof(KalDatabaseAuto2DNoiseReduction3)},
    {"3DNR_1_2", sizeof(KalDatabase3DNoiseReduction12)},
    {"A3DNR_1_2", sizeof(KalDatabaseAuto3DNoiseReduction12)},
    {"BLS", sizeof(KalDatabaseBlackLevelSubtraction)},
    {"ABLS", sizeof(KalDatabaseAutoBlackLevelSubtraction)},
    {"DPCC", sizeof(KalDatabaseDefectPixelClusterCorrection)},
    {"ADPCC", sizeof(KalDatabaseAutoDefectPixelClusterCorrection)},
    {"CNR", sizeof(KalDatabaseColorNoiseReduction)},
    {"EC_2", sizeof(KalDatabaseExposureControl2)},
    {"AE_3", sizeof(KalDatabaseAutoExposure3)},
    {"AES_2", sizeof(KalDatabaseAutoExposureStatistics2)},
    {"WB", sizeof(KalDatabaseWhiteBalance)},
    {"AWB_3", sizeof(KalDatabaseAutoWhiteBalance3)},
    {"CCM", sizeof(KalDatabaseColorCorrectionMatrix)},
    {"FC", sizeof(KalDatabaseFocusControl)},
    {"AFM", sizeof(KalDatabaseAutoFocusMeasurement)},
    {"AF_3", sizeof(KalDatabaseAutoFocus3)},
    {"CPD_1_1", sizeof(KalDatabaseCompand11)},
    {"DMSC_1_1", sizeof(KalDatabaseDeMosaic11)},
    {"EE", sizeof(KalDatabaseEdgeEnhance)},
    {"GC", sizeof(KalDatabaseGammaCorrection)},
    {"GWDR", sizeof(KalDatabaseGlobalWideDynamicRange)},
    {"WDR_3_1", sizeof(KalDatabaseWideDynamicRange31)},
    {"LSC", sizeof(KalDatabaseLensShadingCorrection)},
};

// The zero test comes first because an empty array may have a null pointer, which must not reach
// the std::string constructor. The explicit length keeps zero bytes inside the data.
inline std::string bytes(const void* at, size_t size) {
    return size == 0 ? std::string() : std::string(static_cast<const char*>(at), size);
}

// Every record's bytes, with the pointers of "CLB" and "DUMP" replaced by the
// contents of the arrays they point to, so two databases compare equal when
// they hold the same data.
inline std::vector<std::string> deepCopy(KalDatabase database) {
    std::vector<std::string> copy;
    for (const auto& entry : kKeys) {
        void* record = nullptr;
        EXPECT_EQ(KalDatabase_query(database, entry.key, &record), KAL_STATUS_OK) << entry.key;
        if (std::strcmp(entry.key, "DUMP") == 0) {
            // A copy by value, so that clearing the pointer below leaves the database's own record
            // untouched.
            auto dump = *static_cast<KalDatabaseDump*>(record);
            copy.push_back(bytes(dump.entries, dump.count * sizeof(KalDatabaseRegister)));
            // Two databases hold their arrays at different addresses, so the pointer would never
            // compare equal. The count stays in the copied bytes.
            dump.entries = nullptr;
            copy.push_back(bytes(&dump, sizeof dump));
        } else if (std::strcmp(entry.key, "CLB") == 0) {
            auto clb = *static_cast<KalDatabaseCalibration*>(record);
            // section1 is the one section with a second level: each element points to its own
            // array of points. Every element therefore gives two strings, first its points and
            // then the element with that pointer cleared.
            for (uint64_t i = 0; i < clb.section1Count; ++i) {
                auto element = clb.section1[i];
                copy.push_back(bytes(element.points, element.pointCount * sizeof *element.points));
                element.points = nullptr;
                copy.push_back(bytes(&element, sizeof element));
            }
            // The remaining sections are copied as flat bytes. An element type that gained a
            // pointer would need the treatment section1 gets above.
            copy.push_back(bytes(clb.section2, clb.section2Count * sizeof *clb.section2));
            copy.push_back(bytes(clb.section3, clb.section3Count * sizeof *clb.section3));
            copy.push_back(bytes(clb.section4, clb.section4Count * sizeof *clb.section4));
            copy.push_back(bytes(clb.blackLevel, clb.blackLevelCount * sizeof *clb.blackLevel));
            copy.push_back(bytes(clb.demosaic, clb.demosaicCount * sizeof *clb.demosaic));
            copy.push_back(bytes(clb.colorMatrix, clb.colorMatrixCount * sizeof *clb.colorMatrix));
            copy.push_back(bytes(clb.section8, clb.section8Count * sizeof *clb.section8));
            // All eight pointers are cleared only after their contents have been copied. The
            // counts remain, so arrays of different length still differ here.
            clb.section1 = nullptr;
            clb.section2 = nullptr;
            clb.section3 = nullptr;
            clb.section4 = nullptr;
            clb.blackLevel = nullptr;
            clb.demosaic = nullptr;
            clb.colorMatrix = nullptr;
            clb.section8 = nullptr;
            copy.push_back(bytes(&clb, sizeof clb));
        } else {
            copy.push_back(bytes(record, entry.size));
        }
    }
    return copy;
}

// Binary mode keeps the bytes exactly as stored. A file that can't be opened gives an empty
// string, the same as an empty file.
inline std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The value of type T at a byte offset of a record.
template <class T>
T at(const void* record, size_t offset) {
    // Copied with memcpy because an offset need not be aligned for T: the 32-bit "DPCC" value at
    // 8210 is two bytes past a multiple of four. T must be trivially copyable.
    T value;
    std::memcpy(&value, static_cast<const char*>(record) + offset, sizeof value);
    return value;
}

// Reading stops at the first zero byte or after width bytes, so text that fills its field without
// a terminator does not run into the next field.
inline std::string textAt(const void* record, size_t offset, size_t width) {
    const char* start = static_cast<const char*>(record) + offset;
    return std::string(start, strnlen(start, width));
}

class DatabaseTest : public ::testing::Test {
  protected:
    // Opening with a null path loads no file, so a test starts from zeroed records. If the open
    // fails, the ASSERT makes GoogleTest skip the test body.
    void SetUp() override {
        dir_ = vela_test::fresh_test_dir("kal-database");
        ASSERT_EQ(KalDatabase_open(nullptr, &database_), KAL_STATUS_OK);
    }
    void TearDown() override {
        // Close takes the address of the handle because it also resets it to null, which the next
        // line checks.
        EXPECT_EQ(KalDatabase_close(&database_), KAL_STATUS_OK);
        EXPECT_EQ(database_, nullptr);
        std::filesystem::remove_all(dir_);
    }

    // The stream is a temporary, destroyed at the end of its statement, so the content is flushed
    // and closed before the path is returned for loading. An existing file of that name is
    // overwritten.
    std::string file(const std::string& name, const std::string& content) {
        const auto path = dir_ / name;
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

    // Uses EXPECT because ASSERT returns without a value and can't be used in a function that
    // returns one.
    void* record(const char* key) {
        void* found = nullptr;
        EXPECT_EQ(KalDatabase_query(database_, key, &found), KAL_STATUS_OK) << key;
        return found;
    }

    std::filesystem::path dir_;
    KalDatabase database_ = nullptr;
};

// VELA_TUNING_DIR is a macro that has to be a string by the time this header is compiled.
inline const std::string kShippedTuning = std::string(VELA_TUNING_DIR) + "/vsim2m-1080p30.json";

}  // namespace db_test
