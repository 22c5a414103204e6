// otppack end to end: packs built from manifests, checked byte by byte
// against the documented layout; listing; verification through provtool's
// integrity check and the refusals of its later steps; usage and manifest
// errors.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "pack_fixture.h"
#include "process.h"
#include "test_dir.h"

namespace fs = std::filesystem;

namespace provtool_test {
namespace {

// Reading through at() makes a pack that is too short throw instead of reading out of bounds. The
// cast to uint8_t comes first because char may be signed: 0xA5 widened directly would become
// 0xffffffa5 and spill into the upper bytes.
uint32_t le32(const std::string& b, std::size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(b.at(at))) |
           static_cast<uint32_t>(static_cast<uint8_t>(b.at(at + 1))) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(b.at(at + 2))) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(b.at(at + 3))) << 24;
}

// SHA-1("abc"), FIPS 180 example.
const std::string kAbcDigest(
    "\xa9\x99\x3e\x36\x47\x06\x81\x6a\xba\x3e\x25\x71\x78\x50\xc2\x6c\x9c\xd0\xd8\x9d", 20);

// Gives each test a fresh directory with a small set of input files and runs the otppack binary as
// a child process. The manifests name these files without a directory, and the expected messages
// show them with the full path. The file sizes feed the offsets and totals asserted in the tests,
// so changing one here means recalculating those.
class OtpPack : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = vela_test::fresh_test_dir("otppack");
        write("layout.bin", std::string(1280, '\xA5'));
        write("custk", "abc");
        // The key files of 3, 8 and 5 bytes cover both padded and unpadded records: 3 grows to 4,
        // 8 stays as it is, and 5 grows to 8.
        write("ext_rsa", std::string(8, 'E'));
        write("root_rsa", std::string(5, 'R'));
        // Twenty bytes in all: 17 characters of address and three trailing ones, which are stored
        // in the record but left out of its digest.
        write("mac", "00:11:22:33:44:55XYZ");
        write("blob", std::string(6, 'B'));
    }
    void TearDown() override { fs::remove_all(dir_); }
    void write(const std::string& name, const std::string& content) {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before a child process reads it. Binary mode keeps the bytes unchanged.
        std::ofstream(dir_ / name, std::ios::binary) << content;
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    vela_test::ProcessResult otppack(std::vector<std::string> args) {
        args.insert(args.begin(), OTPPACK_PATH);
        return vela_test::run_program(args);
    }
    fs::path dir_;
};

TEST_F(OtpPack, BuildsTheDocumentedLayout) {
    // The manifest has a full-line and a trailing comment, a header larger than the 36-byte
    // minimum and a kind in hex (0x39 is 57). Kind 11 stands before kind 57, so the assertions
    // show that records keep manifest order and are not sorted by kind.
    write("m.txt",
          "# factory test pack\n"
          "unique_id 0a0b0c0d\n"
          "header_size 40\n"
          "skip blob\n"
          "otp_layout layout.bin\n"
          "key 9 custk   # OEM_CUSTK\n"
          "key 56 ext_rsa\n"
          "key 11 mac\n"
          "key 0x39 root_rsa\n");
    const vela_test::ProcessResult r = otppack({"build", path("m.txt"), path("p.bin")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string b = vela_test::slurp(path("p.bin"));
    // 40 header + (8+6) skip + (8+1280) layout + (8+4 + 32 + 36 + 48 + 36) keys.
    ASSERT_EQ(b.size(), 40u + 14 + 1288 + 164);
    EXPECT_EQ(r.out, path("p.bin") + ": 1506 bytes\n");
    EXPECT_EQ(le32(b, 0), 0u);
    EXPECT_EQ(le32(b, 4), 40u);
    // The payload size leaves out the header: 1506 - 40 = 1466.
    EXPECT_EQ(le32(b, 8), 1466u);
    EXPECT_EQ(b.substr(12, 4), "\x0a\x0b\x0c\x0d");
    // The digest starts at the declared header size, 40, not at the end of the fixed fields at 36.
    const Bytes payload(b.begin() + 40, b.end());
    const Bytes digest = sha1_of(payload);
    EXPECT_EQ(b.substr(16, 20), std::string(digest.begin(), digest.end()));
    // The fixed fields end at 36, so a header of 40 bytes leaves four bytes that must be zero.
    EXPECT_EQ(b.substr(36, 4), std::string(4, '\0'));

    EXPECT_EQ(le32(b, 40), 4u);  // skip section
    // A section's size includes its own 8-byte header, and the 6 data bytes are not padded. The
    // next section therefore starts at 40 + 14 = 54, which is not a multiple of 4.
    EXPECT_EQ(le32(b, 44), 14u);
    EXPECT_EQ(b.substr(48, 6), "BBBBBB");
    EXPECT_EQ(le32(b, 54), 1u);  // OTP layout
    EXPECT_EQ(le32(b, 58), 1288u);
    EXPECT_EQ(b.substr(62, 1280), std::string(1280, '\xA5'));
    const std::size_t keys = 54 + 1288;
    EXPECT_EQ(le32(b, keys), 2u);
    EXPECT_EQ(le32(b, keys + 4), 164u);
    EXPECT_EQ(le32(b, keys + 8), 4u);  // records
    // The section header and record count take 12 bytes. A record is then 4 bytes of kind, 4 of
    // length, 20 of digest and the data padded to a multiple of 4, so data of 3, 8, 20 and 5 bytes
    // gives steps of 32, 36, 48 and 36.
    std::size_t rec = keys + 12;
    EXPECT_EQ(le32(b, rec), 9u);
    // The length field holds the size before padding, and the digest below covers these 3 bytes
    // without the zero that follows them.
    EXPECT_EQ(le32(b, rec + 4), 3u);
    EXPECT_EQ(b.substr(rec + 8, 20), kAbcDigest);
    EXPECT_EQ(b.substr(rec + 28, 4), std::string("abc\0", 4));  // padded to 4
    rec += 32;
    EXPECT_EQ(le32(b, rec), 56u);
    EXPECT_EQ(le32(b, rec + 4), 8u);
    rec += 36;
    EXPECT_EQ(le32(b, rec), 11u);
    // The length stays 20 although the digest covers fewer bytes, so the two must not be derived
    // from one another for this kind.
    EXPECT_EQ(le32(b, rec + 4), 20u);
    // The MAC record's digest covers the 17 bytes the key store will hold.
    const Bytes mac = sha1_of(
        Bytes{'0', '0', ':', '1', '1', ':', '2', '2', ':', '3', '3', ':', '4', '4', ':', '5', '5'});
    EXPECT_EQ(b.substr(rec + 8, 20), std::string(mac.begin(), mac.end()));
    rec += 48;
    EXPECT_EQ(le32(b, rec), 57u);
    EXPECT_EQ(le32(b, rec + 4), 5u);
    EXPECT_EQ(b.substr(rec + 28, 8), std::string("RRRRR\0\0\0", 8));
    // The last record must end exactly at the end of the image: 1342 + 12 + 32 + 36 + 48 + 36 =
    // 1506.
    EXPECT_EQ(rec + 36, b.size());
}

TEST_F(OtpPack, VerifiesWithTheIntegrityCheck) {
    write("m.txt",
          "unique_id 01020304\notp_layout layout.bin\nkey 9 custk\nkey 56 ext_rsa\n"
          "key 57 root_rsa\n");
    ASSERT_EQ(otppack({"build", path("m.txt"), path("p.bin")}).status, 0);
    vela_test::ProcessResult r = otppack({"verify", path("p.bin")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Hash check is ok\n" + path("p.bin") + ": pack is sound\n");

    std::string broken = vela_test::slurp(path("p.bin"));
    // With a 36-byte header and an 8-byte section header, the layout data spans bytes 44 to 1323.
    // Flipping a bit at 100 leaves all sizes and headers intact, so the digest alone can reveal
    // the change.
    broken[100] ^= 1;
    write("broken.bin", broken);
    r = otppack({"verify", path("broken.bin")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "IUImage Hash check Failed\nError: Image Hash Check Failed, Invalid IU image "
              "package\n" +
                  path("broken.bin") + ": pack is refused\n");
}

// Packs that pass the integrity check but hold a record a later step of
// provtool refuses: verify names the record and refuses the pack.
TEST_F(OtpPack, VerifyRefusesWhatProvtoolsLaterStepsRefuse) {
    // Wraps the records in a pack that is otherwise complete, so the refusal can be put down to
    // the records.
    auto with = [](std::vector<Record> records) {
        return pack({otp_layout_section(), app_key_section(records)});
    };
    // Appends the extra records after the three boot keys, which is why the first of them is
    // reported as record 3.
    auto boot_and = [](std::vector<Record> extra) {
        std::vector<Record> records = boot_keys();
        records.insert(records.end(), extra.begin(), extra.end());
        return records;
    };
    const Bytes mac20 = {'0', '0', ':', '1', '1', ':', '2', '2', ':', '3',
                         '3', ':', '4', '4', ':', '5', '5', 'x', 'y', 'z'};
    // The digest of a MAC record must cover these 17 bytes while its data holds all 20. The cases
    // try both sides: sha1_of(mac20) is refused and sha1_of(mac17) is accepted.
    const Bytes mac17(mac20.begin(), mac20.begin() + 17);
    // Records start at 0x538 (36 + 1288 + 12); the boot keys of 32, 40 and
    // 48 bytes take 0x3c, 0x44 and 0x4c bytes, so the fourth is at 0x604.
    struct Case {
        const char* name;
        Bytes image;
        std::string refusal;  // "" for a sound pack
    } const cases[] = {
        {"MAC address of 17 bytes", with(boot_and({{11, mac17}})),
         "record 3 at 0x604: kind 11: a MAC address record holds 17 bytes; the key store "
         "takes 20"},
        {"ULPK of 239 bytes", with(boot_and({{20, Bytes(239, 'U')}})),
         "record 3 at 0x604: kind 20: a ULPK record holds 239 bytes; the key store takes at "
         "least 240"},
        {"digest of other data", with(boot_and({{10, Bytes(13, 1), sha1_of(Bytes(13, 2))}})),
         "record 3 at 0x604: kind 10: the digest is not that of the 13 bytes the key store "
         "would hold"},
        {"MAC digest over 20 bytes", with(boot_and({{11, mac20, sha1_of(mac20)}})),
         "record 3 at 0x604: kind 11: the digest is not that of the 17 bytes the key store "
         "would hold"},
        {"empty OEM_CUSTK", with({{9, {}}, {56, Bytes(40, 1)}, {57, Bytes(48, 1)}}),
         "record 0 at 0x538: kind 9: the secure boot key OEM_CUSTK is empty"},
        {"OEM_CUSTK of 5121 bytes", with({{9, Bytes(5121, 1)}, {56, Bytes(40, 1)}, {57, {1}}}),
         "record 0 at 0x538: kind 9: the secure boot key OEM_CUSTK of 5121 bytes does not fit "
         "the 5120 bytes it has in the key image"},
        {"OEM_EXT_RSA of 5000 bytes", with({{9, Bytes(32, 1)}, {56, Bytes(5000, 1)}, {57, {1}}}),
         "record 1 at 0x574: kind 56: the secure boot key OEM_EXT_RSA of 5000 bytes does not "
         "fit the 4096 bytes it has in the key image"},
        {"OEM_ROOT_RSA of 262145 bytes",
         with({{9, Bytes(32, 1)}, {56, Bytes(40, 1)}, {57, Bytes(262145, 1)}}),
         "record 2 at 0x5b8: kind 57: the secure boot key OEM_ROOT_RSA of 262145 bytes does "
         "not fit the 262144 bytes it has in the preboot image"},
        // The key write step comes before the flash steps, whatever the
        // order of the records.
        {"first refusal in step order",
         with({{9, Bytes(32, 1)}, {56, Bytes(5000, 1)}, {57, {1}}, {11, mac17}}),
         "record 3 at 0x1938: kind 11: a MAC address record holds 17 bytes; the key store "
         "takes 20"},
        {"every limit met",
         with({{9, Bytes(5120, 1)},
               {56, Bytes(4096, 1)},
               {57, Bytes(262144, 1)},
               {11, mac20, sha1_of(mac17)},
               {20, Bytes(240, 'U')}}),
         ""},
        // The later record of a kind is the one the key store and the
        // images keep.
        {"a later record replaces a refused one",
         with(boot_and({{56, Bytes(5000, 1)},
                        {10, Bytes(13, 1), sha1_of(Bytes(13, 2))},
                        {56, Bytes(40, 1)},
                        {10, Bytes(13, 1)}})),
         ""},
    };
    // The offsets in the messages follow from the record sizes. In the step order case record 1 is
    // at 0x574 and takes 28 + 5000 = 0x13a4 bytes, record 2 is at 0x1918 and takes 28 + 4 = 0x20,
    // so record 3 is at 0x1938.
    for (const Case& c : cases) {
        write("p.bin", std::string(c.image.begin(), c.image.end()));
        const vela_test::ProcessResult r = otppack({"verify", path("p.bin")});
        if (c.refusal.empty()) {
            EXPECT_EQ(r.out, "Hash check is ok\n" + path("p.bin") + ": pack is sound\n") << c.name;
            EXPECT_EQ(r.status, 0) << c.name;
        } else {
            // The integrity line is expected here too, which proves that the refusal comes from
            // the record checks and not from the payload digest.
            EXPECT_EQ(r.out, "Hash check is ok\n" + c.refusal + "\n" + path("p.bin") +
                                 ": pack is refused\n")
                << c.name;
            EXPECT_EQ(r.status, 1) << c.name;
        }
    }
}

// build refuses the same keys, naming the manifest's key line.
TEST_F(OtpPack, BuildRefusesWhatVerifyRefuses) {
    // These inputs miss the limits in turn: 17 bytes where 20 are needed, 239 where 240 are, 5000
    // where 4096 fit, and none at all. The digest refusals of verify have no case here, since
    // build computes the digests itself.
    write("mac17", "00:11:22:33:44:55");
    write("ulpk239", std::string(239, 'U'));
    write("ext5000", std::string(5000, 'E'));
    write("empty", "");
    struct Case {
        std::string keys;
        std::string error;  // after "otppack: "
    } const cases[] = {
        {"key 9 custk\nkey 56 ext_rsa\nkey 57 root_rsa\nkey 11 mac17\n",
         "key 11 " + path("mac17") +
             ": a MAC address record holds 17 bytes; the key store takes 20"},
        {"key 9 custk\nkey 56 ext_rsa\nkey 20 ulpk239\nkey 57 root_rsa\n",
         "key 20 " + path("ulpk239") +
             ": a ULPK record holds 239 bytes; the key store takes at least 240"},
        {"key 9 custk\nkey 56 ext5000\nkey 57 root_rsa\n",
         "key 56 " + path("ext5000") +
             ": the secure boot key OEM_EXT_RSA of 5000 bytes does not fit the 4096 bytes it has "
             "in the key image"},
        {"key 9 empty\nkey 56 ext_rsa\nkey 57 root_rsa\n",
         "key 9 " + path("empty") + ": the secure boot key OEM_CUSTK is empty"},
    };
    for (const Case& c : cases) {
        write("m.txt", "unique_id 01020304\notp_layout layout.bin\n" + c.keys);
        const vela_test::ProcessResult r = otppack({"build", path("m.txt"), path("p.bin")});
        EXPECT_EQ(r.status, 1) << c.keys;
        EXPECT_EQ(r.err, "otppack: " + c.error + "\n") << c.keys;
        EXPECT_EQ(r.out, "") << c.keys;
        // No case creates the output, so the file does not have to be removed between rounds.
        EXPECT_FALSE(fs::exists(dir_ / "p.bin")) << c.keys;
    }
}

// A directory where a file belongs is refused with a line, never a crash.
TEST_F(OtpPack, ADirectoryInPlaceOfAFileIsRefused) {
    fs::create_directories(dir_ / "d");
    const std::string d = path("d");
    // These two commands take the pack path directly, and their message lacks the "read error"
    // part that build puts before the reason.
    for (const char* command : {"verify", "list"}) {
        const vela_test::ProcessResult r = otppack({command, d});
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_EQ(r.err, "otppack: " + d + ": Is a directory\n") << command;
    }
    // The boot keys are complete, so a refusal cannot stem from a missing one.
    const std::string keys = "key 9 custk\nkey 56 ext_rsa\nkey 57 root_rsa\n";
    // The directory takes the place of a file in each kind of manifest line that names one:
    // layout, key and skip. The manifest itself is tried after the loop.
    const std::string cases[] = {
        "unique_id 01020304\notp_layout d\n" + keys,
        "unique_id 01020304\notp_layout layout.bin\nkey 10 d\n" + keys,
        "unique_id 01020304\notp_layout layout.bin\nskip d\n" + keys,
    };
    for (const std::string& manifest : cases) {
        write("m.txt", manifest);
        const vela_test::ProcessResult r = otppack({"build", path("m.txt"), path("p.bin")});
        EXPECT_EQ(r.status, 1) << manifest;
        EXPECT_EQ(r.err, "otppack: " + d + ": read error: Is a directory\n") << manifest;
    }
    const vela_test::ProcessResult r = otppack({"build", d, path("p.bin")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "otppack: " + d + ": read error: Is a directory\n");
    EXPECT_FALSE(fs::exists(dir_ / "p.bin"));
}

// A pack that cannot be written whole (here a file-size limit standing in
// for a full disk) leaves no part of itself behind.
TEST_F(OtpPack, AnOutputThatCannotBeWrittenWholeIsRemoved) {
    write("m.txt",
          "unique_id 01020304\notp_layout layout.bin\nkey 9 custk\nkey 56 ext_rsa\n"
          "key 57 root_rsa\n");
    // The output exists beforehand, so the test also covers a failed build over an earlier pack:
    // that file is expected to be gone, not left truncated.
    write("p.bin", std::string(4000, 'O'));  // an older pack
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // The new pack would take 1440 bytes, so a limit of 1024 stops it partway. Only the soft limit
    // is lowered, because an unprivileged process could not raise the hard limit again afterwards.
    const struct rlimit small = {1024, old.rlim_max};
    // Exceeding the limit raises SIGXFSZ, which by default kills the process. An ignored signal
    // stays ignored across exec, and the limit is inherited as well, so the child sees a failed
    // write it can report.
    void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const vela_test::ProcessResult r = otppack({"build", path("m.txt"), path("p.bin")});
    ::setrlimit(RLIMIT_FSIZE, &old);
    // The limit and the handler belong to the whole test process, so both are put back before the
    // assertions and before later tests write their files.
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "otppack: " + path("p.bin") + ": write failed\n");
    EXPECT_FALSE(fs::exists(dir_ / "p.bin"));
}

TEST_F(OtpPack, ListsSectionsAndRecords) {
    // The keys come before the layout here, so the listing must show the sections in manifest
    // order and not by type number.
    write("m.txt",
          "unique_id 01020304\nkey 9 custk\nkey 56 ext_rsa\nkey 57 root_rsa\n"
          "otp_layout layout.bin\n");
    ASSERT_EQ(otppack({"build", path("m.txt"), path("p.bin")}).status, 0);
    const std::string b = vela_test::slurp(path("p.bin"));
    std::string digest_hex;
    char two[3];
    // The expected payload digest is copied from bytes 16 to 35 of the pack itself. This checks
    // how it is printed, while the "(matches)" in the output shows that it was recomputed.
    for (std::size_t i = 16; i < 36; ++i) {
        // Without the cast a negative char would be sign-extended and print as eight digits, cut
        // to fit the buffer of two digits and a terminator.
        std::snprintf(two, sizeof two, "%02x", static_cast<uint8_t>(b[i]));
        digest_hex += two;
    }
    auto hex_of = [](const Bytes& d) {
        std::string h;
        char pair[3];
        for (uint8_t v : d) {
            std::snprintf(pair, sizeof pair, "%02x", v);
            h += pair;
        }
        return h;
    };
    const vela_test::ProcessResult r = otppack({"list", path("p.bin")});
    EXPECT_EQ(r.status, 0);
    // The offsets add up from the 36-byte header: section at 0x24, first record 12 bytes on at
    // 0x30, then steps of 32, 36 and 36 to 0x50, 0x74 and 0x98. That makes the key section 12 + 32
    // + 36 + 36 = 116 bytes, and 0x98 + 1288 = 1440 is the image size.
    EXPECT_EQ(r.out,
              "image: 1440 bytes, type 0, header size 36, payload size 1404\n"
              "unique id: 01020304\n"
              "payload digest: " +
                  digest_hex +
                  " (matches)\n"
                  "section at 0x24: type 2 (application keys), size 116\n"
                  "  3 records\n"
                  "  record 0 at 0x30: kind 9, length 3, digest "
                  "a9993e364706816aba3e25717850c26c9cd0d89d\n"
                  "  record 1 at 0x50: kind 56, length 8, digest " +
                  hex_of(sha1_of(Bytes(8, 'E'))) +
                  "\n"
                  "  record 2 at 0x74: kind 57, length 5, digest " +
                  hex_of(sha1_of(Bytes(5, 'R'))) +
                  "\n"
                  "section at 0x98: type 1 (OTP layout), size 1288\n");
}

TEST_F(OtpPack, UsageAndManifestErrors) {
    vela_test::ProcessResult r = otppack({});
    EXPECT_EQ(r.status, 2);
    // rfind with position 0 can match only at the start, so this is a prefix test. Wrong usage
    // goes to stderr with status 2, while requested help goes to stdout with status 0.
    EXPECT_EQ(r.err.rfind("usage: otppack build MANIFEST OUTPUT", 0), 0u) << r.err;
    r = otppack({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("usage: otppack", 0), 0u);

    write("short_layout", std::string(1279, 'L'));
    const std::string ok_keys = "key 9 custk\nkey 56 ext_rsa\nkey 57 root_rsa\n";
    struct Case {
        // Three of these manifests, those with a bad unique_id, an unknown word or a bad
        // header_size, also lack a layout and keys. The message expected is still the one for the
        // bad line, so line errors are reported before anything that is missing.
        std::string manifest;
        std::string error;  // after "otppack: "
    } const cases[] = {
        {"unique_id 0102030\n", path("m.txt") + ":1: unique_id takes 8 hex digits, got '0102030'"},
        {"unique_id 01020304\nkeys 9 custk\n",
         path("m.txt") +
             ":2: cannot read 'keys 9 custk' (expected unique_id, header_size, otp_layout, key or "
             "skip)"},
        {"otp_layout layout.bin\n" + ok_keys, path("m.txt") + ": no unique_id line"},
        {"unique_id 01020304\notp_layout short_layout\n" + ok_keys,
         path("short_layout") + ": an OTP layout holds 1280 bytes, this file 1279"},
        {"unique_id 01020304\notp_layout layout.bin\nkey 9 custk\nkey 57 root_rsa\n",
         "the secure boot key of kind 56 is missing"},
        {"unique_id 01020304\notp_layout layout.bin\nkey 17 custk\n" + ok_keys,
         "key kind 17 is not a valid application key"},
        {"unique_id 01020304\n" + ok_keys, "no otp_layout line"},
        {"unique_id 01020304\notp_layout nothere\n" + ok_keys, path("nothere") + ": cannot open"},
        {"unique_id 01020304\nheader_size 38\n",
         path("m.txt") + ":2: header_size must be a multiple of 4 from 36 to 65536, got '38'"},
    };
    for (const Case& c : cases) {
        write("m.txt", c.manifest);
        // Clears the output so that the check below speaks for this case alone; removing a file
        // that does not exist is not an error.
        fs::remove(dir_ / "p.bin");
        r = otppack({"build", path("m.txt"), path("p.bin")});
        EXPECT_EQ(r.status, 1) << c.manifest;
        EXPECT_EQ(r.err, "otppack: " + c.error + "\n") << c.manifest;
        EXPECT_FALSE(fs::exists(dir_ / "p.bin")) << c.manifest;
    }
}

}  // namespace
}  // namespace provtool_test
