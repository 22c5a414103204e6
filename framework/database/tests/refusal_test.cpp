// Tuning files that do not fit the records: each is refused whole with one
// message naming the file, the record and the field, and changes nothing.
#include <sys/stat.h>

#include "database_fixture.h"

namespace {

struct RefusedFile {
    const char* content;
    KalStatus status;
    std::string message;  // after "<file>: "
};

std::string repeated(const std::string& item, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += (i == 0 ? "" : ",") + item;
    }
    return out;
}

class DatabaseRefusal : public db_test::DatabaseTest {};

TEST_F(DatabaseRefusal, EachKindOfMismatchIsNamedAndChangesNothing) {
    const std::string tooManyRegions = R"({"AE_3": {"regions": [)" + repeated("{}", 26) + "]}}";
    const std::string tooManyEntries = R"({"DUMP": {"entries": [)" + repeated("{}", 4097) + "]}}";
    const std::string tooLongCurve = R"({"GC": {"curve": [)" + repeated("1", 18) + "]}}";
    const std::string tooDeep =
        R"({"MT": {"groupA": )" + std::string(300, '[') + std::string(300, ']') + "}}";
    const std::string text51 = R"({"CLB": {"trailer": ")" + std::string(51, 'x') + "\"}}";
    // Longer than any array of any record (4096 "DUMP" entries): the loader
    // does not keep such an array, yet names it as it would a kept one.
    const std::string zeros = repeated("0", 5000);
    const std::string longDocument = "[" + zeros + "]";
    const std::string longLevel = R"({"RPT": {"level": [)" + zeros + "]}}";
    const std::string longInputs = R"({"IPT": {"inputs": [)" + repeated("{}", 5000) + "]}}";
    const std::string longRow = R"({"LSC": {"tables": [[)" + repeated("[]", 5000) + "]]}}";
    const std::string longEntry = R"({"IPT": {"inputs": [[)" + zeros + "]]}}";
    const std::string duplicateBehind =
        R"({"DUMP": {"entries": [)" + repeated("{}", 5000) + R"(, {"a": 1, "a": 2}]}})";
    // Input quoted in a message is cut to 64 bytes and "...", never inside a
    // character.
    const std::string name100(100, 'n');
    const std::string cut = std::string(64, 'n') + "...";
    const std::string longRecord = "{\"" + name100 + "\": {}}";
    const std::string longField = R"({"IPT": {"inputs": [{}, {")" + name100 + R"(": 1}]}})";
    const std::string longTwice = R"({"RPT": {")" + name100 + R"(": 1, ")" + name100 + "\": 2}}";
    const std::string accented = std::string(63, 'a') + "\xC3\xA9" + std::string(10, 'b');
    const std::string longAccented = R"({"RPT": {")" + accented + "\": 1}}";
    const std::string unclosed = R"({"RPT": {"level": ")" + name100;
    // A NUL character is part of a name, and quoted as JSON writes it.
    const std::string nulRecord = R"({"RPT\u0000x": {}, "RPT": {}})";
    const std::string brokenName = R"({"RPT": {"lev\nel": 1}})";
    const std::string hugeNumber = R"({"IPT": {"frameRate": 1)" + std::string(400, '0') + "}}";
    const RefusedFile cases[] = {
        {"[]", KAL_STATUS_PARSE, "expects an object of records"},
        {R"({"XYZ": {}})", KAL_STATUS_PARSE, "unknown record \"XYZ\""},
        {R"({"ipt": {}})", KAL_STATUS_PARSE, "unknown record \"ipt\""},
        {R"({"RPT": 3})", KAL_STATUS_PARSE, "record \"RPT\": expects an object"},
        {R"({"RPT": {"levels": 1}})", KAL_STATUS_PARSE,
         "record \"RPT\", field \"levels\": unknown field"},
        {R"({"RPT": {"level": "1"}})", KAL_STATUS_PARSE,
         "record \"RPT\", field \"level\": expects an integer"},
        {R"({"RPT": {"level": 1.5}})", KAL_STATUS_PARSE,
         "record \"RPT\", field \"level\": expects an integer"},
        {R"({"RPT": {"level": -1}})", KAL_STATUS_PARSE,
         "record \"RPT\", field \"level\": value -1 is out of range (0 to 4294967295)"},
        {R"({"2DNR_3": {"p1": 256}})", KAL_STATUS_PARSE,
         "record \"2DNR_3\", field \"p1\": value 256 is out of range (0 to 255)"},
        {R"({"SS": {"modeIndex": 65536}})", KAL_STATUS_PARSE,
         "record \"SS\", field \"modeIndex\": value 65536 is out of range (0 to 65535)"},
        {R"({"DMSC_1_1": {"pair28": [-32769]}})", KAL_STATUS_PARSE,
         "record \"DMSC_1_1\", field \"pair28[0]\": value -32769 is out of range (-32768 to "
         "32767)"},
        {R"({"IPT": {"frameRate": 1e39}})", KAL_STATUS_PARSE,
         "record \"IPT\", field \"frameRate\": value 1e+39 is out of range for a 32-bit float"},
        {R"({"IPT": {"frameRate": "fast"}})", KAL_STATUS_PARSE,
         "record \"IPT\", field \"frameRate\": expects a number"},
        {R"({"IPT": {"inputs": {}}})", KAL_STATUS_PARSE,
         "record \"IPT\", field \"inputs\": expects an array"},
        {R"({"IPT": {"inputs": [{}, {"width": true}]}})", KAL_STATUS_PARSE,
         "record \"IPT\", field \"inputs[1].width\": expects an integer"},
        {R"({"IPT": {"inputs": [{}, {}, {}]}})", KAL_STATUS_PARSE,
         "record \"IPT\", field \"inputs\": array of 3 entries is too long (at most 2)"},
        {tooLongCurve.c_str(), KAL_STATUS_PARSE,
         "record \"GC\", field \"curve\": array of 18 entries is too long (at most 17)"},
        {tooManyRegions.c_str(), KAL_STATUS_PARSE,
         "record \"AE_3\", field \"regions\": array of 26 entries is too long (at most 25)"},
        {R"({"AE_3": {"regions": [{"x": 0}, {"x": null}]}})", KAL_STATUS_PARSE,
         "record \"AE_3\", field \"regions[1].x\": expects a number"},
        {R"({"LSC": {"tables": [[[1, 2], [3]], 5]}})", KAL_STATUS_PARSE,
         "record \"LSC\", field \"tables[1]\": expects an array"},
        {R"({"LSC": {"tables": [[[], [], [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18]]]}})",
         KAL_STATUS_PARSE,
         "record \"LSC\", field \"tables[0][2]\": array of 18 entries is too long (at most 17)"},
        {R"({"SS": {"name": "ABCDEFGHIJKLMNOPQRST"}})", KAL_STATUS_PARSE,
         "record \"SS\", field \"name\": text of 20 bytes is too long (at most 19)"},
        {R"({"RGT": {"value": "0x0123456789"}})", KAL_STATUS_PARSE,
         "record \"RGT\", field \"value\": text of 12 bytes is too long (at most 11)"},
        {text51.c_str(), KAL_STATUS_PARSE,
         "record \"CLB\", field \"trailer\": text of 51 bytes is too long (at most 50)"},
        {R"({"SS": {"name": "a\u0000b"}})", KAL_STATUS_PARSE,
         "record \"SS\", field \"name\": text holds a NUL character"},
        {R"({"SS": {"name": 5}})", KAL_STATUS_PARSE,
         "record \"SS\", field \"name\": expects a text"},
        {R"({"CLB": {"headers": ["a", "b", "c", "d", "e", "f"]}})", KAL_STATUS_PARSE,
         "record \"CLB\", field \"headers\": array of 6 entries is too long (at most 5)"},
        {tooManyEntries.c_str(), KAL_STATUS_PARSE,
         "record \"DUMP\", field \"entries\": array of 4097 entries is too long (at most 4096)"},
        {R"({"DUMP": {"entries": [{}, {"read": 2, "bogus": 1}]}})", KAL_STATUS_PARSE,
         "record \"DUMP\", field \"entries[1].bogus\": unknown field"},
        {R"({"CLB": {"section1": [{"points": [{}, {"value": "x"}]}]}})", KAL_STATUS_PARSE,
         "record \"CLB\", field \"section1[0].points[1].value\": expects a number"},
        {R"({"RPT": )", KAL_STATUS_PARSE,
         "parse error at line 1, column 9: syntax error while parsing value - unexpected end of "
         "input; expected '[', '{', or a literal"},
        {tooDeep.c_str(), KAL_STATUS_PARSE, "nested deeper than 256 levels"},
        {R"({"AWB_3": {"regionCount": 26}})", KAL_STATUS_PARSE,
         "record \"AWB_3\", field \"regionCount\": value 26 is out of range (0 to 25)"},
        {R"({"ABLS": {"selectedProfile": 20}})", KAL_STATUS_PARSE,
         "record \"ABLS\", field \"selectedProfile\": value 20 is out of range (0 to 19)"},
        {R"({"OPT": {"outputs": [{}, {"bitDepth": 3}]}})", KAL_STATUS_PARSE,
         "record \"OPT\", field \"outputs[1].bitDepth\": value 3 is out of range (0 to 2)"},
        {R"({"RGT": {"address": "0x12G"}})", KAL_STATUS_PARSE,
         "record \"RGT\", field \"address\": expects a hexadecimal number (0x optional) or "
         "nothing"},
        {R"({"DUMP": {"entries": [{"value": "0x"}]}})", KAL_STATUS_PARSE,
         "record \"DUMP\", field \"entries[0].value\": expects a hexadecimal number (0x optional) "
         "or nothing"},
        {R"({"RPT": {"level": 1, "level": 2}})", KAL_STATUS_PARSE,
         "member \"level\" given twice in one object"},
        {longDocument.c_str(), KAL_STATUS_PARSE, "expects an object of records"},
        {longLevel.c_str(), KAL_STATUS_PARSE,
         "record \"RPT\", field \"level\": expects an integer"},
        {longInputs.c_str(), KAL_STATUS_PARSE,
         "record \"IPT\", field \"inputs\": array of 5000 entries is too long (at most 2)"},
        {longRow.c_str(), KAL_STATUS_PARSE,
         "record \"LSC\", field \"tables[0]\": array of 5000 entries is too long (at most 17)"},
        {longEntry.c_str(), KAL_STATUS_PARSE,
         "record \"IPT\", field \"inputs[0]\": expects an object"},
        {duplicateBehind.c_str(), KAL_STATUS_PARSE, "member \"a\" given twice in one object"},
        {longRecord.c_str(), KAL_STATUS_PARSE, "unknown record \"" + cut + "\""},
        {longField.c_str(), KAL_STATUS_PARSE,
         "record \"IPT\", field \"inputs[1]." + cut + "\": unknown field"},
        {longTwice.c_str(), KAL_STATUS_PARSE, "member \"" + cut + "\" given twice in one object"},
        {longAccented.c_str(), KAL_STATUS_PARSE,
         "record \"RPT\", field \"" + std::string(63, 'a') + "...\": unknown field"},
        {unclosed.c_str(), KAL_STATUS_PARSE,
         "parse error at line 1, column 120: syntax error while parsing value - invalid string: "
         "missing closing quote; last read: '\"" +
             std::string(63, 'n') + "...'"},
        {nulRecord.c_str(), KAL_STATUS_PARSE, "unknown record \"RPT\\u0000x\""},
        {brokenName.c_str(), KAL_STATUS_PARSE,
         "record \"RPT\", field \"lev\\u000ael\": unknown field"},
        {hugeNumber.c_str(), KAL_STATUS_PARSE,
         "number overflow parsing '1" + std::string(63, '0') + "...'"},
    };

    const std::string good = db_test::kShippedTuning;
    ASSERT_EQ(KalDatabase_load(database_, good.c_str()), KAL_STATUS_OK)
        << KalDatabase_message(database_);
    const auto before = db_test::deepCopy(database_);
    void* dump = record("DUMP");
    const auto* entries = static_cast<KalDatabaseDump*>(dump)->entries;

    int n = 0;
    for (const auto& c : cases) {
        const std::string path = file("refused" + std::to_string(n++) + ".json", c.content);
        EXPECT_EQ(KalDatabase_load(database_, path.c_str()), c.status) << c.content;
        EXPECT_EQ(KalDatabase_message(database_), path + ": " + c.message) << c.content;
        EXPECT_EQ(db_test::deepCopy(database_), before) << c.content;
        EXPECT_EQ(static_cast<KalDatabaseDump*>(dump)->entries, entries) << c.content;
    }
}

TEST_F(DatabaseRefusal, FilesThatCannotBeReadAreNamed) {
    const std::string missing = (dir_ / "missing.json").string();
    EXPECT_EQ(KalDatabase_load(database_, missing.c_str()), KAL_STATUS_IO);
    EXPECT_EQ(KalDatabase_message(database_), missing + ": cannot read: No such file or directory");
    EXPECT_EQ(KalDatabase_load(database_, dir_.c_str()), KAL_STATUS_IO);
    EXPECT_EQ(KalDatabase_message(database_), dir_.string() + ": cannot read: not a regular file");
    const std::string fifo = (dir_ / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(KalDatabase_load(database_, fifo.c_str()), KAL_STATUS_IO) << "and does not block";

    // A failed open still hands out the (empty) database, with the reason.
    KalDatabase other = nullptr;
    EXPECT_EQ(KalDatabase_open(missing.c_str(), &other), KAL_STATUS_IO);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(KalDatabase_message(other), missing + ": cannot read: No such file or directory");
    EXPECT_EQ(KalDatabase_close(&other), KAL_STATUS_OK);
}

TEST_F(DatabaseRefusal, TextsThatFillAFieldMayDoSoOnlyWhereTheyNeedNoTerminator) {
    const std::string full = std::string(50, 'y');
    const std::string path =
        file("full.json",
             R"({"CLB": {"trailer": ")" + full + R"(", "section1": [{"name": ")" + full + "\"}]}}");
    ASSERT_EQ(KalDatabase_load(database_, path.c_str()), KAL_STATUS_OK)
        << KalDatabase_message(database_);
    const void* clb = record("CLB");
    EXPECT_EQ(db_test::textAt(clb, 416, 50), full);
    EXPECT_EQ(db_test::at<uint8_t>(clb, 466), 0) << "the byte behind the text is untouched";
}

}  // namespace
