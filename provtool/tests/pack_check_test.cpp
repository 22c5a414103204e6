// The pack integrity check and the payload hash check, on packs laid out by
// hand: the documented rejections with their exact lines, and packs whose
// sections or records do not tile their space.
#include "pack_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "pack_fixture.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace provtool_test {
namespace {

// Feeds hand-built packs to the integrity check and raw buffers to the hash check, and compares
// both the result code and the exact printed text. The case tables hold functions that build an
// image on demand; check() runs one image with standard output captured and returns code and text
// as an Outcome. One table covers the documented answers, the other sizes and counts that do not
// add up. A case that alters payload bytes after pack() has stored the digest must call rehash(),
// or the digest comparison would refuse the image before the section walk sees the change.
struct Outcome {
    int32_t result;
    std::string output;
};

// The call has to finish before the capture is read, so the result is kept in a variable first.
// The size passed is exactly that of the vector, with no slack behind the image.
Outcome check(const Bytes& image) {
    CaptureStdout();
    const int32_t result = provtool::pack_integrity_check(image.data(), image.size());
    return {result, GetCapturedStdout()};
}

// Printed once the payload digest matches. An expected text that starts with it therefore says
// that the header, size and digest were accepted and the sections or records were at fault.
const std::string kHashOk = "Hash check is ok\n";

struct Case {
    const char* name;
    std::function<Bytes()> image;
    int32_t result;
    // In the malformed table an empty text means that only the common error prefix is looked for;
    // in the documented table the text is compared as it stands.
    std::string output;
};

// The required boot keys stay in front, so a pack built from the result never fails for a missing
// key and the extra records alone decide the outcome.
std::vector<Record> keys_with(std::vector<Record> extra) {
    std::vector<Record> keys = boot_keys();
    keys.insert(keys.end(), extra.begin(), extra.end());
    return keys;
}

// Five data bytes make a record of 33 bytes, 8 of header, 20 of digest and 5 of data, which is
// padded to 36; the kind under test is thus met in a padded record.
Bytes with_key(uint32_t kind) {
    return pack({otp_layout_section(), app_key_section(keys_with({{kind, Bytes(5, 1)}}))});
}

// Kinds are printed in hexadecimal, so kind 59 appears as 0x3b in both places. The three lines
// stay well below the 200 characters of the buffer.
std::string bad_kind_lines(uint32_t kind) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "Invalid App Key type: 0x%x\nFailed to process APP Key 0x%x\nUnsupported app "
                  "keys present\n",
                  kind, kind);
    return kHashOk + text;
}

// The table is built on the first call and kept for the rest of the run, so the returned reference
// stays valid.
const std::vector<Case>& documented_cases() {
    static const std::vector<Case> cases = {
        {"sound pack", [] { return sound_pack(); }, 0, kHashOk},
        {"with a skipped section",
         [] {
             // The unknown content sits in front of the required sections, so the walk must step
             // over it by its size field, 20 bytes, to find them.
             return pack(
                 {section(4, Bytes(12, 0xEE)), otp_layout_section(), app_key_section(boot_keys())});
         },
         0, kHashOk},
        {"wider header",
         [] {
             // With a 64-byte header the payload begins 28 bytes later than usual; a walk that
             // assumed 36 would read the spare zero bytes as a section.
             return pack({otp_layout_section(), app_key_section(boot_keys())}, 64);
         },
         0, kHashOk},
        {"first word not zero",
         [] {
             Bytes b = sound_pack();
             put32(b, 0, 2);
             return b;
         },
         -6,
         "Error: Invalid Image package!The first section is not a Image hader, Section Type = "
         "0x2\n"},
        {"one byte too long",
         [] {
             // The sound pack is 36 bytes of header, 1288 of OTP layout section and 260 of key
             // section, 1584 or 0x630 in all. One more byte is already a mismatch, so trailing
             // data is not tolerated.
             Bytes b = sound_pack();
             b.push_back(0);
             return b;
         },
         -6,
         "Error: Invalid Image Size!Total Size should be = 0x630 while transferred size = "
         "0x631\n"},
        {"wrong payload digest",
         [] {
             Bytes b = sound_pack();
             // The stored digest occupies bytes 16 to 35, so this flips one bit in its fifth byte
             // and leaves the payload alone.
             b[20] ^= 1;
             return b;
         },
         -6,
         "IUImage Hash check Failed\nError: Image Hash Check Failed, Invalid IU image package\n"},
        {"no OTP layout", [] { return pack({app_key_section(boot_keys())}); }, -6,
         kHashOk + "Missing required section\n"},
        {"no app keys", [] { return pack({otp_layout_section()}); }, -6,
         kHashOk + "Missing required section\n"},
        {"empty payload", [] { return pack({}); }, -6, kHashOk + "Missing required section\n"},
        {"no records",
         [] {
             // The section is present but its count is zero, which gives the message about missing
             // keys and not the one about a missing section.
             return pack({otp_layout_section(), app_key_section({})});
         },
         -6, kHashOk + "Missing required customer app keys\n"},
        {"kind 56 only in another section",
         [] {
             // The first key section is complete and the second lacks 56. The refusal shows that
             // the three kinds are required in each key section and are not pooled over the pack.
             return pack({otp_layout_section(), app_key_section(boot_keys()),
                          app_key_section({{9, Bytes(4, 1)}, {57, Bytes(4, 1)}})});
         },
         -6, kHashOk + "Missing required customer app keys\n"},
        {"kind 59", [] { return with_key(59); }, -6, bad_kind_lines(59)},
        {"kind 64", [] { return with_key(64); }, -6, bad_kind_lines(64)},
        {"kind 17", [] { return with_key(17); }, -6, bad_kind_lines(17)},
        {"kind 8", [] { return with_key(8); }, -6, bad_kind_lines(8)},
        {"kind 75", [] { return with_key(75); }, -6, bad_kind_lines(75)},
        {"kinds 16 58 60 63 65 74",
         [] {
             // These are accepted neighbours of the refused kinds: 16 lies below 17, 58 and 60 on
             // either side of 59, 63 and 65 around 64, and 74 below 75. A limit that is off by one
             // would show in one table row or another.
             return pack(
                 {otp_layout_section(),
                  app_key_section(keys_with(
                      {{16, {1}}, {58, {2}}, {60, {3}}, {63, {4}}, {65, {5}}, {74, {6}}}))});
         },
         0, kHashOk},
        {"section type 3",
         [] {
             // An empty section is well formed at 8 bytes, so only its type can be the cause of
             // the refusal.
             return pack({otp_layout_section(), section(3, {}), app_key_section(boot_keys())});
         },
         -6, kHashOk + "Unrecognized section\n"},
        {"image header type inside the payload",
         [] {
             // Type 0 is accepted only as the first word of the image; the same value on a section
             // inside the payload is refused.
             return pack({section(0, {}), otp_layout_section(), app_key_section(boot_keys())});
         },
         -6, kHashOk + "Unrecognized section\n"},
    };
    return cases;
}

TEST(PackIntegrityCheck, DocumentedResultsAndLines) {
    for (const Case& c : documented_cases()) {
        const Outcome got = check(c.image());
        EXPECT_EQ(got.result, c.result) << c.name;
        EXPECT_EQ(got.output, c.output) << c.name;
    }
}

// Packs whose sizes would lead a careless walk outside the image: each is
// refused with -6 and a line that names the fault, never read past its end.
// The images are exact-size heap copies so that ASan sees any stray read.
const std::vector<Case>& malformed_cases() {
    static const std::vector<Case> cases = {
        // Shorter than the header, but what can be read is read: the type
        // (step 1), then H and P (step 2).
        {"too short for the type", [] { return Bytes(3, 0); }, -6,
         "Error: Invalid Image package!Size 0x3 is smaller than the 36-byte image header\n"},
        {"short, first word not zero",
         [] {
             Bytes b(20, 0);
             put32(b, 0, 5);
             return b;
         },
         -6,
         "Error: Invalid Image package!The first section is not a Image hader, Section Type = "
         "0x5\n"},
        {"too short for the sizes", [] { return Bytes(8, 0); }, -6,
         "Error: Invalid Image package!Size 0x8 is smaller than the 36-byte image header\n"},
        {"short, sizes readable", [] { return Bytes(20, 0); }, -6,
         "Error: Invalid Image Size!Total Size should be = 0x0 while transferred size = 0x14\n"},
        {"short, sizes matching",
         [] {
             // Header size 12 and payload size 8 add up to the real 20 bytes, so the size
             // comparison passes and the minimum header size has to catch it.
             Bytes b(20, 0);
             put32(b, 4, 12);
             put32(b, 8, 8);
             return b;
         },
         -6, "Error: Invalid Image package!Header size 0xc is smaller than 36\n"},
        {"header size below 36",
         [] {
             // H = 32 and P = size - 32: the header claims the digest as payload.
             Bytes b = sound_pack();
             put32(b, 4, 32);
             put32(b, 8, static_cast<uint32_t>(b.size() - 32));
             return b;
         },
         -6, "Error: Invalid Image package!Header size 0x20 is smaller than 36\n"},
        // H + P is taken in 32 bits: a sum that wraps to another size is a
        // size mismatch like any other.
        {"header plus payload wraps to another size",
         [] {
             // 0xFFFFFFF0 plus 0x20 is 0x100000010, which leaves 0x10 in 32 bits and is reported
             // as the expected size.
             Bytes b = sound_pack();
             put32(b, 4, 0xFFFFFFF0u);
             put32(b, 8, 0x20);
             return b;
         },
         -6,
         "Error: Invalid Image Size!Total Size should be = 0x10 while transferred size = "
         "0x630\n"},
        {"header plus payload wraps 32 bits",
         [] {
             // The payload size becomes 0x640, and 0xFFFFFFF0 plus 0x640 wraps to 0x630, exactly
             // the real size. Comparing the 32-bit sum alone would accept this image, so the
             // overflow needs a test of its own.
             Bytes b = sound_pack();
             put32(b, 4, 0xFFFFFFF0u);
             put32(b, 8, static_cast<uint32_t>(b.size() + 0x10));
             return b;
         },
         -6,
         "Error: Invalid Image Size!Header size 0xfffffff0 plus payload size 0x640 exceeds 32 "
         "bits\n"},
        {"section size 0",
         [] {
             Bytes b = pack({section(4, {}), otp_layout_section(), app_key_section(boot_keys())});
             // Offset 36 is the first section and its size field follows 4 bytes later. A size of
             // 0 would keep the walk on the same section for ever.
             put32(b, 36 + 4, 0);
             rehash(b);
             return b;
         },
         -6,
         kHashOk +
             "Error: Invalid Image package!Section at offset 0x24 has size 0x0, less than 8\n"},
        {"section size 7",
         [] {
             Bytes b = pack({otp_layout_section(), section(4, {}), app_key_section(boot_keys())});
             // The OTP layout section ends at 36 + 1288 = 1324, or 0x52c, where the altered
             // section starts. Size 7 is the largest value that cannot cover the 8-byte section
             // header.
             put32(b, 36 + 1288 + 4, 7);
             rehash(b);
             return b;
         },
         -6,
         kHashOk +
             "Error: Invalid Image package!Section at offset 0x52c has size 0x7, less than 8\n"},
        {"section past the payload",
         [] {
             Bytes b = pack({otp_layout_section(), app_key_section(boot_keys())});
             // The key section is 12 bytes of header and count plus records of 60, 68 and 76
             // bytes, 216 in all. With 220 it would end at 0x608, four bytes past the payload end.
             put32(b, 36 + 1288 + 4, 216 + 4);  // the last section
             rehash(b);
             return b;
         },
         -6,
         kHashOk +
             "Error: Invalid Image package!Section at offset 0x52c with size 0xdc runs past the "
             "payload end 0x604\n"},
        {"walk ends short of the payload end",
         [] {
             Bytes s = app_key_section(boot_keys());
             // The four bytes follow the section without being counted in its size field, so the
             // walk stops at 0x604 with too little left for another header. pack() takes the
             // digest afterwards, so no rehash is needed.
             s.insert(s.end(), {4, 0, 0, 0});
             return pack({otp_layout_section(), s});
         },
         -6,
         kHashOk +
             "Error: Invalid Image package!0x4 bytes at offset 0x604 are too few for a section "
             "header\n"},
        {"record count past the section",
         [] {
             Bytes s = app_key_section(boot_keys());
             // Offset 8 is the record count, right behind the section header. Three records are
             // present, so the fourth, index 3, would start exactly at the section end.
             put32(s, 8, 4);
             return pack({otp_layout_section(), s});
         },
         -6,
         kHashOk +
             "Error: Invalid Image package!App key record 3 at offset 0x604 runs past its section "
             "end 0x604\n"},
        {"record count near 2^32",
         [] {
             Bytes s = app_key_section(boot_keys());
             // The same fault at the same record as with a count of 4: records are checked one by
             // one against the section end, so the huge count is never reached.
             put32(s, 8, 0xFFFFFFFFu);
             return pack({otp_layout_section(), s});
         },
         -6,
         kHashOk +
             "Error: Invalid Image package!App key record 3 at offset 0x604 runs past its section "
             "end 0x604\n"},
        {"record length past the section",
         [] {
             Bytes s = app_key_section(boot_keys());
             // The first record now ends 4 bytes late, so the walk takes 40, the second record's
             // length, as a kind and the start of its digest as a length. The exact message would
             // depend on those digest bytes, which is why the expected text is left empty.
             put32(s, 12 + 4, 33);  // first record: 32 bytes of data, padded to 36 now
             return pack({otp_layout_section(), s});
         },
         -6, ""},
        {"record length 0xfffffffd (padding would wrap)",
         [] {
             Bytes s = app_key_section(boot_keys());
             // Rounding this length up to a multiple of 4 gives 2^32, which is 0 in 32 bits, and
             // the record would seem to have no data. It must be refused at record 0, whose offset
             // 0x538 is the section start 0x52c plus 12.
             put32(s, 12 + 4, 0xFFFFFFFDu);
             return pack({otp_layout_section(), s});
         },
         -6,
         kHashOk +
             "Error: Invalid Image package!App key record 0 at offset 0x538 runs past its section "
             "end 0x604\n"},
        {"app key section without room for its count",
         [] {
             // The section is 8 bytes long, valid as a section, but the 4-byte count would lie
             // outside it.
             return pack({otp_layout_section(), section(2, {})});
         },
         -6,
         kHashOk +
             "Error: Invalid Image package!App key section at offset 0x52c with size 0x8 has no "
             "room for its record count\n"},
        {"OTP layout section shorter than the layout",
         [] {
             // 1000 bytes of content and the 8-byte header make 1008, or 0x3f0, while a full
             // layout section needs 1288.
             return pack({section(1, Bytes(1000, 0)), app_key_section(boot_keys())});
         },
         -6,
         kHashOk +
             "Error: Invalid Image package!OTP layout section at offset 0x24 has size 0x3f0, too "
             "small for the 1280-byte layout\n"},
    };
    return cases;
}

TEST(PackIntegrityCheck, MalformedLayoutsAreRefused) {
    for (const Case& c : malformed_cases()) {
        const Bytes image = c.image();
        const Outcome got = check(image);
        EXPECT_EQ(got.result, -6) << c.name;
        // An empty expected text could only match silence, so such a case is held to the error
        // prefix instead.
        if (!c.output.empty()) {
            EXPECT_EQ(got.output, c.output) << c.name;
        } else {
            EXPECT_NE(got.output.find("Error: Invalid Image package!"), std::string::npos)
                << c.name << ": " << got.output;
        }
    }
}

TEST(PackHashCheck, ComparesAllTwentyBytes) {
    const Bytes abc = {'a', 'b', 'c'};
    Bytes digest = {0xa9, 0x99, 0x3e, 0x36, 0x47, 0x06, 0x81, 0x6a, 0xba, 0x3e,
                    0x25, 0x71, 0x78, 0x50, 0xc2, 0x6c, 0x9c, 0xd0, 0xd8, 0x9d};
    CaptureStdout();
    EXPECT_EQ(provtool::pack_hash_check(abc.data(), 3, digest.data(), 20), 0);
    EXPECT_EQ(GetCapturedStdout(), "Hash check is ok\n");

    // Flips the top bit of the twentieth byte only, 0x9d to 0x1d, so a comparison over fewer than
    // 20 bytes would still report a match.
    digest[19] ^= 0x80;
    CaptureStdout();
    EXPECT_EQ(provtool::pack_hash_check(abc.data(), 3, digest.data(), 20), -1);
    EXPECT_EQ(GetCapturedStdout(), "IUImage Hash check Failed\n");
}

// Each case has one bad argument and the rest in order, so each refusal has a single cause. With a
// size of 32 the digest buffer still holds only 20 bytes, so the size has to be refused before the
// digest is read.
TEST(PackHashCheck, RefusesMissingBuffersAndOtherDigestSizes) {
    const Bytes data(4, 0), digest(20, 0);
    struct {
        const uint8_t* package;
        const uint8_t* hash;
        uint32_t hash_size;
    } const cases[] = {{nullptr, digest.data(), 20},
                       {data.data(), nullptr, 20},
                       {data.data(), digest.data(), 16},
                       {data.data(), digest.data(), 32}};
    for (const auto& c : cases) {
        CaptureStdout();
        EXPECT_EQ(provtool::pack_hash_check(c.package, 4, c.hash, c.hash_size), -6);
        char expected[200];
        // The expected text is formatted at run time because the addresses change from run to run
        // and the C library decides how %p shows a null pointer.
        std::snprintf(expected, sizeof expected,
                      "Invalid arguments.pbPackage = %p, pbHash =%p, uHashSize = 0x%x\n",
                      static_cast<const void*>(c.package), static_cast<const void*>(c.hash),
                      c.hash_size);
        EXPECT_EQ(GetCapturedStdout(), expected);
    }
}

}  // namespace
}  // namespace provtool_test
