// A small tuning file written by hand, and the bytes it must put at the
// offsets the device side reads (typed here from the record descriptions, not
// taken from the field tables).
#include "database_fixture.h"

namespace {

using db_test::at;
using db_test::textAt;

// Values are picked to show misplacement: numbers too wide for a smaller field, a negative one,
// and empty objects or lists that push the next element to a later index, so that the distance
// between elements is tested too. Many fields are left out on purpose.
constexpr const char* kSmallFile = R"({
  "IPT": {"frameRate": 29.5, "inputMode": 1, "consumeInjected": 1, "injectMetadata": 1,
          "rawPath4": 1,
          "inputs": [{"formatWord4": 3, "enable": 1, "format": 14, "height": 1080,
                      "width": 1920, "formatWord5": 4},
                     {"enable": 1, "format": 12, "bufferSize": 1234567890123}]},
  "OPT": {"outputs": [{"bitDepth": 2, "enable": 1, "format": 0, "height": 720, "width": 1280,
                       "active": 1}, {}, {"enable": 1, "format": 11}]},
  "RPT": {"level": 2},
  "SS": {"modeIndex": 3, "name": "VSIM2M", "testPattern": 1, "testPatternNumber": 513,
         "modes": [{}, {"index": 1, "frameRate": 60, "secondRaw": 1, "hdr": 1, "width": 1280}]},
  "DVC": {"value0": 9, "value2": 7, "mode": 2},
  "TL": {"t0": 10, "t1": 11, "t2": 12, "t3": 13},
  "MT": {"frameIndex": 77, "groupA": [1.5], "groupB": [0, 0, 0, -2]},
  "ISP": {"hardwareId": 305419896},
  "RGT": {"address": "0x3000", "read": 1, "selector": 2, "value": "0xABCD"},
  "DUMP": {"entries": [{"address": "0x10"}, {"address": "0x20", "read": 1, "value": "7"}]},
  "CLB": {"present": 1, "headers": ["first", "", "", "", "fifth"], "trailer": "end",
          "section1": [{"name": "s1", "value": 5, "points": [{"value": 0.5}, {"value": 2}]}],
          "blackLevel": [{"levels": [1, 2, 3, 4]}],
          "demosaic": [{"word136": 136, "float144": 1.25}],
          "colorMatrix": [{}, {"matrix": [9, 8, 7], "offsets": [0.5, 0.25, 0.125]}],
          "section4": [{"lead": 6, "name": "four"}]},
  "2DNR_3": {"unitMode": 1, "p1": 1, "p2": 0.75, "p3": 9, "readStatus": 1},
  "A2DNR_3": {"selectedProfile": 1,
              "profiles": [{}, {"gains": [1, 2], "p1": [3], "p2": [0.5], "p3": [0, 4]}]},
  "A3DNR_1_2": {"selectedProfile": 19, "profiles": [{"p1": [258], "p3": [511]}]},
  "ABLS": {"profiles": [{"levels": [[1, 2, 3, 4], [5]], "gains": [1.0, 8.0]}]},
  "ADPCC": {"selectedProfile": 2, "profiles": [{"column80": [[1, 2, 3, 4, 5, 6]], "column1060": [9]}]},
  "AE_3": {"mode8": 2, "regionCount": 2, "regionParameter": 0.5,
           "regions": [{}, {"x": 100, "weight": 0.25}], "value4812": 1, "value4816": 2},
  "AWB_3": {"config544": 4, "config545": 5, "config546": 6, "mode": 3},
  "DPCC": {"value8210": 16909060, "readStatus": 1},
  "DMSC_1_1": {"pair28": [-5, 7], "threshold": 200},
  "LSC": {"tables": [[], [[], [], [0, 0, 0, 1234]]], "values2332": [0, 0, 0, 0, 0, 0, 0, 8]}
})";

// Loads the file, then reads raw bytes instead of struct members, so a header change that moves a
// field fails here even if the code still compiles. Offsets are written as start of array, plus
// index times element size, plus offset in the element.
TEST(DatabaseLayout, HandWrittenFilePutsEachValueAtItsOffset) {
    const auto dir = vela_test::fresh_test_dir("kal-database");
    const auto path = (dir / "small.json").string();
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // database opens it.
    std::ofstream(path) << kSmallFile;
    KalDatabase database = nullptr;
    // Open with a path also loads the file, so no separate load call follows. The message is
    // printed on failure to tell which part of the JSON was refused.
    ASSERT_EQ(KalDatabase_open(path.c_str(), &database), KAL_STATUS_OK)
        << KalDatabase_message(database);
    EXPECT_STREQ(KalDatabase_message(database), "");
    const auto query = [&](const char* key) {
        void* record = nullptr;
        EXPECT_EQ(KalDatabase_query(database, key, &record), KAL_STATUS_OK);
        return record;
    };

    // Inputs start at 8 and are 40 bytes each, so the second one starts at 48.
    const void* ipt = query("IPT");
    EXPECT_EQ(at<float>(ipt, 0), 29.5F);
    EXPECT_EQ(at<uint16_t>(ipt, 8 + 0), 3);
    EXPECT_EQ(at<uint8_t>(ipt, 8 + 16), 1);
    EXPECT_EQ(at<uint16_t>(ipt, 8 + 18), 14);
    EXPECT_EQ(at<uint32_t>(ipt, 8 + 20), 1080U);
    EXPECT_EQ(at<uint32_t>(ipt, 8 + 32), 1920U);
    EXPECT_EQ(at<uint16_t>(ipt, 8 + 36), 4);
    EXPECT_EQ(at<uint8_t>(ipt, 48 + 16), 1);
    EXPECT_EQ(at<uint16_t>(ipt, 48 + 18), 12);
    // This number needs more than 32 bits, so a narrower store would lose its upper part.
    EXPECT_EQ(at<uint64_t>(ipt, 48 + 8), 1234567890123ULL);
    EXPECT_EQ(at<uint32_t>(ipt, 128), 1U);
    EXPECT_EQ(at<uint8_t>(ipt, 133), 1);
    EXPECT_EQ(at<uint8_t>(ipt, 134), 1);
    EXPECT_EQ(at<uint8_t>(ipt, 145), 1);

    // Outputs start at offset 0 and are 48 bytes apart.
    const void* opt = query("OPT");
    EXPECT_EQ(at<uint16_t>(opt, 2), 2);
    EXPECT_EQ(at<uint8_t>(opt, 16), 1);
    EXPECT_EQ(at<uint32_t>(opt, 20), 720U);
    EXPECT_EQ(at<uint32_t>(opt, 32), 1280U);
    EXPECT_EQ(at<uint8_t>(opt, 40), 1);
    // The second output is an empty object: it still takes its 48 bytes, reads as disabled, and
    // leaves the third at 96.
    EXPECT_EQ(at<uint8_t>(opt, 48 + 16), 0);
    EXPECT_EQ(at<uint8_t>(opt, 96 + 16), 1);
    EXPECT_EQ(at<uint16_t>(opt, 96 + 18), 11);

    EXPECT_EQ(at<uint32_t>(query("RPT"), 4), 2U);

    const void* ss = query("SS");
    // Stored as given: 3 is kept although the file lists only two modes.
    EXPECT_EQ(at<uint16_t>(ss, 0), 3);
    EXPECT_EQ(at<uint64_t>(ss, 8), 2U) << "the mode count is the number of modes given";
    // Modes start at 16 and take 48 bytes each, so the second is at 64 and its hdr word, 44 bytes
    // in, at 108.
    EXPECT_EQ(at<uint16_t>(ss, 16 + 48 + 0), 1);
    EXPECT_EQ(at<uint32_t>(ss, 16 + 48 + 4), 60U);
    EXPECT_EQ(at<uint8_t>(ss, 16 + 48 + 8), 1);
    EXPECT_EQ(at<uint32_t>(ss, 16 + 48 + 12), 1280U);
    EXPECT_EQ(at<uint32_t>(ss, 16 + 48 + 44), 1U);
    EXPECT_EQ(textAt(ss, 592, 20), "VSIM2M");
    EXPECT_EQ(at<uint8_t>(ss, 10852), 1);
    // 513 is 0x0201, with both bytes set, so storing just one byte would show.
    EXPECT_EQ(at<uint16_t>(ss, 10854), 513);

    const void* dvc = query("DVC");
    EXPECT_EQ(at<uint16_t>(dvc, 0), 9);
    EXPECT_EQ(at<uint16_t>(dvc, 2), 7);
    EXPECT_EQ(at<uint16_t>(dvc, 4), 2);
    const void* tl = query("TL");
    EXPECT_EQ(at<uint16_t>(tl, 0), 10);
    EXPECT_EQ(at<uint16_t>(tl, 6), 13);
    const void* mt = query("MT");
    EXPECT_EQ(at<uint32_t>(mt, 0), 77U);
    EXPECT_EQ(at<float>(mt, 4), 1.5F);
    // The fourth float of groupB: the group starts at 20, and 20 + 3 * 4 = 32.
    EXPECT_EQ(at<float>(mt, 32), -2.0F);
    // 305419896 in the file is 0x12345678. Its four bytes all differ, so a wrong width or byte
    // order can't pass.
    EXPECT_EQ(at<uint32_t>(query("ISP"), 24), 0x12345678U);

    // Address and value stay text, not parsed numbers: 10 bytes for the address, 12 for the value.
    // With the flag and the selector between them the entry ends at 16 + 12 = 28, the spacing used
    // for "DUMP" below.
    const void* rgt = query("RGT");
    EXPECT_EQ(textAt(rgt, 0, 10), "0x3000");
    EXPECT_EQ(at<uint8_t>(rgt, 10), 1);
    EXPECT_EQ(at<uint32_t>(rgt, 12), 2U);
    EXPECT_EQ(textAt(rgt, 16, 12), "0xABCD");

    const void* dump = query("DUMP");
    // The record begins with a pointer to the entries. Reading it as a char pointer lets the
    // offsets below count bytes within the array.
    const auto* entries = at<const char*>(dump, 0);
    // Fatal, since the lines below read through this pointer.
    ASSERT_NE(entries, nullptr);
    EXPECT_EQ(at<uint64_t>(dump, 8), 2U);
    EXPECT_EQ(textAt(entries, 0, 10), "0x10");
    EXPECT_EQ(textAt(entries, 28, 10), "0x20");
    EXPECT_EQ(at<uint8_t>(entries, 28 + 10), 1);
    EXPECT_EQ(textAt(entries, 28 + 16, 12), "7");

    const void* clb = query("CLB");
    EXPECT_EQ(textAt(clb, 0, 50), "first");
    // Headers are 50 bytes wide, so the fifth is at 4 * 50 = 200. The empty strings before it hold
    // their places.
    EXPECT_EQ(textAt(clb, 200, 50), "fifth");
    EXPECT_EQ(textAt(clb, 416, 50), "end");
    EXPECT_EQ(at<uint8_t>(clb, 466), 1);
    // Each section is a pointer followed eight bytes later by its count, here 256 and 264.
    const auto* section1 = at<const char*>(clb, 256);
    EXPECT_EQ(at<uint64_t>(clb, 264), 1U);
    EXPECT_EQ(textAt(section1, 0, 50), "s1");
    EXPECT_EQ(at<uint32_t>(section1, 100), 5U);
    // The same pair one level down: the element holds the pointer to its points at 104 and their
    // number at 112.
    const auto* points = at<const char*>(section1, 104);
    EXPECT_EQ(at<uint64_t>(section1, 112), 2U);
    EXPECT_EQ(at<float>(points, 52), 0.5F);
    // Points are 56 bytes apart, with the value in the last four.
    EXPECT_EQ(at<float>(points, 56 + 52), 2.0F);
    EXPECT_EQ(at<uint64_t>(clb, 328), 1U);
    // The fourth level: the levels start 100 bytes into the element, plus 3 * 4.
    EXPECT_EQ(at<uint32_t>(at<const char*>(clb, 320), 100 + 12), 4U);
    const auto* demosaic = at<const char*>(clb, 352);
    EXPECT_EQ(at<uint32_t>(demosaic, 136), 136U);
    EXPECT_EQ(at<float>(demosaic, 144), 1.25F);
    const auto* matrices = at<const char*>(clb, 368);
    EXPECT_EQ(at<uint64_t>(clb, 376), 2U);
    // Third number of the second matrix: 124 skips the empty first element, 56 is where its matrix
    // starts and 8 skips two floats, giving 188.
    EXPECT_EQ(at<float>(matrices, 124 + 56 + 8), 7.0F) << "colour matrices are 124 bytes apart";
    // The offsets follow the nine floats of the matrix: 56 + 9 * 4 = 92.
    EXPECT_EQ(at<float>(matrices, 124 + 92 + 8), 0.125F);
    const auto* section4 = at<const char*>(clb, 400);
    EXPECT_EQ(at<uint64_t>(clb, 408), 1U);
    EXPECT_EQ(at<uint32_t>(section4, 0), 6U);
    EXPECT_EQ(textAt(section4, 4, 50), "four");
    EXPECT_EQ(at<const void*>(clb, 288), nullptr) << "a section not given has no storage";
    EXPECT_EQ(at<uint64_t>(clb, 296), 0U);

    const void* nr2d = query("2DNR_3");
    EXPECT_EQ(at<uint32_t>(nr2d, 0), 1U);
    EXPECT_EQ(at<uint8_t>(nr2d, 4), 1);
    EXPECT_EQ(at<float>(nr2d, 8), 0.75F);
    EXPECT_EQ(at<uint8_t>(nr2d, 12), 9);
    EXPECT_EQ(at<uint8_t>(nr2d, 13), 1);
    const void* a2 = query("A2DNR_3");
    EXPECT_EQ(at<uint64_t>(a2, 4120), 1U);
    // Profiles start at 12 and take 204 bytes, so the second, the only one filled in, starts at
    // 216. Its second gain is four bytes further.
    EXPECT_EQ(at<float>(a2, 12 + 204 + 4), 2.0F);
    EXPECT_EQ(at<uint8_t>(a2, 12 + 204 + 81), 3);
    EXPECT_EQ(at<float>(a2, 12 + 204 + 104), 0.5F);
    EXPECT_EQ(at<uint8_t>(a2, 12 + 204 + 184 + 1), 4);
    const void* a3 = query("A3DNR_1_2");
    // A selected profile of 19 is stored as given, although the file describes a single profile.
    EXPECT_EQ(at<uint64_t>(a3, 4920), 19U);
    // 258 and 511 don't fit in one byte, which shows that these fields are 16 bits wide.
    EXPECT_EQ(at<uint16_t>(a3, 16 + 0), 258);
    EXPECT_EQ(at<uint16_t>(a3, 16 + 204), 511);
    const void* abls = query("ABLS");
    EXPECT_EQ(at<uint32_t>(abls, 16 + 12), 4U);
    // Each row of levels has room for four 32-bit values, so the second row starts 16 bytes on,
    // even though the file gives it only one.
    EXPECT_EQ(at<uint32_t>(abls, 16 + 16), 5U);
    EXPECT_EQ(at<float>(abls, 16 + 320 + 4), 8.0F);
    const void* adpcc = query("ADPCC");
    EXPECT_EQ(at<uint64_t>(adpcc, 21640), 2U);
    // Profiles start at 16, and the number in the column's name is its offset within a profile.
    // The sixth byte of the first row is at 16 + 80 + 5 = 101.
    EXPECT_EQ(at<uint8_t>(adpcc, 16 + 80 + 5), 6);
    EXPECT_EQ(at<uint8_t>(adpcc, 16 + 1060), 9);
    const void* ae = query("AE_3");
    EXPECT_EQ(at<uint16_t>(ae, 8), 2);
    EXPECT_EQ(at<uint8_t>(ae, 4284), 2);
    EXPECT_EQ(at<float>(ae, 4288), 0.5F);
    // Regions start at 4292 and are 20 bytes each, so the second is at 4312. The file writes x as
    // the integer 100, but it is stored as a float.
    EXPECT_EQ(at<float>(ae, 4292 + 20), 100.0F);
    EXPECT_EQ(at<float>(ae, 4292 + 20 + 16), 0.25F);
    EXPECT_EQ(at<uint32_t>(ae, 4812), 1U);
    EXPECT_EQ(at<uint32_t>(ae, 4816), 2U);
    const void* awb = query("AWB_3");
    EXPECT_EQ(at<uint16_t>(awb, 36), 3);
    EXPECT_EQ(at<uint8_t>(awb, 544), 4);
    EXPECT_EQ(at<uint8_t>(awb, 545), 5);
    EXPECT_EQ(at<uint8_t>(awb, 546), 6);
    const void* dpcc = query("DPCC");
    // 16909060 is 0x01020304. The offset is not a multiple of four, so this works only because at
    // copies the bytes.
    EXPECT_EQ(at<uint32_t>(dpcc, 8210), 0x01020304U);
    EXPECT_EQ(at<uint8_t>(dpcc, 8252), 1);
    const void* dmsc = query("DMSC_1_1");
    // Read as signed, so the minus sign must survive the load.
    EXPECT_EQ(at<int16_t>(dmsc, 28), -5);
    EXPECT_EQ(at<int16_t>(dmsc, 30), 7);
    EXPECT_EQ(at<uint8_t>(dmsc, 7), 200);
    const void* lsc = query("LSC");
    // A table has 17 * 17 = 289 cells of two bytes. Table 1, row 2, column 3 is cell 289 + 34 + 3
    // = 326, so the byte offset is 4 + 652 = 656. The empty lists stand for a whole table and two
    // whole rows.
    EXPECT_EQ(at<uint16_t>(lsc, 4 + (289 + 2 * 17 + 3) * 2), 1234);
    // The eighth 16-bit value: 2332 + 7 * 2 = 2346.
    EXPECT_EQ(at<uint16_t>(lsc, 2332 + 14), 8);

    // This test does not use the DatabaseTest fixture, so it closes the database and removes the
    // directory itself.
    KalDatabase_close(&database);
    std::filesystem::remove_all(dir);
}

}  // namespace
