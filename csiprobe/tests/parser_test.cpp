/*
 * Feeds bytes into the one process-wide CSI parser and checks which records reach the callback,
 * what is printed and how many bytes stay buffered. The fixture initialises the parser with a
 * collecting callback and shuts it down after each test, because a second init without a deinit
 * fails. Bytes go in through an append or straight into the retrieved buffer; complete records
 * come out during that same call, and a partial tail waits for the next one. The lifecycle tests
 * need an uninitialised parser to start from, so they call init and deinit themselves.
 */
#include "parser.h"

#include <gtest/gtest.h>

#include "fixture.h"
#include "statistics.h"

using vela_test::console_of;
using vela_test::RecordBytes;

namespace {

// What the callback saw: every record, copied.
struct Delivered {
    std::vector<std::vector<uint8_t>> records;
};

// Copies the bytes, so checks made after an append do not depend on the parser's buffer, which
// later appends write to. user_data must point to the Delivered registered together with this
// callback.
int32_t collect(void* user_data, const uint8_t* record, int32_t length) {
    static_cast<Delivered*>(user_data)->records.emplace_back(record, record + length);
    return 0;
}

// Every record comes from the same station and announces one element, however many data words it
// carries. The default 4 words give 80 header bytes plus 16 data bytes, 96 in all; 100 words give
// 480. The id also sets the receive time, so two ids give different bytes and a swapped delivery
// order shows up.
RecordBytes station_record(uint32_t id, std::size_t words = 4) {
    RecordBytes r(std::vector<uint32_t>(words, 0x01020304));
    r.peer({0x00, 0x11, 0x22, 0x33, 0x44, 0x55}).global_id(id).rx_time(1000 * id).shape(1, 1, 1);
    r.put8(5, 1);
    return r;
}

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Reads the fill level through the pointer the parser hands out, so it needs an initialised
// parser: len stays null if the retrieve fails.
uint32_t buffered() {
    vela_csi_parser_ctx* ctx = nullptr;
    uint8_t* buf = nullptr;
    uint32_t* size = nullptr;
    uint32_t* len = nullptr;
    EXPECT_EQ(vela_csi_parser_buffer_retrieve(&ctx, &buf, &size, &len), 0);
    return *len;
}

class Parser : public testing::Test {
  protected:
    // The parser keeps the address of delivered_ as user data until TearDown, so the object has to
    // live as long as the fixture does.
    void SetUp() override {
        console_of([&] { ASSERT_EQ(vela_csi_parser_init(collect, &delivered_, 0), 0); });
    }
    void TearDown() override {
        console_of([] { vela_csi_parser_deinit(collect); });
    }
    // Returns what the parser printed while taking the bytes. The length parameter is 16 bits
    // wide, so one call can pass at most 65535 bytes; longer input has to be split by the caller.
    std::string append(const std::vector<uint8_t>& bytes) {
        return console_of([&] {
            EXPECT_EQ(
                vela_csi_parser_buffer_append(bytes.data(), static_cast<uint16_t>(bytes.size())),
                0);
        });
    }
    Delivered delivered_;
};

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t pos = text.find(what); pos != std::string::npos;
         pos = text.find(what, pos + 1)) {
        ++n;
    }
    return n;
}

}  // namespace

TEST_F(Parser, TwoRecordsInOneAppendAreDeliveredInOrder) {
    const RecordBytes a = station_record(1);
    const RecordBytes b = station_record(2);
    // The whole output is compared, which shows that the unknown-station warning comes once: the
    // second record has the same peer address and finds the entry made by the first.
    EXPECT_EQ(append(concat({a.bytes(), b.bytes()})),
              "[T] vela_csi_statistics_node_update(L): ***Warning, can't find the "
              "STA=00:11:22:33:44:55!\n"
              "[T] vela_csi_statistics_node_update(L): * record it!\n");
    ASSERT_EQ(delivered_.records.size(), 2u);
    EXPECT_EQ(delivered_.records[0], a.bytes());
    EXPECT_EQ(delivered_.records[1], b.bytes());
    EXPECT_EQ(buffered(), 0u);
    EXPECT_EQ(vela_csi_statistics_get().nodes[0].packet_qty, 2u) << "counted before the callback";
}

TEST_F(Parser, RecordSplitAcrossAppends) {
    const RecordBytes r = station_record(7, 100);
    // The cuts sit at the edges that matter for a 480-byte record: a single byte, one below, at
    // and above the 80-byte header, the middle of the data, and one byte short of the end. All run
    // on the same parser, so each round relies on the previous one leaving the buffer empty.
    for (std::size_t cut : {1u, 79u, 80u, 81u, 300u, 479u}) {
        delivered_.records.clear();
        const auto& bytes = r.bytes();
        append({bytes.begin(), bytes.begin() + cut});
        EXPECT_TRUE(delivered_.records.empty()) << cut;
        EXPECT_EQ(buffered(), cut);
        append({bytes.begin() + cut, bytes.end()});
        ASSERT_EQ(delivered_.records.size(), 1u) << cut;
        EXPECT_EQ(delivered_.records[0], bytes);
        EXPECT_EQ(buffered(), 0u);
    }
}

TEST_F(Parser, FormatZeroIsStoredAsOneInTheRecord) {
    RecordBytes r = station_record(1);
    // Byte 5 is the format type. The parser rewrites a 0 there before the callback runs, so the
    // delivered bytes differ from the ones sent in this one place.
    r.put8(5, 0);
    append(r.bytes());
    ASSERT_EQ(delivered_.records.size(), 1u);
    EXPECT_EQ(delivered_.records[0][5], 1);
    r.put8(5, 4);
    append(r.bytes());
    EXPECT_EQ(delivered_.records[1][5], 4) << "other formats stay as they are";
}

TEST_F(Parser, GarbageBeforeARecordIsSkippedByteByByte) {
    const RecordBytes r = station_record(1);
    const std::string out = append(concat({{'x', 'y', 'z'}, r.bytes()}));
    ASSERT_EQ(delivered_.records.size(), 1u);
    EXPECT_EQ(delivered_.records[0], r.bytes());

    // 3 garbage bytes plus a 96-byte record make 99, so the left_len values expected below are 98,
    // 97 and 96. The magic is read as a little-endian word: 'x' 'y' 'z' 'V' gives 0x567A7978, and
    // only after three single-byte skips do the four bytes spell VELA.
    const std::size_t total = 3 + r.bytes().size();
    EXPECT_EQ(count(out, "Broken(16):\n"), 3u);
    EXPECT_NE(
        out.find("[T] vela_csi_parser_buffer_process(L): *Warning, skip the invalid magic flag "
                 "0x567A7978, expect 0x414C4556!\n"
                 "Broken(16):\n"
                 "  0000: 78 79 7a 56 45 4c 41 00 01 00 00 01 00 00 00 50 "),
        std::string::npos)
        << out;
    for (int skipped = 1; skipped <= 3; ++skipped) {
        // The byte now at the front after each skip; after the third it is the V that opens the
        // real record.
        const char next[] = {'y', 'z', 'V'};
        char line[96];
        std::snprintf(line, sizeof line, "*Warning, try to detect next one, 0x%X, left_len=%zu\n",
                      static_cast<unsigned>(next[skipped - 1]), total - skipped);
        EXPECT_NE(out.find(line), std::string::npos) << line;
    }
    // The record now starts 3 bytes into the buffer: handled in place.
    EXPECT_NE(out.find("***Error, not aligment ptr=PTR\nunalignment(64):\n  0000: 56 45 4c 41 "),
              std::string::npos);
    EXPECT_EQ(out.find("***Error, ret="), std::string::npos) << "ends with a good record";
}

TEST_F(Parser, GarbageBetweenRecordsRealignsToTheBufferStart) {
    const RecordBytes a = station_record(1);
    const RecordBytes b = station_record(2);
    // The second record begins 96 + 5 = 101 bytes into the input with 96 bytes left. It is moved
    // to the start of the buffer, unlike a record only 3 bytes in, which is handled where it lies.
    const std::string out = append(concat({a.bytes(), {1, 2, 3, 4, 5}, b.bytes()}));
    ASSERT_EQ(delivered_.records.size(), 2u);
    EXPECT_EQ(delivered_.records[1], b.bytes());
    EXPECT_EQ(count(out, "Broken(16):\n"), 5u);
    EXPECT_NE(
        out.find(
            "*Warning, not aligment, ptr=PTR with len=96, and tryto align to buffer header!\n"),
        std::string::npos)
        << out;
    EXPECT_EQ(count(out, "unalignment(64)"), 0u);
}

TEST_F(Parser, BadLengthsAreRejectedAndSkipped) {
    struct Case {
        RecordBytes record;
        const char* message;
    };
    RecordBytes odd = station_record(9);
    // Offset 76 holds the data length in bytes. 6 is not a whole number of 4-byte words, so the
    // header is refused although 16 data bytes follow it.
    odd.put16(76, 6);
    RecordBytes too_many = station_record(10, 2);
    too_many.shape(3, 3, 1);  // 9 elements announced, 8 data bytes
    const Case cases[] = {
        {odd, "***Error, invalid data length 6, global_id=9!\n"},
        {too_many, "***Error, invalid data length 8, expect 9!\n"},
    };
    // Each bad record is followed by a good one in the same append, so a pass means the parser
    // both refused the header and found its way to the next magic. The buffer is empty again at
    // the end of each round.
    for (const Case& c : cases) {
        delivered_.records.clear();
        const RecordBytes good = station_record(20);
        // Padding keeps the bad header from being completed by the good one.
        std::vector<uint8_t> bad = c.record.bytes();
        bad.resize(std::max<std::size_t>(bad.size(), 100), 0);
        const std::string out = append(concat({bad, good.bytes()}));
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        ASSERT_EQ(delivered_.records.size(), 1u) << c.message;
        EXPECT_EQ(delivered_.records[0], good.bytes());
        EXPECT_EQ(buffered(), 0u);
    }
}

TEST_F(Parser, ShortBuffersAreNotExaminedAndNullAppendProcessesOnce) {
    // 79 bytes is one less than a header. Even though they hold no magic, nothing is printed or
    // skipped until a full header could be present.
    const std::vector<uint8_t> junk(79, 0xAB);
    EXPECT_EQ(append(junk), "");
    EXPECT_EQ(buffered(), 79u);
    // With a null pointer the length is ignored: the 500 does not change the fill level.
    EXPECT_EQ(console_of([] { vela_csi_parser_buffer_append(nullptr, 500); }), "");
    EXPECT_EQ(buffered(), 79u);

    // Zero-copy: bytes read straight into the buffer, then a null append.
    vela_csi_parser_ctx* ctx = nullptr;
    uint8_t* buf = nullptr;
    uint32_t* size = nullptr;
    uint32_t* len = nullptr;
    ASSERT_EQ(vela_csi_parser_buffer_retrieve(&ctx, &buf, &size, &len), 0);
    EXPECT_EQ(*size, 329280u);
    const RecordBytes r = station_record(3);
    *len = 0;
    // The fill level is reset first to drop the junk, then set to the record's size once its bytes
    // are in place. The null append that follows copies nothing and only starts the processing.
    std::copy(r.bytes().begin(), r.bytes().end(), buf);
    *len = static_cast<uint32_t>(r.bytes().size());
    console_of([] { vela_csi_parser_buffer_append(nullptr, 0); });
    ASSERT_EQ(delivered_.records.size(), 1u);
    EXPECT_EQ(delivered_.records[0], r.bytes());
}

// 12 records of 65612 bytes make 787344 bytes, more than the buffer's 329280, so the test passes
// only if finished records are removed while the stream is still coming in. A single record is
// also longer than one append can take, so each is put together from several chunks.
TEST_F(Parser, LargestRecordsThroughReceiveSizedChunks) {
    std::vector<uint8_t> stream;
    for (uint32_t id = 1; id <= 12; ++id) {
        // 65532 is the largest multiple of 4 that fits the 16-bit data length. Filling the data
        // with the id makes each record recognisable.
        RecordBytes r(std::vector<uint32_t>(65532 / 4, id));
        r.peer({0x00, 0x11, 0x22, 0x33, 0x44, 0x55}).global_id(id).shape(4, 4, 1024);
        stream.insert(stream.end(), r.bytes().begin(), r.bytes().end());
    }
    for (std::size_t at = 0; at < stream.size(); at += kVelaRxChunkSize) {
        // The last chunk is cut to what is left of the stream.
        const std::size_t n = std::min<std::size_t>(kVelaRxChunkSize, stream.size() - at);
        append({stream.begin() + at, stream.begin() + at + n});
    }
    ASSERT_EQ(delivered_.records.size(), 12u);
    EXPECT_EQ(delivered_.records[11].size(), 80u + 65532u);
    // The first data byte is the low byte of the first word, which is the record's id.
    EXPECT_EQ(delivered_.records[11][80], 12);
    EXPECT_EQ(buffered(), 0u);
}

TEST_F(Parser, StatusOfProcessingIsThatOfTheLastRecordOrError) {
    vela_csi_parser_ctx* ctx = nullptr;
    uint8_t* buf = nullptr;
    uint32_t* size = nullptr;
    uint32_t* len = nullptr;
    ASSERT_EQ(vela_csi_parser_buffer_retrieve(&ctx, &buf, &size, &len), 0);
    // Garbage followed by an incomplete record: the garbage's status stays.
    const RecordBytes r = station_record(1);
    const auto bytes = concat({{0xEE}, r.bytes()});
    // Writes one garbage byte and all but the last byte of the record, 96 bytes in all. Skipping
    // the garbage leaves 95 of them waiting.
    std::copy(bytes.begin(), bytes.end() - 1, buf);
    *len = static_cast<uint32_t>(bytes.size() - 1);
    // Calls the processing step directly, because its return value is what is being checked.
    // Waiting for the rest of a record does not reset the status to 0.
    int32_t status = 0;
    const std::string out = console_of([&] { status = vela_csi_parser_buffer_process(ctx); });
    EXPECT_EQ(status, -1);
    EXPECT_NE(out.find("[T] vela_csi_parser_buffer_process(L): ***Error, ret=-1!\n"),
              std::string::npos);
    EXPECT_EQ(*len, r.bytes().size() - 1);
}

// The calls build on each other: first everything fails before init, then init succeeds without a
// callback, which leaves the slot free for the registration checks, and the last deinit leaves the
// parser uninitialised for the next test.
TEST(ParserLifecycle, CallsOutOfOrderAndBadArguments) {
    Delivered d;
    std::string out = console_of([&] {
        EXPECT_EQ(vela_csi_parser_deinit(collect), -1);
        EXPECT_EQ(vela_csi_parser_buffer_append(nullptr, 0), -1);
        EXPECT_EQ(vela_csi_parser_register_callback(collect, &d), -1);
        EXPECT_EQ(vela_csi_parser_unregister_callback(), -1);
    });
    EXPECT_EQ(out,
              "[T] vela_csi_parser_deinit(L): ***Error, not initialized!\n"
              "[T] vela_csi_parser_buffer_append(L): ***Error, not initialized!\n"
              "[T] vela_csi_parser_register_callback(L): ***Error, not initialized!\n"
              "[T] vela_csi_parser_unregister_callback(L): ***Error, not initialized!\n");

    out = console_of([&] { EXPECT_EQ(vela_csi_parser_init(nullptr, nullptr, 0), 0); });
    EXPECT_EQ(out.find("[T] vela_util_show_version(L): \n****"), 0u) << "banner first";
    out = console_of([&] {
        // This init fails and does not store its callback, which is why the registration right
        // after it succeeds and only the second one returns -2.
        EXPECT_EQ(vela_csi_parser_init(collect, &d, 0), -1);
        EXPECT_EQ(vela_csi_parser_register_callback(collect, &d), 0);
        EXPECT_EQ(vela_csi_parser_register_callback(collect, &d), -2);
        uint8_t* buf = nullptr;
        EXPECT_EQ(vela_csi_parser_buffer_retrieve(nullptr, &buf, nullptr, nullptr), -2);
        EXPECT_EQ(vela_csi_parser_buffer_process(nullptr), -1);
        uint8_t byte = 0;
        EXPECT_EQ(vela_csi_parser_packet_process(nullptr, &byte, 1), -1);
    });
    EXPECT_NE(out.find("[T] vela_csi_parser_init(L): ***Error, already initialized!\n"),
              std::string::npos);
    EXPECT_NE(
        out.find("[T] vela_csi_parser_register_callback(L): ***Error, already register, please "
                 "unregster old callback first\n"),
        std::string::npos);
    EXPECT_NE(
        out.find("***Error, invalid parameter, ppRX_Buf=PTR, \npBuf_size=PTR, pBuf_len=PTR!\n"),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("[T] vela_csi_parser_buffer_process(L): ***Error, invalid pVela_csi_data!\n"
                       "[T] vela_csi_parser_buffer_process(L): ***Error, ret=-1!\n"),
              std::string::npos);

    // Deinit with another callback than the registered one warns, then
    // prints the summary of all stations between its banners.
    out = console_of([] { EXPECT_EQ(vela_csi_parser_deinit(nullptr), 0); });
    // The two banners follow each other directly because no record was processed, so there is no
    // station to list. The mismatched callback only causes a warning, and deinit still returns 0.
    EXPECT_NE(
        out.find(">>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>\n"
                 "<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<\n"
                 "[T] vela_csi_parser_deinit(L): *Warning: invalid callback pCallback=PTR!\n"),
        std::string::npos)
        << out;
}

TEST(ParserLifecycle, WithoutACallbackRecordsAreDumped) {
    console_of([] { ASSERT_EQ(vela_csi_parser_init(nullptr, nullptr, 0), 0); });
    const RecordBytes r = station_record(5);
    const std::string out = console_of(
        [&] { vela_csi_parser_buffer_append(r.data(), static_cast<uint16_t>(r.size())); });
    console_of([] { vela_csi_parser_deinit(nullptr); });
    EXPECT_NE(out.find("=====> New CSI record\n"), std::string::npos);
    // The DATA lines are what tells the highest dump level from the one below, which prints the
    // header alone.
    EXPECT_NE(out.find("DATA[ 0 ] = 0x1020304"), std::string::npos)
        << "dumped at the highest level";
}
