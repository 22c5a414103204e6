// csiexport run as a user runs it, on captures built record by record, its
// archives read back with the test's own zip and .npy reader, its CSV
// compared with rows written by hand and its pictures decoded with libpng.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "mat_export.h"
#include "npz_reader.h"
#include "process.h"
#include "records.h"
#include "test_dir.h"

namespace fs = std::filesystem;
using csiexport_test::f3;
using csiexport_test::kStationA;
using csiexport_test::kStationB;
using csiexport_test::kStationC;
using csiexport_test::read_npz;
using csiexport_test::record;
using csiexport_test::RecordPlan;
using testing::HasSubstr;
using vela_test::ProcessResult;
using vela_test::run_program;
using vela_test::slurp;

namespace {

using c64 = std::complex<float>;

class Export : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = vela_test::fresh_test_dir("csiexport");
        input_ = dir_ / "capture.bin";
        out_ = dir_ / "out";
    }
    void TearDown() override { fs::remove_all(dir_); }

    void write_input(const std::vector<std::vector<uint8_t>>& parts) {
        std::ofstream f(input_, std::ios::binary);
        for (const auto& p : parts) {
            f.write(reinterpret_cast<const char*>(p.data()),
                    static_cast<std::streamsize>(p.size()));
        }
    }
    ProcessResult run(std::vector<std::string> extra = {}) {
        std::vector<std::string> argv = {CSIEXPORT, input_.string(), "-o", out_.string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return run_program(argv);
    }
    std::string out(const std::string& name) const { return (out_ / name).string(); }
    // Every name in the output directory, temporary files included.
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        if (fs::exists(out_)) {
            for (const auto& e : fs::directory_iterator(out_)) {
                names.push_back(e.path().filename().string());
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
    fs::path input_;
    fs::path out_;
};

std::vector<uint8_t> bytes(const RecordPlan& s) {
    return record(s).bytes();
}

// Each element encoding, with words put together from its documented bit
// fields so that the value is known exactly; format 0 reads as format 1.
TEST_F(Export, EveryElementFormatDecodesToItsExactValue) {
    struct Case {
        uint8_t format;
        std::vector<uint32_t> words;
        std::vector<c64> expected;
    };
    const std::vector<Case> cases = {
        // real -5, imag 3, exp -1 | real 200, imag -7, exp 3
        {1,
         {(1u << 22) | (5u << 14) | (3u << 5) | 31u, (200u << 14) | (1u << 13) | (7u << 5) | 3u},
         {{-2.5f, 1.5f}, {1600.f, -56.f}}},
        // real 1500, imag -1000, exp -32 | real -1, imag 2047, exp 31
        {2,
         {(1500u << 18) | (1u << 17) | (1000u << 6) | 32u,
          (1u << 29) | (1u << 18) | (2047u << 6) | 31u},
         {{std::ldexp(1500.f, -32), std::ldexp(-1000.f, -32)},
          {std::ldexp(-1.f, 31), std::ldexp(2047.f, 31)}}},
        // real -4096, imag 4095 | real 1, imag -1 with the unused top bits set
        {3,
         {(0x1000u << 13) | 0x0FFFu, 0xFC000000u | (1u << 13) | 0x1FFFu},
         {{-4096.f, 4095.f}, {1.f, -1.f}}},
        // real 8191, imag -8192 | real -3, imag 0
        {4, {(0x1FFFu << 14) | 0x2000u, 0x3FFDu << 14}, {{8191.f, -8192.f}, {-3.f, 0.f}}},
        // real 511, imag -256, exp -16 | real -300, imag 5, exp 2
        {5,
         {(511u << 15) | (1u << 14) | (256u << 5) | 16u,
          (1u << 24) | (300u << 15) | (5u << 5) | 2u},
         {{511.f / 65536, -256.f / 65536}, {-1200.f, 20.f}}},
        // format 0 is taken as format 1
        {0, {(1u << 22) | (5u << 14) | (3u << 5) | 31u, 0}, {{-2.5f, 1.5f}, {0.f, 0.f}}},
    };
    std::vector<std::vector<uint8_t>> parts;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        RecordPlan s;
        s.format = cases[i].format;
        s.words = cases[i].words;
        s.id = static_cast<uint32_t>(i + 1);
        s.tsf = 1000 * (i + 1);
        parts.push_back(bytes(s));
    }
    write_input(parts);

    const ProcessResult r = run({"--npz"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto npz = read_npz(out("00-11-22-33-44-55.npz"));
    const auto& csi = npz["csi"];
    EXPECT_EQ(csi.descr, "<c8");
    EXPECT_FALSE(csi.fortran_order);
    EXPECT_EQ(csi.shape, (std::vector<uint64_t>{cases.size(), 1, 1, 2}));
    const auto values = csi.as<c64>();
    ASSERT_EQ(values.size(), 2 * cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(values[2 * i], cases[i].expected[0]) << "format " << int{cases[i].format};
        EXPECT_EQ(values[2 * i + 1], cases[i].expected[1]) << "format " << int{cases[i].format};
    }
    EXPECT_EQ(npz["format_type"].as<uint8_t>(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 1}));
    EXPECT_EQ(npz["format_type"].descr, "|u1");
    EXPECT_EQ(npz["global_id"].as<uint32_t>(), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(npz["rx_time"].as<uint64_t>(),
              (std::vector<uint64_t>{1000, 2000, 3000, 4000, 5000, 6000}));
    EXPECT_EQ(npz["subcarrier"].as<int16_t>(), (std::vector<int16_t>{-1, 1}));
    EXPECT_EQ(npz["peer_mac"].descr, "<U17");
    EXPECT_TRUE(npz["peer_mac"].shape.empty());
    std::string mac;
    for (uint32_t c : npz["peer_mac"].as<uint32_t>()) {
        mac += static_cast<char>(c);
    }
    EXPECT_EQ(mac, "00:11:22:33:44:55");
    // Only what was asked for is written, and the index of the set.
    EXPECT_EQ(listing(), (std::vector<std::string>{"00-11-22-33-44-55.npz", "index.json"}));
}

// Every header field is in the archive: those that map the receive axis to
// antennas (rx_idx_mask) and the subcarriers to frequency (sideband) too.
TEST_F(Export, EveryHeaderFieldIsInTheArchive) {
    std::vector<std::vector<uint8_t>> parts;
    for (uint8_t i = 1; i <= 2; ++i) {
        RecordPlan s;
        s.words = {f3(1, 2), f3(3, 4)};
        s.id = i;
        auto b = record(s);
        b.put8(4, static_cast<uint8_t>(2 + i));                // header_version
        b.put16(44, static_cast<uint16_t>(0xA000 + i));        // chip_flag
        b.put8(47, static_cast<uint8_t>(i));                   // sideband
        b.put8(57, static_cast<uint8_t>(i == 1 ? 0x5 : 0xA));  // rx_idx_mask
        for (std::size_t k = 0; k < 6; ++k) {                  // bsscfg_mac
            b.put8(34 + k, static_cast<uint8_t>(0x10 * i + k));
        }
        parts.push_back(b.bytes());
    }
    write_input(parts);
    const ProcessResult r = run({"--npz"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto npz = read_npz(out("00-11-22-33-44-55.npz"));
    EXPECT_EQ(npz["header_version"].as<uint8_t>(), (std::vector<uint8_t>{3, 4}));
    EXPECT_EQ(npz["chip_flag"].descr, "<u2");
    EXPECT_EQ(npz["chip_flag"].as<uint16_t>(), (std::vector<uint16_t>{0xA001, 0xA002}));
    EXPECT_EQ(npz["sideband"].as<uint8_t>(), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(npz["rx_idx_mask"].as<uint8_t>(), (std::vector<uint8_t>{0x5, 0xA}));
    EXPECT_EQ(npz["bsscfg_mac"].shape, (std::vector<uint64_t>{2, 6}));
    EXPECT_EQ(npz["bsscfg_mac"].as<uint8_t>(),
              (std::vector<uint8_t>{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x20, 0x21, 0x22, 0x23,
                                    0x24, 0x25}));
}

// The subcarrier axis runs from the most negative number up, whichever order
// the record's data use; streams and receive chains land on their own axes.
TEST_F(Export, SubcarriersAscendAndStreamsKeepTheirAxes) {
    RecordPlan centre_first;  // features bit 0 clear: data numbered +1, +2, -2, -1
    centre_first.features = 0;
    centre_first.sc = 4;
    centre_first.words = {f3(1, 0), f3(2, 0), f3(3, 0), f3(4, 0)};
    RecordPlan lowest_first = centre_first;  // features bit 0 set: -2, -1, +1, +2
    lowest_first.features = 1;
    lowest_first.id = 2;
    RecordPlan streams;  // 2 streams, 3 receive chains: word (rx * 2 + sts) * 2 + k
    streams.mac = kStationB;
    streams.sts = 2;
    streams.rx = 3;
    for (int rx = 0; rx < 3; ++rx) {
        for (int sts = 0; sts < 2; ++sts) {
            for (int k = 0; k < 2; ++k) {
                streams.words.push_back(f3(100 * rx + 10 * sts + k, -1));
            }
        }
    }
    write_input({bytes(centre_first), bytes(lowest_first), bytes(streams)});

    const ProcessResult r = run({"--npz"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto a = read_npz(out("00-11-22-33-44-55.npz"));
    EXPECT_EQ(a["subcarrier"].as<int16_t>(), (std::vector<int16_t>{-2, -1, 1, 2}));
    EXPECT_EQ(a["csi"].shape, (std::vector<uint64_t>{2, 1, 1, 4}));
    EXPECT_EQ(a["csi"].as<c64>(), (std::vector<c64>{{3, 0},
                                                    {4, 0},
                                                    {1, 0},
                                                    {2, 0},  //
                                                    {1, 0},
                                                    {2, 0},
                                                    {3, 0},
                                                    {4, 0}}));
    EXPECT_EQ(a["features"].as<uint16_t>(), (std::vector<uint16_t>{0, 1}));

    const auto b = read_npz(out("00-11-22-33-44-66.npz"));
    EXPECT_EQ(b["csi"].shape, (std::vector<uint64_t>{1, 2, 3, 2}));
    const auto v = b["csi"].as<c64>();
    for (int sts = 0; sts < 2; ++sts) {
        for (int rx = 0; rx < 3; ++rx) {
            for (int k = 0; k < 2; ++k) {
                EXPECT_EQ(v[(sts * 3 + rx) * 2 + k], c64(100.f * rx + 10.f * sts + k, -1.f))
                    << "sts " << sts << " rx " << rx << " k " << k;
            }
        }
    }
}

// A station whose records change shape gets one array per shape, each with
// its own header fields; nothing is padded or reshaped.
TEST_F(Export, AShapeChangeSplitsTheStationsArrays) {
    RecordPlan narrow;
    narrow.words = {f3(1, 1), f3(2, 2)};
    RecordPlan wide;
    wide.sc = 4;
    wide.words = {f3(5, 0), f3(6, 0), f3(7, 0), f3(8, 0)};
    std::vector<std::vector<uint8_t>> parts;
    for (uint32_t id = 1; id <= 4; ++id) {
        RecordPlan s = id == 3 ? wide : narrow;
        s.id = id;
        s.tsf = 1000ull * id;
        parts.push_back(bytes(s));
    }
    write_input(parts);

    const ProcessResult r = run();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("00:11:22:33:44:55: 4 written, 0 skipped (0 error, 0 checksum, 0 "
                                 "short), 1 split (shapes: 2)\n"));
    const auto npz = read_npz(out("00-11-22-33-44-55.npz"));
    EXPECT_EQ(npz["csi"].shape, (std::vector<uint64_t>{3, 1, 1, 2}));
    EXPECT_EQ(npz["global_id"].as<uint32_t>(), (std::vector<uint32_t>{1, 2, 4}));
    EXPECT_EQ(npz["csi_1"].shape, (std::vector<uint64_t>{1, 1, 1, 4}));
    EXPECT_EQ(npz["csi_1"].as<c64>(), (std::vector<c64>{{5, 0}, {6, 0}, {7, 0}, {8, 0}}));
    EXPECT_EQ(npz["global_id_1"].as<uint32_t>(), (std::vector<uint32_t>{3}));
    EXPECT_EQ(npz["subcarrier_1"].as<int16_t>(), (std::vector<int16_t>{-2, -1, 1, 2}));
    // The shapes in one member: (records, sts, rx, subcarriers) per group.
    EXPECT_EQ(npz["groups"].shape, (std::vector<uint64_t>{2, 4}));
    EXPECT_EQ(npz["groups"].as<uint32_t>(), (std::vector<uint32_t>{3, 1, 1, 2, 1, 1, 1, 4}));
    EXPECT_EQ(listing(),
              (std::vector<std::string>{
                  "00-11-22-33-44-55.csv", "00-11-22-33-44-55.npz", "00-11-22-33-44-55_1.csv",
                  "00-11-22-33-44-55_1_amplitude.png", "00-11-22-33-44-55_1_phase.png",
                  "00-11-22-33-44-55_amplitude.png", "00-11-22-33-44-55_phase.png", "index.json"}));
}

// A new set replaces the earlier one whole: the earlier set's files that it
// does not replace (named in the earlier index) are removed; files the
// index does not name are never touched. The index lists every output with
// its station, record shape and record count.
TEST_F(Export, ANewSetLeavesNoFileOfTheEarlierOne) {
    RecordPlan narrow;
    narrow.words = {f3(1, 0), f3(2, 0)};
    RecordPlan wide;
    wide.sc = 4;
    wide.words = {f3(5, 0), f3(6, 0), f3(7, 0), f3(8, 0)};
    wide.id = 2;
    RecordPlan other = narrow;
    other.mac = kStationB;
    write_input({bytes(narrow), bytes(wide), bytes(other)});
    ASSERT_EQ(run().status, 0);
    const std::string index = slurp(out("index.json"));
    EXPECT_THAT(index, HasSubstr("\"inputs\": [\"" + input_.string() + "\"]"));
    EXPECT_THAT(index, HasSubstr("{\"file\": \"00-11-22-33-44-55_1.csv\", \"kind\": \"csv\", "
                                 "\"mac\": \"00:11:22:33:44:55\", \"group\": 1, \"records\": 1}"));
    EXPECT_THAT(index,
                HasSubstr("{\"file\": \"00-11-22-33-44-55.npz\", \"kind\": \"npz\", "
                          "\"mac\": \"00:11:22:33:44:55\", \"group\": null, \"records\": 2}"));
    EXPECT_THAT(index, HasSubstr("{\"group\": 1, \"records\": 1, \"sts\": 1, \"rx\": 1, "
                                 "\"subcarriers\": 4}"));
    // Files of the user's, one even named like an output.
    std::ofstream(out("notes.txt")) << "mine";
    std::ofstream(out("00-11-22-33-44-77.csv")) << "mine";

    write_input({bytes(narrow)});
    const ProcessResult r = run();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("removed: " + out("00-11-22-33-44-55_1.csv") + "\n"));
    EXPECT_EQ(listing(), (std::vector<std::string>{
                             "00-11-22-33-44-55.csv", "00-11-22-33-44-55.npz",
                             "00-11-22-33-44-55_amplitude.png", "00-11-22-33-44-55_phase.png",
                             "00-11-22-33-44-77.csv", "index.json", "notes.txt"}));
    EXPECT_EQ(slurp(out("00-11-22-33-44-77.csv")), "mine");
}

// A MAT file holds the archive's arrays: SciPy's reader (not ours) finds
// every array of the archive under its name, with the same element type,
// values and shape (a vector of N as N x 1), for two record shapes (their
// elements all different, so that an axis out of place shows), the phase,
// and a station whose records have no elements (empty arrays). The index
// lists the MAT files, and a later set without them removes them. A build
// without MAT file support refuses --mat.
TEST_F(Export, MatFilesHoldTheArchivesArraysForAnotherReader) {
    std::vector<std::vector<uint8_t>> parts;
    for (uint32_t r = 0; r < 3; ++r) {
        RecordPlan wide;
        wide.sts = 2;
        wide.rx = 2;
        wide.sc = 4;
        wide.features = 0;  // data numbered +1, +2, -2, -1: reordered
        for (int k = 0; k < 16; ++k) {
            wide.words.push_back(f3(100 * static_cast<int>(r) + k, -3 * k - 1));
        }
        wide.id = 10 + r;
        wide.tsf = 5000000000ull + 1000 * r;  // past 32 bits
        auto b = record(wide);
        b.put8(4, static_cast<uint8_t>(1 + r));  // header_version
        parts.push_back(b.bytes());
    }
    for (uint32_t r = 0; r < 2; ++r) {
        RecordPlan narrow;
        narrow.words = {f3(-7, 8), f3(9, -10 - static_cast<int>(r))};
        narrow.id = 20 + r;
        parts.push_back(bytes(narrow));
    }
    RecordPlan empty;
    empty.mac = kStationB;
    empty.sc = 0;
    empty.words = {};
    parts.push_back(bytes(empty));
    write_input(parts);

    if (!csiexport::kMatFiles) {
        const ProcessResult r = run({"--mat"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "csiexport: --mat: this build has no MAT file support\n");
        EXPECT_FALSE(fs::exists(out_));
        return;
    }
    const ProcessResult r = run({"--npz", "--mat", "--sanitize"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string base : {"00-11-22-33-44-55", "00-11-22-33-44-66"}) {
        SCOPED_TRACE(base);
        const ProcessResult compared =
            run_program({DEBIAN_PYTHON, COMPARE_MAT, out(base + ".npz"), out(base + ".mat")});
        EXPECT_EQ(compared.status, 0) << compared.out << compared.err;
        EXPECT_THAT(compared.out, HasSubstr(" arrays compared, 0 differences\n"));
        EXPECT_THAT(r.out, HasSubstr("  " + out(base + ".mat") + "\n"));
    }
    EXPECT_THAT(slurp(out("index.json")), HasSubstr("\"kinds\": [\"npz\", \"mat\"],\n"));
    EXPECT_THAT(slurp(out("index.json")),
                HasSubstr("{\"file\": \"00-11-22-33-44-55.mat\", \"kind\": \"mat\", "
                          "\"mac\": \"00:11:22:33:44:55\", \"group\": null, \"records\": 5}"));

    const ProcessResult again = run({"--npz"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_THAT(again.out, HasSubstr("removed: " + out("00-11-22-33-44-55.mat") + "\n"));
    EXPECT_EQ(listing(), (std::vector<std::string>{"00-11-22-33-44-55.npz", "00-11-22-33-44-66.npz",
                                                   "index.json"}));
}

// Damage in the middle of a capture: a record whose checksum does not match,
// garbage the parser steps over, a record with an error code and one whose
// data are shorter than its shape. Everything usable is kept and flagged, or
// with --good-only left out; all of it is counted.
TEST_F(Export, DamagedRecordsAreCountedAndKeptOrLeftOut) {
    auto make = [](uint32_t id) {
        RecordPlan s;
        s.words = {f3(static_cast<int>(id), 0), f3(0, static_cast<int>(id))};
        s.id = id;
        s.tsf = 1000ull * id;
        return s;
    };
    RecordPlan bad_sum = make(2);
    auto damaged = record(bad_sum);
    damaged.put8(80, damaged.data()[80] ^ 0x01);  // one data bit flipped after the sum
    RecordPlan with_error = make(4);
    RecordPlan too_short = make(5);
    too_short.sc = 4;  // four elements announced, two words present
    auto error_record = record(with_error);
    error_record.error(36);
    const std::string garbage = "junk!";
    write_input({bytes(make(1)), damaged.bytes(),
                 std::vector<uint8_t>(garbage.begin(), garbage.end()), bytes(make(3)),
                 error_record.bytes(), bytes(too_short), bytes(make(6))});
    const auto size = fs::file_size(input_);

    struct Case {
        std::vector<std::string> args;
        std::string station;
        std::vector<uint32_t> ids;
        std::vector<uint8_t> checksums;
        std::vector<uint16_t> errors;
    };
    const std::vector<Case> cases = {
        {{"--npz"},
         "00:11:22:33:44:55: 5 written, 1 skipped (0 error, 0 checksum, 1 short), 0 split (shapes: "
         "1), 1 kept with a checksum mismatch\n",
         {1, 2, 3, 4, 6},
         {1, 2, 1, 1, 1},
         {0, 0, 0, 36, 0}},
        {{"--npz", "--good-only"},
         "00:11:22:33:44:55: 3 written, 3 skipped (1 error, 1 checksum, 1 short), 0 split (shapes: "
         "1)\n",
         {1, 3, 6},
         {1, 1, 1},
         {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const ProcessResult r = run(c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "stream: " + std::to_string(size) +
                             " bytes, 6 records (0 not selected), 5 bytes skipped, 0 bytes at the "
                             "end not a whole record\n" +
                             c.station + "  " + out("00-11-22-33-44-55.npz") +
                             "\nindex: " + out("index.json") + "\n");
        EXPECT_EQ(r.err, "");
        const auto npz = read_npz(out("00-11-22-33-44-55.npz"));
        EXPECT_EQ(npz["global_id"].as<uint32_t>(), c.ids);
        EXPECT_EQ(npz["checksum"].as<uint8_t>(), c.checksums);
        EXPECT_EQ(npz["error"].as<uint16_t>(), c.errors);
        EXPECT_EQ(npz["csi"].shape[0], c.ids.size());
        // A record left out costs no slot: each kept record keeps its own values.
        std::vector<c64> csi;
        for (uint32_t id : c.ids) {
            csi.push_back({static_cast<float>(id), id == 2 ? 1.f : 0.f});  // 2: the flipped bit
            csi.push_back({0.f, static_cast<float>(id)});
        }
        EXPECT_EQ(npz["csi"].as<c64>(), csi);
    }
}

// The CSV: a header naming every column and one row per record, for the
// chosen stream pair; checked against rows written by hand.
TEST_F(Export, CsvHasAHeaderAndOneRowPerRecordOfTheChosenPair) {
    RecordPlan s;  // one stream, two receive chains: rx 0 then rx 1
    s.rx = 2;
    s.words = {f3(3, 4), f3(0, -2), f3(6, 8), f3(-5, 0)};
    s.id = 7;
    s.tsf = 123456789012;
    auto r1 = record(s);
    r1.put8(58, static_cast<uint8_t>(-40)).put8(59, static_cast<uint8_t>(-92));
    r1.put8(60, static_cast<uint8_t>(-41)).put8(61, static_cast<uint8_t>(-42));
    r1.put32(52, 0x05000307).put16(48, 0x0C).put8(56, 0x04).put16(50, 36).put8(46, 2);
    RecordPlan t = s;  // no rate, no checksum
    t.id = 8;
    t.tsf = 123456799012;
    t.checksum = false;
    t.words = {f3(0, 0), f3(0, 0), f3(0, 1), f3(1, 0)};
    write_input({r1.bytes(), bytes(t)});

    const std::string header =
        "peer_mac,global_id,rx_time,rssi,noise,rssi_ant0,rssi_ant1,rssi_ant2,rssi_ant3,rate,"
        "rate_text,bandwidth,bandwidth_name,rx_bw,channel,band,format_type,error,checksum";
    ProcessResult r = run({"--csv", "--pair", "1,2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(out("00-11-22-33-44-55.csv")),
              header + ",amp_-1,amp_1\n" +
                  "00:11:22:33:44:55,7,123456789012,-40,-92,-41,-42,0,0,83886855,"
                  "HE-MCS-7(LDPC)(STBC),12,40MHz,4,36,2,3,0,1,10,5\n"
                  "00:11:22:33:44:55,8,123456799012,0,0,0,0,0,0,0,,0,UNKNOWN,0,0,0,3,0,0,1,1\n");

    // With the phase: atan2 of each element of the pair, in radians.
    r = run({"--csv", "--pair", "1,2", "--phase"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream csv(out("00-11-22-33-44-55.csv"));
    std::string line;
    std::getline(csv, line);
    EXPECT_EQ(line, header + ",amp_-1,amp_1,phase_-1,phase_1");
    const std::vector<std::vector<double>> phases = {{std::atan2(8.0, 6.0), M_PI}, {M_PI / 2, 0.0}};
    for (const auto& expected : phases) {
        std::getline(csv, line);
        const auto comma = line.rfind(',', line.rfind(',') - 1);
        const double p1 = std::stod(line.substr(comma + 1));
        const double p2 = std::stod(line.substr(line.rfind(',') + 1));
        EXPECT_NEAR(p1, expected[0], 1e-6) << line;
        EXPECT_NEAR(p2, expected[1], 1e-6) << line;
    }

    // A pair the records do not have: no CSV, and a note saying why.
    r = run({"--csv", "--pair", "2,1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("  note: shape 1x2x2 has no stream pair 2,1: no CSV or pictures "
                                 "of 2 records\n"));
}

// Stations, global ids and time stamps select records; what matches nothing
// writes nothing and says so.
TEST_F(Export, SelectionByStationIdAndTime) {
    std::vector<std::vector<uint8_t>> parts;
    const std::vector<std::vector<uint8_t>> macs = {kStationA, kStationB, kStationC};
    for (uint32_t id = 1; id <= 9; ++id) {
        RecordPlan s;
        s.words = {f3(1, 1), f3(2, 2)};
        s.mac = macs[(id - 1) % 3];
        s.id = id;
        s.tsf = 1000ull * id;
        parts.push_back(bytes(s));
    }
    write_input(parts);

    struct Case {
        std::vector<std::string> args;
        std::vector<uint32_t> ids_a;  // station A's ids, empty: no file
        std::vector<uint32_t> ids_b;
        std::vector<uint32_t> ids_c;
        uint64_t not_selected;
    };
    const std::vector<Case> cases = {
        {{}, {1, 4, 7}, {2, 5, 8}, {3, 6, 9}, 0},
        {{"--mac", "00:11:22:33:44:66"}, {}, {2, 5, 8}, {}, 6},
        {{"-m", "00-11-22-33-44-55,00:11:22:33:44:77"}, {1, 4, 7}, {}, {3, 6, 9}, 3},
        {{"--mac", "00:11:22:33:44:55", "--mac", "00:11:22:33:44:66"}, {1, 4, 7}, {2, 5, 8}, {}, 3},
        {{"--id", "4-6"}, {4}, {5}, {6}, 6},
        {{"--id", "8-"}, {}, {8}, {9}, 7},
        {{"--time", "-2000"}, {1}, {2}, {}, 7},
        {{"--time", "3000-7000", "--id", "-5"}, {4}, {5}, {3}, 6},
        // Numbers are decimal, with leading zeros too.
        {{"--id", "07-08"}, {7}, {8}, {}, 7},
        {{"--time", "03000-05000"}, {4}, {5}, {3}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        fs::remove_all(out_);
        std::vector<std::string> args = {"--npz"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_THAT(r.out,
                    HasSubstr("9 records (" + std::to_string(c.not_selected) + " not selected)"));
        const std::vector<std::pair<std::string, std::vector<uint32_t>>> files = {
            {"00-11-22-33-44-55.npz", c.ids_a},
            {"00-11-22-33-44-66.npz", c.ids_b},
            {"00-11-22-33-44-77.npz", c.ids_c}};
        for (const auto& [name, ids] : files) {
            EXPECT_EQ(fs::exists(out(name)), !ids.empty()) << name;
            if (!ids.empty()) {
                EXPECT_EQ(read_npz(out(name))["global_id"].as<uint32_t>(), ids) << name;
            }
        }
    }
}

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    std::vector<int> at(int x, int y) const {
        const std::size_t i = 3 * (static_cast<std::size_t>(y) * width + x);
        return {rgb.at(i), rgb.at(i + 1), rgb.at(i + 2)};
    }
};

Picture decode_png(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Picture p;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        ADD_FAILURE() << path << ": " << image.message;
        return p;
    }
    image.format = PNG_FORMAT_RGB;
    p.rgb.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr) == 0) {
        ADD_FAILURE() << path << ": " << image.message;
        return p;
    }
    p.width = static_cast<int>(image.width);
    p.height = static_cast<int>(image.height);
    return p;
}

// The pictures decoded back: their size follows the documented layout, the
// strongest subcarrier is at the top in the scale's top colour, the weakest
// at the bottom, and a phase that is linear over the subcarriers is flat
// once sanitised (the middle colour of its scale).
TEST_F(Export, HeatmapsDecodeToTheDocumentedLayoutAndColours) {
    // h = A * i^s on subcarriers -2, -1, 1, 2 with A = 1, 10, 100, 1000:
    // 0, 20, 40 and 60 dB, and a phase of pi/2 per subcarrier.
    std::vector<std::vector<uint8_t>> parts;
    for (uint32_t id = 1; id <= 10; ++id) {
        RecordPlan s;
        s.sc = 4;
        s.words = {f3(-1, 0), f3(0, -10), f3(0, 100), f3(-1000, 0)};
        s.id = id;
        s.tsf = 1000000 + 100000 * id;
        parts.push_back(bytes(s));
    }
    write_input(parts);
    const ProcessResult r = run({"--png", "--npz", "--sanitize"});
    ASSERT_EQ(r.status, 0) << r.err;

    // 10 columns of 51 pixels, 4 rows of 64: (48 + 510 + 72) x (24 + 256 + 32).
    const Picture amplitude = decode_png(out("00-11-22-33-44-55_amplitude.png"));
    ASSERT_EQ(amplitude.width, 630);
    ASSERT_EQ(amplitude.height, 312);
    const std::vector<int> top{253, 231, 37};
    const std::vector<int> bottom{68, 1, 84};
    EXPECT_EQ(amplitude.at(48 + 5 * 51 + 25, 24 + 32), top);              // subcarrier 2
    EXPECT_EQ(amplitude.at(48, 24), top);                                 // corner of the plot
    EXPECT_EQ(amplitude.at(48 + 9 * 51 + 50, 24 + 3 * 64 + 63), bottom);  // subcarrier -2
    EXPECT_EQ(amplitude.at(48 + 510 + 8 + 7, 24), top);                   // colour bar
    EXPECT_EQ(amplitude.at(48 + 510 + 8 + 7, 24 + 255), bottom);
    // The title starts with the address: the top row of a '0' at (4, 8).
    EXPECT_EQ(amplitude.at(4, 8), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(amplitude.at(5, 8), (std::vector<int>{0, 0, 0}));

    const Picture phase = decode_png(out("00-11-22-33-44-55_phase.png"));
    ASSERT_EQ(phase.width, 630);
    ASSERT_EQ(phase.height, 312);
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(phase.at(48 + 3 * 51 + 10, 24 + row * 64 + 10), (std::vector<int>{221, 221, 221}))
            << "row " << row;
    }

    // The archive carries the same sanitised phase.
    const auto npz = read_npz(out("00-11-22-33-44-55.npz"));
    EXPECT_EQ(npz["phase"].descr, "<f4");
    EXPECT_EQ(npz["phase"].shape, (std::vector<uint64_t>{10, 1, 1, 4}));
    for (float p : npz["phase"].as<float>()) {
        EXPECT_NEAR(p, 0.f, 1e-5f);
    }
}

TEST_F(Export, ReadsAStreamOnStandardInput) {
    RecordPlan s;
    s.words = {f3(1, 2), f3(3, 4)};
    write_input({bytes(s)});
    vela_test::ProcessOptions o;
    o.input = input_.string();
    const ProcessResult r = run_program({CSIEXPORT, "-", "-o", out_.string(), "--npz"}, o);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_npz(out("00-11-22-33-44-55.npz"))["csi"].as<c64>(),
              (std::vector<c64>{{1, 2}, {3, 4}}));
}

// A live stream on standard input that does not end: an interrupt ends it
// as its end would, and what arrived is exported.
TEST_F(Export, AnInterruptEndsALiveStreamAndWhatArrivedIsExported) {
    const std::string fifo = (dir_ / "stream").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<uint8_t> stream;
    for (uint32_t id = 1; id <= 3; ++id) {
        RecordPlan s;
        s.words = {f3(static_cast<int>(id), 0), f3(0, 0)};
        s.id = id;
        const auto b = bytes(s);
        stream.insert(stream.end(), b.begin(), b.end());
    }
    std::atomic<bool> done{false};
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY);  // waits for the program
        if (fd < 0) {
            return;
        }
        EXPECT_EQ(::write(fd, stream.data(), stream.size()), static_cast<ssize_t>(stream.size()));
        while (!done) {  // the stream stays open, as a live capture's would
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::close(fd);
    });
    vela_test::ProcessOptions o;
    o.input = fifo;
    o.interrupt_after_ms = 1500;
    o.timeout_s = 30;
    const ProcessResult r = run_program({CSIEXPORT, "-", "-o", out_.string(), "--npz"}, o);
    done = true;
    writer.join();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("3 records (0 not selected), 0 bytes skipped, 0 bytes at the end "
                                 "not a whole record, interrupted\n"));
    EXPECT_EQ(read_npz(out("00-11-22-33-44-55.npz"))["global_id"].as<uint32_t>(),
              (std::vector<uint32_t>{1, 2, 3}));
}

// An interrupt or a termination (as a job scheduler stops a job) of the
// export of a capture file cancels it: a failure, the older outputs as they
// were, no temporary file left. Only a live stream ends at an interrupt.
TEST_F(Export, AnInterruptedExportOfAFileReplacesNothing) {
    RecordPlan s;
    s.sts = 2;
    s.rx = 2;
    s.sc = 256;
    s.words.assign(1024, f3(5, -3));
    const auto one = bytes(s);
    {
        std::ofstream f(input_, std::ios::binary);
        for (int i = 0; i < 8000; ++i) {  // 33 MB: still being read or written when stopped
            f.write(reinterpret_cast<const char*>(one.data()),
                    static_cast<std::streamsize>(one.size()));
        }
    }
    const std::vector<std::string> names = {
        "00-11-22-33-44-55.csv", "00-11-22-33-44-55.mat", "00-11-22-33-44-55.npz",
        "00-11-22-33-44-55_amplitude.png", "00-11-22-33-44-55_phase.png"};
    struct Case {
        int signal;
        std::vector<std::string> kinds;
    };
    std::vector<Case> cases = {{SIGINT, {}}, {SIGTERM, {}}};
    if (csiexport::kMatFiles) {
        cases.push_back({SIGINT, {"--mat"}});
    }
    for (const auto& [signal, kinds] : cases) {
        SCOPED_TRACE(signal);
        SCOPED_TRACE(testing::PrintToString(kinds));
        fs::remove_all(out_);
        fs::create_directories(out_);
        for (const auto& name : names) {
            std::ofstream(out(name)) << "complete " << name;
        }
        vela_test::ProcessOptions o;
        o.interrupt_signal = signal;
        o.interrupt_after_text = "VELA CIS MODULE";  // the engine is up: the handlers are set
        o.interrupt_after_ms = 0;
        std::vector<std::string> argv = {CSIEXPORT, input_.string(), "-o", out_.string(),
                                         "--verbose"};
        argv.insert(argv.end(), kinds.begin(), kinds.end());
        const ProcessResult r = run_program(argv, o);
        EXPECT_EQ(r.status, 1);
        EXPECT_THAT(r.err, HasSubstr("csiexport: interrupted"));
        EXPECT_EQ(r.out, "");
        for (const auto& name : names) {
            EXPECT_EQ(slurp(out(name)), "complete " + name);
        }
        EXPECT_EQ(listing(), names);
    }
}

// A header near the end whose data run past the end of the file (a cut
// record, or garbage that looks like one) is stepped over: the whole
// records after it are found, as anywhere else in the stream.
TEST_F(Export, AHeaderRunningPastTheEndHidesNoRecordAfterIt) {
    std::vector<std::vector<uint8_t>> parts;
    auto add = [&](uint32_t first, uint32_t last) {
        for (uint32_t id = first; id <= last; ++id) {
            RecordPlan s;
            s.words = {f3(static_cast<int>(id), 0), f3(0, 1)};
            s.id = id;
            parts.push_back(bytes(s));
        }
    };
    add(1, 5);
    vela_test::RecordBytes cut({f3(9, 9)});
    cut.put16(76, 65532);  // claims far more data than the file holds
    parts.push_back(cut.bytes());
    add(6, 10);
    write_input(parts);

    const ProcessResult r = run({"--npz"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("10 records (0 not selected), 84 bytes skipped, 0 bytes at the "
                                 "end not a whole record\n"));
    EXPECT_EQ(read_npz(out("00-11-22-33-44-55.npz"))["global_id"].as<uint32_t>(),
              (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

// Each finished output is closed until it is synced and renamed: many
// stations fit in a small allowance of open files.
TEST_F(Export, ManyStationsNeedFewOpenFiles) {
    if (std::string(VELA_TEST_EMULATOR) != "") {
        GTEST_SKIP() << "the shell that sets the limit is not run under the emulator";
    }
    std::vector<std::vector<uint8_t>> parts;
    for (uint8_t station = 0; station < 12; ++station) {
        RecordPlan s;
        s.mac = {0x00, 0x11, 0x22, 0x33, 0x45, station};
        s.words = {f3(station, 1), f3(2, station)};
        parts.push_back(bytes(s));
    }
    write_input(parts);
    // 48 outputs, 24 descriptors.
    const ProcessResult r = run_program({"/bin/sh", "-c", "ulimit -n 24 && exec \"$0\" \"$@\"",
                                         CSIEXPORT, input_.string(), "-o", out_.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_npz(out("00-11-22-33-45-0b.npz"))["csi"].as<c64>(),
              (std::vector<c64>{{11, 1}, {2, 11}}));
    EXPECT_EQ(listing().size(), 49u);  // and the index
}

// The report keeps one file per line whatever the names: a newline (or any
// control character) in a path is written as an escape, and so a backslash
// is doubled.
TEST_F(Export, APathWithANewlineKeepsOneFilePerLine) {
    RecordPlan s;
    s.words = {f3(1, 2), f3(3, 4)};
    write_input({bytes(s)});
    out_ = dir_ / "two\nlines\\";
    const ProcessResult r = run({"--npz"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string shown = (dir_ / "two\\nlines\\\\").string();
    EXPECT_THAT(r.out, HasSubstr("\n  " + shown + "/00-11-22-33-44-55.npz\nindex: " + shown +
                                 "/index.json\n"));
    EXPECT_TRUE(fs::exists(out("00-11-22-33-44-55.npz")));
}

// Records whose data fail their checksum are kept in the archive but left
// out of the pictures: one damaged record's wild values would stretch the
// colour scale of all the others.
TEST_F(Export, DamagedRecordsStayOutOfThePictures) {
    std::vector<std::vector<uint8_t>> parts;
    for (uint32_t id = 1; id <= 4; ++id) {
        RecordPlan s;
        s.words = {f3(10, 0), f3(100, 0)};  // 20 and 40 dB
        s.id = id;
        auto b = record(s);
        if (id == 3) {
            b.checksum(0x1234);  // damaged: its values cannot be trusted
            b.put32(80, f3(4000, 4000));
        }
        parts.push_back(b.bytes());
    }
    write_input(parts);
    const ProcessResult r = run({"--png", "--npz"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("1 kept with a checksum mismatch"));
    EXPECT_EQ(read_npz(out("00-11-22-33-44-55.npz"))["checksum"].as<uint8_t>(),
              (std::vector<uint8_t>{1, 1, 2, 1}));
    // 4 columns of 128 pixels, 2 rows of 128: subcarrier 1 (top) at 40 dB is
    // the top of the scale, -1 at 20 dB its bottom; the damaged column is grey.
    const Picture amplitude = decode_png(out("00-11-22-33-44-55_amplitude.png"));
    ASSERT_EQ(amplitude.width, 48 + 512 + 72);
    EXPECT_EQ(amplitude.at(48 + 64, 24 + 64), (std::vector<int>{253, 231, 37}));
    EXPECT_EQ(amplitude.at(48 + 64, 24 + 128 + 64), (std::vector<int>{68, 1, 84}));
    EXPECT_EQ(amplitude.at(48 + 2 * 128 + 64, 24 + 64), (std::vector<int>{128, 128, 128}));
    EXPECT_EQ(amplitude.at(48 + 3 * 128 + 64, 24 + 64), (std::vector<int>{253, 231, 37}));
}

// Standard output closed by the caller: the files are written all the same,
// and the engine's messages never land in one of them.
TEST_F(Export, ClosedStandardOutputStillExports) {
    if (std::string(VELA_TEST_EMULATOR) != "") {
        GTEST_SKIP() << "the shell that closes the output is not run under the emulator";
    }
    RecordPlan s;
    s.words = {f3(1, 2), f3(3, 4)};
    write_input({bytes(s)});
    const ProcessResult r =
        run_program({"/bin/sh", "-c", "exec \"$0\" \"$@\" >&-", CSIEXPORT, input_.string(), "-o",
                     out_.string(), "--npz", "--verbose"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_npz(out("00-11-22-33-44-55.npz"))["csi"].as<c64>(),
              (std::vector<c64>{{1, 2}, {3, 4}}));
    const auto original = bytes(s);
    EXPECT_EQ(slurp(input_.string()), std::string(original.begin(), original.end()));
}

// Failures: a clear message, the documented exit status, and no output
// touched.
TEST_F(Export, FailuresSayWhyAndWriteNothing) {
    RecordPlan s;
    s.words = {f3(1, 2), f3(3, 4)};
    write_input({bytes(s)});
    const std::string regular = (dir_ / "regular").string();
    std::ofstream(regular) << "x";
    const std::string empty = (dir_ / "empty.bin").string();
    std::ofstream(empty).close();
    const std::string missing = (dir_ / "missing.bin").string();
    const std::string in = input_.string();
    const std::string o = out_.string();

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;  // the start of standard error
    };
    const std::vector<Case> cases = {
        {{missing, "-o", o},
         1,
         "csiexport: cannot open '" + missing + "': No such file or directory\n"},
        {{dir_.string(), "-o", o},
         1,
         "csiexport: reading '" + dir_.string() + "' failed: Is a directory; nothing written\n"},
        {{in, "-o", regular + "/out"},
         1,
         "csiexport: cannot write to '" + regular + "/out': Not a directory\n"},
        {{in, "-o", regular}, 1, "csiexport: cannot write to '" + regular + "': Not a directory\n"},
        {{empty, "-o", o}, 3, "csiexport: no CSI record in '" + empty + "'; nothing written\n"},
        {{in, "-o", o, "--mac", "00:11:22:33:44:99"},
         3,
         "csiexport: no record from 00:11:22:33:44:99\n"
         "csiexport: no record matches the selection; nothing written\n"},
        {{in, "-o", o, "--id", "5-9"},
         3,
         "csiexport: no record matches the selection; nothing written\n"},
        {{in}, 2, "csiexport: no output directory given (-o DIR)\n"},
        {{"-o", o}, 2, "csiexport: no input given\n"},
        {{in, in, "-o", o}, 2, "csiexport: more than one input given\n"},
        {{in, "-o", o, "--mac", "00:11:22"},
         2,
         "csiexport: -m needs addresses like 00:90:4c:12:34:50, not '00:11:22'\n"},
        {{in, "-o", o, "--pair", "0,1"},
         2,
         "csiexport: -p needs a stream pair like 1,2 (counted from 1), not '0,1'\n"},
        {{in, "-o", o, "--id", "9-5"},
         2,
         "csiexport: -i needs a range of global ids like 100-200, not '9-5'\n"},
        {{in, "-o", o, "--format", "6"},
         2,
         "csiexport: -f needs an element format from 1 to 5, not '6'\n"},
        {{in, "-o", o, "--bogus"}, 2, "csiexport: unknown option --bogus\n"},
        {{in, "-o", o, "--bogus=1"}, 2, "csiexport: unknown option --bogus\n"},
        {{in, "-o", o, "-zg"}, 2, "csiexport: unknown option -z\n"},
        {{in, "-o", o, "-gz"}, 2, "csiexport: unknown option -z\n"},
        {{in, "-o", o, "-t"}, 2, "csiexport: option -t needs a value\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        fs::remove_all(out_);
        std::vector<std::string> argv = {CSIEXPORT};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ProcessResult r = run_program(argv);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << r.err;
        EXPECT_FALSE(fs::exists(out_));  // made only when there is something to write
        EXPECT_EQ(slurp(regular), "x");
    }
}

// Outputs are written whole: when writing fails part way (here at a file
// size limit), the older outputs stay as they were and no temporary file is
// left behind.
TEST_F(Export, AFailedWriteReplacesNothingAndLeavesNoTemporaryFile) {
    if (std::string(VELA_TEST_EMULATOR) != "") {
        GTEST_SKIP() << "the shell that sets the limit is not run under the emulator";
    }
    std::vector<std::vector<uint8_t>> parts;
    for (uint32_t id = 1; id <= 200; ++id) {
        RecordPlan s;
        s.sc = 64;
        s.words.assign(64, f3(static_cast<int>(id), 1));
        s.id = id;
        parts.push_back(bytes(s));
    }
    write_input(parts);
    fs::create_directories(out_);
    std::vector<std::string> names = {"00-11-22-33-44-55.npz", "00-11-22-33-44-55.csv",
                                      "00-11-22-33-44-55_amplitude.png",
                                      "00-11-22-33-44-55_phase.png"};
    for (const auto& name : names) {
        std::ofstream(out(name)) << "older " << name;
    }
    struct Case {
        std::vector<std::string> kinds;
        uintmax_t limit;  // file size limit, 512-byte blocks
        std::string failing;
    };
    // 64 KiB at most per file: the archive (about 400 KiB) cannot be
    // written, nor a MAT file of the same arrays; nor a MAT file whose
    // limit cuts off only the last block of its last array (its library
    // reports neither the failed write nor the short read).
    std::vector<Case> cases = {{{}, 128, "00-11-22-33-44-55.npz"}};
    if (csiexport::kMatFiles) {
        ASSERT_EQ(
            run_program({CSIEXPORT, input_.string(), "-o", (dir_ / "whole").string(), "--mat"})
                .status,
            0);
        const uintmax_t whole = fs::file_size(dir_ / "whole" / "00-11-22-33-44-55.mat");
        cases.push_back({{"--mat"}, 128, "00-11-22-33-44-55.mat"});
        cases.push_back({{"--mat"}, (whole - 1) / 512, "00-11-22-33-44-55.mat"});
        names.push_back("00-11-22-33-44-55.mat");
        std::ofstream(out(names.back())) << "older " << names.back();
    }
    for (const auto& [kinds, limit, failing] : cases) {
        SCOPED_TRACE(failing + " limit " + std::to_string(limit));
        std::vector<std::string> argv = {
            "/bin/sh",
            "-c",
            "ulimit -f " + std::to_string(limit) + " && exec \"$0\" \"$@\"",
            CSIEXPORT,
            input_.string(),
            "-o",
            out_.string()};
        argv.insert(argv.end(), kinds.begin(), kinds.end());
        const ProcessResult r = run_program(argv);
        EXPECT_EQ(r.status, 1);
        EXPECT_THAT(r.err, HasSubstr("csiexport: writing '" + out(failing) +
                                     "' failed: File too large; no output replaced\n"));
        EXPECT_EQ(r.out, "");
        for (const auto& name : names) {
            EXPECT_EQ(slurp(out(name)), "older " + name);
        }
        std::vector<std::string> sorted = names;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(listing(), sorted);
    }
}

// Memory running out while the records are filed (an address space limit
// far below the capture) is a clear error, not an abort: nothing replaced,
// no temporary file left. Not under a sanitizer or an emulator, which need
// more address space than the limit leaves.
TEST_F(Export, RunningOutOfMemoryIsAnErrorThatReplacesNothing) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer reserves more address space than the limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "a sanitizer reserves more address space than the limit";
#endif
#endif
    if (std::string(VELA_TEST_EMULATOR).empty() == false) {
        GTEST_SKIP() << "the emulator reserves more address space than the limit";
    }
    RecordPlan s;
    s.sts = 2;
    s.rx = 2;
    s.sc = 256;
    s.words.assign(1024, f3(1, -1));
    const auto one = bytes(s);
    constexpr int kRecords = 12000;  // 50 MB of capture
    {
        std::ofstream f(input_, std::ios::binary);
        for (int i = 0; i < kRecords; ++i) {
            f.write(reinterpret_cast<const char*>(one.data()),
                    static_cast<std::streamsize>(one.size()));
        }
    }
    fs::create_directories(out_);
    std::ofstream(out("00-11-22-33-44-55.npz")) << "older";
    // 30 MB of address space: the program starts, the capture does not fit.
    const ProcessResult r = run_program({"/bin/sh", "-c", "ulimit -v 30000 && exec \"$0\" \"$@\"",
                                         CSIEXPORT, input_.string(), "-o", out_.string(), "--npz"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "csiexport: out of memory after 12000 records of '" + input_.string() +
                         "'; nothing written\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(slurp(out("00-11-22-33-44-55.npz")), "older");
    EXPECT_EQ(listing(), std::vector<std::string>{"00-11-22-33-44-55.npz"});
}

// Records without elements (no subcarriers) cost no memory block each: a
// long capture of them fits in a small address space and is exported.
TEST_F(Export, RecordsWithoutElementsFitInLittleMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer reserves more address space than the limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "a sanitizer reserves more address space than the limit";
#endif
#endif
    if (std::string(VELA_TEST_EMULATOR).empty() == false) {
        GTEST_SKIP() << "the emulator reserves more address space than the limit";
    }
    RecordPlan s;
    s.sc = 0;
    s.words = {};
    const auto one = bytes(s);
    {
        std::ofstream f(input_, std::ios::binary);
        for (int i = 0; i < 50000; ++i) {
            f.write(reinterpret_cast<const char*>(one.data()),
                    static_cast<std::streamsize>(one.size()));
        }
    }
    const ProcessResult r = run_program({"/bin/sh", "-c", "ulimit -v 60000 && exec \"$0\" \"$@\"",
                                         CSIEXPORT, input_.string(), "-o", out_.string(), "--npz"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("00:11:22:33:44:55: 50000 written, 0 skipped"));
    const auto npz = read_npz(out("00-11-22-33-44-55.npz"));
    EXPECT_EQ(npz["csi"].shape, (std::vector<uint64_t>{50000, 1, 1, 0}));
}

// A directory in the way of a later output is found before anything is
// renamed: the earlier outputs keep their older contents too.
TEST_F(Export, ADirectoryInTheWayOfAnyOutputReplacesNothing) {
    RecordPlan a;
    a.words = {f3(1, 2), f3(3, 4)};
    RecordPlan b = a;
    b.mac = kStationB;
    write_input({bytes(a), bytes(b)});
    fs::create_directories(out("00-11-22-33-44-66_phase.png"));
    std::ofstream(out("00-11-22-33-44-55.npz")) << "older";

    const ProcessResult r = run();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "csiexport: writing '" + out("00-11-22-33-44-66_phase.png") +
                         "' failed: Is a directory; no output replaced\n");
    EXPECT_EQ(slurp(out("00-11-22-33-44-55.npz")), "older");
    EXPECT_EQ(listing(),
              (std::vector<std::string>{"00-11-22-33-44-55.npz", "00-11-22-33-44-66_phase.png"}));
}

}  // namespace
