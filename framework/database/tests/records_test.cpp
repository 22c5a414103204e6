// Records by key: every key known, pointers that stay put across loads, the
// arrays the database owns, and fields a file leaves out read as zero.
#include <set>

#include "database_fixture.h"

namespace {

// Adds nothing to the fixture but the suite's name. Each test gets its own open database with no
// file loaded.
class DatabaseRecords : public db_test::DatabaseTest {};

TEST_F(DatabaseRecords, EveryKeyHasItsOwnZeroRecordAndOthersAreUnknown) {
    std::set<void*> seen;
    for (const auto& entry : db_test::kKeys) {
        void* found = nullptr;
        ASSERT_EQ(KalDatabase_query(database_, entry.key, &found), KAL_STATUS_OK) << entry.key;
        ASSERT_NE(found, nullptr);
        // insert reports false for an address already in the set, so two keys sharing one record
        // would fail here.
        EXPECT_TRUE(seen.insert(found).second) << entry.key;
        // Compares the full record, so array pointers and counts must be zero too, not just the
        // plain fields.
        EXPECT_EQ(db_test::bytes(found, entry.size), std::string(entry.size, '\0')) << entry.key;
    }
    // Near misses of real keys: lower case, a trailing space, and "A2DNR" without its "_3". The
    // lookup must match the whole key exactly.
    for (const char* key : {"", "ipt", "IPT ", "A2DNR", "UNKNOWN"}) {
        // Starts as a non-null marker, so the null check below passes only if the query itself
        // clears the result on failure.
        void* found = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(KalDatabase_query(database_, key, &found), KAL_STATUS_NOT_FOUND) << key;
        EXPECT_EQ(found, nullptr);
    }
    void* found = nullptr;
    EXPECT_EQ(KalDatabase_query(nullptr, "IPT", &found), KAL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(KalDatabase_query(database_, nullptr, &found), KAL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(KalDatabase_query(database_, "IPT", nullptr), KAL_STATUS_INVALID_ARGUMENT);
}

TEST_F(DatabaseRecords, LoadingAgainRewritesRecordsInPlaceAndLeftOutFieldsBecomeZero) {
    void* ipt = record("IPT");
    void* clb = record("CLB");
    // The shipped file comes first so that the frame rate and the calibration pointer are
    // non-zero. Without that, the zero checks after the second load would prove nothing.
    ASSERT_EQ(KalDatabase_load(database_, db_test::kShippedTuning.c_str()), KAL_STATUS_OK);
    EXPECT_EQ(record("IPT"), ipt);
    EXPECT_EQ(db_test::at<float>(ipt, 0), 30.0F);
    EXPECT_NE(db_test::at<void*>(clb, 256), nullptr);

    // Covers two cases: "IPT" is given but lacks frameRate, which must fall from 30 to 0, and
    // "CLB" is missing altogether, so its pointer, count and flag must all be cleared.
    const std::string path = file("small.json", R"({"RPT": {}, "IPT": {"inputMode": 1}})");
    ASSERT_EQ(KalDatabase_load(database_, path.c_str()), KAL_STATUS_OK);
    EXPECT_EQ(record("IPT"), ipt);
    EXPECT_EQ(db_test::at<float>(ipt, 0), 0.0F);
    EXPECT_EQ(db_test::at<uint32_t>(ipt, 128), 1U);
    EXPECT_EQ(db_test::at<void*>(clb, 256), nullptr) << "a record left out is all zero";
    EXPECT_EQ(db_test::at<uint64_t>(clb, 264), 0U);
    EXPECT_EQ(db_test::at<uint8_t>(clb, 466), 0);
}

TEST_F(DatabaseRecords, TheDatabaseOwnsWhatItAllocatedAndNothingElse) {
    const std::string three = file("three.json", R"({"DUMP": {"entries": [
        {"address": "0x1"}, {"address": "0x2"}, {"address": "0x3"}]},
        "CLB": {"section1": [{"points": [{"value": 1}]}, {"points": [{"value": 2}, {"value": 3}]}],
                "section8": [{"value100": 8}]}})");
    ASSERT_EQ(KalDatabase_load(database_, three.c_str()), KAL_STATUS_OK)
        << KalDatabase_message(database_);
    // Both record pointers are fetched once and used through every later load, which relies on
    // records being rewritten in place.
    auto* dump = static_cast<KalDatabaseDump*>(record("DUMP"));
    ASSERT_EQ(dump->count, 3U);
    EXPECT_STREQ(dump->entries[2].address, "0x3");
    auto* clb = static_cast<KalDatabaseCalibration*>(record("CLB"));
    ASSERT_EQ(clb->section1Count, 2U);
    ASSERT_EQ(clb->section1[1].pointCount, 2U);
    EXPECT_EQ(clb->section1[1].points[1].value, 3.0F);
    EXPECT_EQ(clb->section8[0].value100, 8U);

    // A host may point a record at arrays of its own: they are saved like the
    // database's, and the database never frees them.
    KalDatabaseRegister mine[2] = {};
    std::strcpy(mine[0].address, "0xA");
    std::strcpy(mine[1].address, "0xB");
    mine[1].read = 1;
    // The record no longer points to the three entries loaded above, but to an array on the stack.
    // Freeing whatever the record points to would therefore free the wrong memory and lose the
    // database's own array.
    dump->entries = mine;
    dump->count = 2;
    KalDatabaseCalibrationPoint point{};
    point.value = 9.0F;
    // A mixed case: the section1 element still belongs to the database, and only its points are
    // the host's.
    clb->section1[0].points = &point;
    clb->section1[0].pointCount = 1;
    const std::string saved = (dir_ / "saved.json").string();
    ASSERT_EQ(KalDatabase_save(database_, saved.c_str()), KAL_STATUS_OK)
        << KalDatabase_message(database_);
    ASSERT_EQ(KalDatabase_load(database_, saved.c_str()), KAL_STATUS_OK);
    ASSERT_EQ(dump->count, 2U);
    // Same contents at a different address: the load built new arrays from the saved file instead
    // of writing into the host's.
    EXPECT_NE(dump->entries, mine);
    EXPECT_STREQ(dump->entries[1].address, "0xB");
    EXPECT_EQ(dump->entries[1].read, 1);
    EXPECT_EQ(clb->section1[0].points[0].value, 9.0F);
    EXPECT_NE(clb->section1[0].points, &point);

    // Another load frees the arrays of the one before (the sanitizer build
    // would see a leak or a double free).
    const std::string empty = file("empty.json", "{}");
    // An empty object is a valid file. It leaves every record zero, so pointers and counts must go
    // together.
    ASSERT_EQ(KalDatabase_load(database_, empty.c_str()), KAL_STATUS_OK);
    EXPECT_EQ(dump->entries, nullptr);
    EXPECT_EQ(dump->count, 0U);
    EXPECT_EQ(clb->section1, nullptr);
}

}  // namespace
