// Each step of the full flow failing on a simulated board, with packs made
// by hand: the step's lines and code, what the key store and flash hold
// afterwards (never a done-marker), and integrity rejections through the
// program.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "board.h"
#include "pack_fixture.h"

namespace provtool_test {
namespace {

// The last line provtool prints on a failed run, with the code padded to eight hex digits: 9 gives
// 0x00000009. It is kept apart from the step's own lines so that a table row can hold the code as
// a number.
std::string failed(unsigned code) {
    char line[64];
    std::snprintf(line, sizeof line, "main,208 fail to invoke progam :0x%08x\n", code);
    return line;
}

// Both sizes are printed in hex, the expected one first. The casts are needed because %x takes an
// unsigned int, which is narrower than size_t on 64-bit platforms.
std::string size_line(std::size_t should, std::size_t transferred) {
    char line[200];
    std::snprintf(line, sizeof line,
                  "Error: Invalid Image Size!Total Size should be = 0x%x while transferred size = "
                  "0x%x\n",
                  static_cast<unsigned>(should), static_cast<unsigned>(transferred));
    return line;
}

// The line is expected once per preboot copy: eight copies of 262144 bytes make 2097152, which is
// the size 200000 shown here in hex.
const std::string kMtd1Info = "mtd device type[3], flags[c00] size[200000] erasesize[10000]\n";
// Expected once for mtd12 and once for mtd13, so a run that fails on the first of them shows it
// once and a run that reaches the second shows it twice.
const std::string kMtdKeyInfo = "mtd device type[3], flags[c00] size[20000] erasesize[10000]\n";
const std::string kHdcp = "process HDCP_Key\n";

// The lines of a pack with boot keys of the given lengths and one HDCP key,
// up to the end of each step.
std::string up_to_write() {
    // The progress line comes before the key file is written, so this prefix also fits runs in
    // which that very write fails.
    return "Full factory flow\nHash check is ok\n" + kHdcp;
}
std::string up_to_check() {
    // Status lines follow only after the write step has finished for all records. A case with
    // further records therefore cannot use this prefix and spells out its own order.
    return up_to_write() + "\tStatus HDCP_Key.store :   Valid\n";
}
// The default lengths 32, 40 and 48 have to match the records boot_keys() makes. Cases that use
// boot_keys_sized pass the changed lengths here too, since the program prints the length of each
// record before it judges whether the key fits.
std::string up_to_boot_keys(int custk = 32, int ext_rsa = 40, int root_rsa = 48) {
    return up_to_check() + "process OEM_CUSTK.store, uKeySize = " + std::to_string(custk) +
           "\nprocess OEM_EXT_RSA.store, uKeySize = " + std::to_string(ext_rsa) +
           "\nprocess OEM_ROOT_RSA.store, uKeySize = " + std::to_string(root_rsa) + "\n";
}
std::string up_to_load(int custk = 32, int ext_rsa = 40, int root_rsa = 48) {
    // The preboot line is printed before production.subimg is opened, so this is the common prefix
    // of the load failures and of the size checks on the preboot image.
    return up_to_boot_keys(custk, ext_rsa, root_rsa) + "process production preboot\n";
}
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += s;
    }
    return out;
}
// Stands for a run whose eight preboot copies were all written. There is no parameter for
// OEM_ROOT_RSA because the cases that get this far keep it at 48 bytes.
std::string up_to_preboot(int custk = 32, int ext_rsa = 40) {
    return up_to_load(custk, ext_rsa) + repeat(kMtd1Info, 8);
}

// The digest is left out, and runs with this record expect the status Valid. Cases that need a
// wrong digest copy the record and set one.
const Record kHdcpKey{10, Bytes(13, 0xA0)};

// The integrity check's lines, then the flow's.
std::string integrity(const std::string& lines) {
    // Nothing has been written to the board when these lines appear, so the rows that use them
    // list an empty key store and no flash device, with code 9.
    return "Full factory flow\n" + lines + "Integrity check of input file failed\n";
}

Bytes pack_with(std::vector<Record> records) {
    // The layout section comes first and the application keys second. The zero-size case relies on
    // the layout being the first section when it computes an offset.
    return pack({otp_layout_section(), app_key_section(records)});
}
// The extra records go last on purpose. When one of them is refused, the HDCP key has already been
// stored, which is why those cases expect kHdcpWritten and not an empty key store. Only the boot
// keys and the HDCP key are sound by themselves; the extra records may be faulty.
Bytes sound_pack_with(std::vector<Record> extra) {
    std::vector<Record> records = boot_keys();
    records.push_back(kHdcpKey);
    records.insert(records.end(), extra.begin(), extra.end());
    return pack_with(records);
}
std::vector<Record> boot_keys_sized(std::size_t custk, std::size_t ext_rsa, std::size_t root_rsa) {
    // The fill byte equals the kind (0x09 is 9, 0x38 is 56, 0x39 is 57), so the three keys can be
    // told apart in an image.
    return {{9, Bytes(custk, 0x09)}, {56, Bytes(ext_rsa, 0x38)}, {57, Bytes(root_rsa, 0x39)}};
}

// The order matters: records of b come after those of a, and a later record of the same kind
// replaces an earlier one.
std::vector<Record> plus_records(std::vector<Record> a, const std::vector<Record>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

using Names = std::set<std::string>;
// What the write step leaves once the unique id and the one HDCP key are stored: the key file and
// its hash companion count as two entries.
const Names kHdcpWritten = {"Unique_ID.bin", "HDCP_Key.store", "HDCP_Key.store.hash"};
Names plus(Names names, const Names& more) {
    names.insert(more.begin(), more.end());
    return names;
}

// One failing run: what the board holds beforehand, the fault to inject, and the exact output and
// traces expected afterwards.
struct StepCase {
    const char* name;
    Bytes pack;
    // Key-store entries made before the run; "" content with a trailing "/"
    // in the name makes a directory.
    std::vector<std::pair<std::string, std::string>> keystore;
    // Variables that make the simulated flash, file system or TEE fail at a chosen point, such as
    // memerase:mtd1:3 for the third erase of mtd1. Empty when the pack or the key-store contents
    // alone cause the failure.
    std::vector<std::string> env;
    // Holds the output without its last line, which the test appends from the code below.
    std::string out;  // "%K" stands for the key-store directory
    unsigned code;
    // The complete listing, including entries made before the run. A directory seeded as
    // "Unique_ID.bin/" is therefore listed here as "Unique_ID.bin".
    Names written;       // the key store afterwards
    // Opened does not mean written: a device whose erase, write or close is made to fail is listed
    // as well.
    Names flash_opened;  // the devices the run opened
};

// Longer than the root keys of 48 and 64 bytes used with it, so part of the image stays visible
// behind the key that is laid over its start.
const std::string kProduction(1000, 'P');
const std::pair<std::string, std::string> kProductionEntry{"production.subimg", kProduction};

// The rows follow the order of the flow, and the codes do not rise with it: integrity 9, key write
// 11, key check 13, boot keys 12, production load 15, preboot 16, key areas 17, layout file 14,
// OTP programming 8. A row's expected files and devices grow with the steps that ran before its
// failure.
std::vector<StepCase> step_cases() {
    const Bytes sound = sound_pack_with({});
    Bytes bad_digest = sound;
    // Flipping one bit keeps the length right, so the size check passes and the digest is what
    // refuses the pack.
    bad_digest.back() ^= 1;
    Bytes one_longer = sound;
    // The digest is not redone for the added byte. The expected output has only the size line,
    // which shows that the length is checked before the hash.
    one_longer.push_back(0);
    Bytes zero_section =
        pack({otp_layout_section(), section(4, Bytes(8, 0)), app_key_section(boot_keys())});
    // Clears the size field of the second section: 36 bytes of pack header, 1288 of layout section
    // (8 of section header and 1280 of layout), then 4 to step over the section type. The section
    // itself starts at 36 + 1288 = 1324, the 0x52c in the expected message.
    put32(zero_section, 36 + 1288 + 4, 0);
    // Without a new digest the pack would already be refused by the hash check and the section
    // walk would not be reached.
    rehash(zero_section);
    // A MAC address digest over all 20 record bytes, not the 17 stored.
    const Bytes mac(20, '7');
    const Record mac_digest_of_20{11, mac, sha1_of(mac)};
    Record mismatched = kHdcpKey;
    // The pack is still consistent as a whole, so integrity and writing succeed. Only the check
    // step, which compares the stored file with the record's digest, reports Crashed.
    mismatched.digest = sha1_of(Bytes(13, 0xA1));
    // The seeded image is still there after a failed run, because only the finishing step of a
    // successful run removes it.
    const Names with_production = plus(kHdcpWritten, {"production.subimg"});
    const Names all_flash = {"mtd1", "mtd12", "mtd13"};
    return {
        {"payload digest",
         bad_digest,
         {},
         {},
         integrity("IUImage Hash check Failed\n"
                   "Error: Image Hash Check Failed, Invalid IU image package\n"),
         9,
         {},
         {}},
        {"one byte past H+P",
         one_longer,
         {},
         {},
         integrity(size_line(sound.size(), one_longer.size())),
         9,
         {},
         {}},
        {"section type 3",
         pack({otp_layout_section(), section(3, Bytes(4, 0)), app_key_section(boot_keys())}),
         {},
         {},
         integrity("Hash check is ok\nUnrecognized section\n"),
         9,
         {},
         {}},
        {"no application keys",
         pack({otp_layout_section()}),
         {},
         {},
         integrity("Hash check is ok\nMissing required section\n"),
         9,
         {},
         {}},
        {"kind 59",
         sound_pack_with({{59, Bytes(4, 1)}}),
         {},
         {},
         integrity("Hash check is ok\nInvalid App Key type: 0x3b\n"
                   "Failed to process APP Key 0x3b\nUnsupported app keys present\n"),
         9,
         {},
         {}},
        {"section of size 0",
         zero_section,
         {},
         {},
         integrity("Hash check is ok\nError: Invalid Image package!Section at offset 0x52c has "
                   "size 0x0, less than 8\n"),
         9,
         {},
         {}},
        {"unique id refused",
         sound,
         {{"Unique_ID.bin/", ""}},
         {},
         "Full factory flow\nHash check is ok\nFailed to write Unique_ID.bin\n"
         "Failed to write Unique ID to board, please check it\n"
         "Failed to write application keys\n",
         11,
         {"Unique_ID.bin"},
         {}},
        {"hash companion refused",
         sound,
         {{"HDCP_Key.store.hash/", ""}},
         {},
         up_to_write() + "Failed to write HDCP_Key.store.hash\nFailed to process APP Key 0xa\n"
                         "Failed to write app keys\nFailed to write application keys\n",
         11,
         kHdcpWritten,
         {}},
        {"MAC address of 17 bytes",
         sound_pack_with({{11, Bytes(17, '0')}}),
         {},
         {},
         up_to_write() +
             "process Store the Mac address data\nInvalid Mac address length=17, It should be "
             "20\nFailed to process APP Key 0xb\nFailed to write app keys\n"
             "Failed to write application keys\n",
         11,
         kHdcpWritten,
         {}},
        {"ULPK of 239 bytes",
         sound_pack_with({{20, Bytes(239, 'U')}}),
         {},
         {},
         up_to_write() +
             "process Secure store: ULPK Key (ULI Format):\nInvalid ULPK length=239, It should "
             "be at least 240\nFailed to process APP Key 0x14\nFailed to write app keys\n"
             "Failed to write application keys\n",
         11,
         kHdcpWritten,
         {}},
        {"digest of other data",
         pack_with({boot_keys()[0], boot_keys()[1], boot_keys()[2], mismatched}),
         {},
         {},
         up_to_write() +
             "\tStatus HDCP_Key.store :   Crashed\nFailed while processing APP Key 0xa\n"
             "Failed to check app keys\nFailed to check application keys\n",
         13,
         kHdcpWritten,
         {}},
        {"MAC digest of 20 bytes",
         sound_pack_with({mac_digest_of_20}),
         {},
         {},
         up_to_write() + "process Store the Mac address data\n\tStatus HDCP_Key.store :   Valid\n"
                         "\tStatus MAC_ADDR :   Crashed\nFailed while processing APP Key 0xb\n"
                         "Failed to check app keys\nFailed to check application keys\n",
         13,
         plus(kHdcpWritten, {"MAC_ADDR", "MAC_ADDR.hash"}),
         {}},
        {"empty OEM_CUSTK",
         pack_with({{9, {}}, {56, Bytes(40, 0x38)}, {57, Bytes(48, 0x39)}, kHdcpKey}),
         {},
         {},
         up_to_check() + "process OEM_CUSTK.store, uKeySize = 0\nInvalid data package\n"
                         "Failed to process APP Key 0x9\nFailed to load secure boot keys\n"
                         "Cannot read secure boot key stores\n",
         12,
         kHdcpWritten,
         {}},
        {"production.subimg missing",
         sound,
         {},
         {},
         up_to_load() + "open %K/production.subimg failed\nUnable to load production.subimg\n",
         15,
         kHdcpWritten,
         {}},
        {"production.subimg empty",
         sound,
         {{"production.subimg", ""}},
         {},
         up_to_load() + "Invalid data package\nUnable to load production.subimg\n",
         15,
         with_production,
         {}},
        {"production.subimg too large",
         sound,
         {{"production.subimg", std::string(262145, 'P')}},
         {},
         up_to_load() +
             "production.subimg of 262145 bytes does not fit the 262144 bytes it has in the "
             "preboot image\nCan't update preboot area! Error code = -1\n"
             "Unable to update preboot\n",
         16,
         with_production,
         {}},
        {"OEM_ROOT_RSA too large",
         pack_with(plus_records(boot_keys_sized(32, 40, 262148), {kHdcpKey})),
         {kProductionEntry},
         {},
         up_to_load(32, 40, 262148) +
             "OEM_ROOT_RSA of 262148 bytes does not fit the 262144 bytes it has in the preboot "
             "image\nCan't update preboot area! Error code = -1\nUnable to update preboot\n",
         16,
         with_production,
         {}},
        {"third preboot copy",
         sound,
         {kProductionEntry},
         {"VELA_MTD_FAIL=memerase:mtd1:3"},
         up_to_load() + repeat(kMtd1Info, 3) +
             "mtd erase fail, block_align_addr = 80000, block_align_size = 40000\n"
             "write preboot block 2 error\nCan't update preboot area! Error code = -1\n"
             "Unable to update preboot\n",
         16,
         with_production,
         {"mtd1"}},
        {"OEM_EXT_RSA too large",
         pack_with(plus_records(boot_keys_sized(32, 4097, 48), {kHdcpKey})),
         {kProductionEntry},
         {},
         up_to_preboot(32, 4097) +
             "OEM_EXT_RSA of 4097 bytes does not fit the 4096 bytes it has in the key image\n"
             "Can't update key1st/key2nd! Error code = -1\nUnable to update key1st and key2nd\n",
         17,
         with_production,
         {"mtd1"}},
        {"OEM_CUSTK too large",
         pack_with(plus_records(boot_keys_sized(5121, 40, 48), {kHdcpKey})),
         {kProductionEntry},
         {},
         up_to_preboot(5121) +
             "OEM_CUSTK of 5121 bytes does not fit the 5120 bytes it has in the key image\n"
             "Can't update key1st/key2nd! Error code = -1\nUnable to update key1st and key2nd\n",
         17,
         with_production,
         {"mtd1"}},
        {"key1st write",
         sound,
         {kProductionEntry},
         {"VELA_MTD_FAIL=write:mtd12"},
         up_to_preboot() + kMtdKeyInfo +
             "write data fail\nwrite key 1st error\nCan't update key1st/key2nd! Error code = -1\n"
             "Unable to update key1st and key2nd\n",
         17,
         with_production,
         {"mtd1", "mtd12"}},
        {"key2nd write",
         sound,
         {kProductionEntry},
         {"VELA_MTD_FAIL=write:mtd13"},
         up_to_preboot() + kMtdKeyInfo + kMtdKeyInfo +
             "write data fail\nwrite key 2nd error\nCan't update key1st/key2nd! Error code = -1\n"
             "Unable to update key1st and key2nd\n",
         17,
         with_production,
         all_flash},
        {"key2nd close",
         sound,
         {kProductionEntry},
         {"VELA_MTD_FAIL=close:mtd13"},
         up_to_preboot() + kMtdKeyInfo + kMtdKeyInfo +
             "close mtd device fail\nwrite key 2nd error\n"
             "Can't update key1st/key2nd! Error code = -1\nUnable to update key1st and key2nd\n",
         17,
         with_production,
         all_flash},
        // A layout left by an earlier run that failed at the OTP step, and
        // this run's write of its own failing: the stale layout must not be
        // burnt in its place.
        {"layout file not written",
         sound,
         {kProductionEntry, {"otp_pack.bin", std::string(1280, '\x01')}},
         {"VELA_FS_FAIL_RENAME=otp_pack.bin"},
         up_to_preboot() + kMtdKeyInfo + kMtdKeyInfo +
             "process Store the OTP key Layout\nFailed to write otp_pack.bin\n"
             "Cannot read OTP layout\n",
         14,
         plus(with_production, {"otp_pack.bin"}),
         all_flash},
        {"TEE session",
         sound,
         {kProductionEntry},
         {"VELA_TEE_FAIL_OPEN=0xFFFF0008"},
         up_to_preboot() + kMtdKeyInfo + kMtdKeyInfo +
             "process Store the OTP key Layout\nOTP_TZInitialize:97: ret=0xffff0008\n"
             "TZ initialize failed\nCannot program OTP!\n",
         8,
         plus(with_production, {"otp_pack.bin"}),
         all_flash},
        {"layout command",
         sound,
         {kProductionEntry},
         {"VELA_TEE_FAIL_INVOKE=0xE001:0xFFFF3024"},
         up_to_preboot() + kMtdKeyInfo + kMtdKeyInfo +
             "process Store the OTP key Layout\nZR_OTP_VIV_Layout_Program:186: ret=0xffff3024\n"
             "Cannot program OTP!\n",
         8,
         plus(with_production, {"otp_pack.bin"}),
         all_flash},
    };
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    // The search resumes behind the inserted text, so a replacement that itself contains the
    // searched text is not expanded again and the loop ends. The searched text must not be empty,
    // as it would then be found at each position.
    for (std::size_t at = s.find(from); at != std::string::npos;
         at = s.find(from, at + to.size())) {
        s.replace(at, from.size(), to);
    }
    return s;
}

// Adds nothing to Board and gives these tests their own suite name. GoogleTest makes a new fixture
// object per test but not per table row, so the tests that loop over cases reset the board
// themselves.
class FlowSteps : public Board {};

// Runs the rows one after another on a freshly emptied board and compares output, exit status, key
// store, opened devices and chip state. The row name is attached to each check, since a failure
// does not stop the loop.
TEST_F(FlowSteps, EachStepFailsWithItsLinesAndCode) {
    for (const StepCase& c : step_cases()) {
        fs::remove_all(keystore());
        fs::remove_all(flash());
        // The chip state outlives a run, so without this a layout burnt for one row would be
        // carried into the next.
        fs::remove(tee_state());
        fs::create_directories(keystore());
        fs::create_directories(flash());
        for (const auto& [name, content] : c.keystore) {
            // A directory occupying the name of a file the program wants to write makes that write
            // fail without any injected fault. Names in the table must not be empty, because
            // back() needs a last character.
            if (name.back() == '/') {
                fs::create_directories(keystore() / name);
            } else {
                write(keystore() / name, content);
            }
        }
        // Building the string from an iterator pair keeps zero bytes, of which the packs contain
        // many.
        write(root_ / "pack.bin", std::string(c.pack.begin(), c.pack.end()));
        const auto run = provtool({path("pack.bin")}, c.env);
        // The key-store path is known only once the board exists, so the table carries %K and it
        // is filled in here.
        EXPECT_EQ(run.out, replace_all(c.out, "%K", keystore().string()) + failed(c.code))
            << c.name;
        EXPECT_EQ(run.err, "") << c.name;
        // The exit status is the same for all these steps; only the code in the last output line
        // tells them apart.
        EXPECT_EQ(run.status, 251) << c.name;
        // Comparing whole sets also shows that there is no done-marker and no leftover temporary
        // file.
        EXPECT_EQ(keystore_names(), c.written) << c.name;
        Names opened;
        for (const char* device : {"mtd1", "mtd12", "mtd13"}) {
            // A .log file beside the device is taken as the sign that the run opened it. For the
            // oversized OEM_ROOT_RSA none is expected, so the size must be refused before flash is
            // opened.
            if (fs::exists(flash() / (std::string(device) + ".log"))) {
                opened.insert(device);
            }
        }
        EXPECT_EQ(opened, c.flash_opened) << c.name;
        // Inequality is enough here: runs that stop early do not reach the chip, and its state was
        // removed before the run.
        EXPECT_NE(state_line("layout_programs"), "layout_programs 1") << c.name;
    }
}

// The marker is looked up in a key-store directory too long to form its
// path: the run is refused before the pack is read, and the board is not
// said to be provisioned.
TEST_F(FlowSteps, AKeyStorePathThatDoesNotFitRefusesTheRun) {
    // These bytes would fail the integrity check with lines of their own, so their absence from
    // the output shows that the marker lookup came first.
    write(root_ / "pack.bin", "not a pack");
    // The separator, 120 letters and "/keyinjection.done" already make 1 + 120 + 18 = 139
    // characters, over the limit of 127 however short the board's own directory is.
    const std::string dir = keystore().string() + "/" + std::string(120, 'd');
    const auto run = provtool({path("pack.bin")}, {"MORVEN_KEYSTORE_PATH=" + dir});
    // Code 18 keeps this apart from code 7, which reports a board that already carries the marker.
    EXPECT_EQ(run.out, "Full factory flow\nError! Key-store path " + dir +
                           "/keyinjection.done is longer than 127 characters, refused\n"
                           "Error! Cannot check for key injection on this board\n" +
                           failed(18));
    EXPECT_EQ(run.status, 251);
}

// Every step succeeds but the done-marker cannot be written: the run fails,
// so that the board does not silently accept another run. The layout has
// been burnt; the entries the finishing step would remove stay, as after
// any failed run.
TEST_F(FlowSteps, AMarkerThatCannotBeWrittenFailsTheRun) {
    const Bytes image = sound_pack_with({});
    write(root_ / "pack.bin", std::string(image.begin(), image.end()));
    write(keystore() / "production.subimg", kProduction);
    // The fault hits only the rename onto the marker's name, so the earlier files, otp_pack.bin
    // among them, are written normally.
    const auto run = provtool({path("pack.bin")}, {"VELA_FS_FAIL_RENAME=keyinjection.done"});
    // The success line is missing although the chip was programmed, because it belongs to a run
    // that also managed to write its marker.
    EXPECT_EQ(run.out, up_to_preboot() + kMtdKeyInfo + kMtdKeyInfo +
                           "process Store the OTP key Layout\n"
                           "Failed to write keyinjection.done\n"
                           "Error! Failed to mark key injection as done on this board\n" +
                           failed(19));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 251);
    // Burning comes before the marker, so the layout counts as programmed even though the run is
    // reported as failed.
    EXPECT_EQ(state_line("layout_programs"), "layout_programs 1");
    // A successful run ends without production.subimg and otp_pack.bin in the key store; here both
    // remain.
    EXPECT_EQ(keystore_names(), plus(kHdcpWritten, {"production.subimg", "otp_pack.bin"}));
}

// otppack verify refuses exactly the packs whose records the flow refuses,
// so a pack it passes never fails a board halfway.
TEST_F(FlowSteps, OtppackVerifyRefusesWhatTheFlowRefuses) {
    const Bytes mac20(20, '7');
    // Equal to the first 17 bytes of mac20, the part that is stored, so its digest is the one the
    // check step needs for a 20-byte record.
    const Bytes mac17(17, '7');
    // Rows carry no expected result, only a pack. Several sit on both sides of a limit: ULPK needs
    // 240 bytes (96 + 144), OEM_CUSTK may take the whole key image of 5120, OEM_EXT_RSA the 4096
    // left after offset 1024, and OEM_ROOT_RSA one preboot copy of 262144.
    struct Case {
        const char* name;
        Bytes pack;
    } const cases[] = {
        {"sound", sound_pack_with({})},
        {"MAC address of 17 bytes", sound_pack_with({{11, mac17}})},
        {"MAC address of 20 bytes", sound_pack_with({{11, mac20, sha1_of(mac17)}})},
        {"MAC digest over 20 bytes", sound_pack_with({{11, mac20, sha1_of(mac20)}})},
        {"ULPK of 239 bytes", sound_pack_with({{20, Bytes(239, 'U')}})},
        {"ULPK of 240 bytes", sound_pack_with({{20, Bytes(240, 'U')}})},
        {"digest of other data", sound_pack_with({{33, Bytes(5, 1), sha1_of(Bytes(5, 2))}})},
        {"empty OEM_EXT_RSA", pack_with(plus_records(boot_keys_sized(32, 0, 48), {kHdcpKey}))},
        {"largest boot keys",
         pack_with(plus_records(boot_keys_sized(5120, 4096, 262144), {kHdcpKey}))},
        {"OEM_CUSTK too large", pack_with(plus_records(boot_keys_sized(5121, 40, 48), {kHdcpKey}))},
        {"OEM_EXT_RSA too large",
         pack_with(plus_records(boot_keys_sized(32, 4097, 48), {kHdcpKey}))},
        {"OEM_ROOT_RSA too large",
         pack_with(plus_records(boot_keys_sized(32, 40, 262145), {kHdcpKey}))},
        {"later records replace refused ones",
         pack_with(plus_records(
             boot_keys_sized(32, 5000, 48),
             {{33, Bytes(5, 1), sha1_of(Bytes(5, 2))}, {56, Bytes(40, 1)}, {33, Bytes(5, 1)}}))},
    };
    for (const Case& c : cases) {
        // An accepted pack leaves keyinjection.done behind. If it stayed, the next run would be
        // refused for the marker and not for its pack, and the comparison would mean nothing.
        fs::remove_all(keystore());
        fs::remove_all(flash());
        fs::remove(tee_state());
        fs::create_directories(keystore());
        fs::create_directories(flash());
        // The flow needs this image on the board while verify is given only the pack. Without it
        // even a sound pack would fail with code 15 and the two programs would disagree.
        write(keystore() / "production.subimg", kProduction);
        write(root_ / "pack.bin", std::string(c.pack.begin(), c.pack.end()));
        const auto verified = vela_test::run_program({OTPPACK_PATH, "verify", path("pack.bin")});
        const auto run = provtool({path("pack.bin")});
        // Checks that both accept or both refuse. The two outputs are printed on a mismatch
        // because the statuses alone do not show which record was judged differently.
        EXPECT_EQ(verified.status == 0, run.status == 0) << c.name << "\notppack:\n"
                                                         << verified.out << "provtool:\n"
                                                         << run.out;
    }
}

// Records and layouts that occur twice: the later one wins everywhere. A key
// file left by an earlier attempt, readable by all, is replaced by an
// owner-only one; no temporary file stays behind.
TEST_F(FlowSteps, LaterRecordsAndLayoutsWin) {
    // Longer than the nine bytes that replace it, so a write over the old content without
    // shortening the file would leave a visible tail.
    write(keystore() / "CustBlob.bin", "stale blob from an earlier attempt");
    // Set explicitly, so that the starting mode does not depend on the umask of the test process.
    fs::permissions(keystore() / "CustBlob.bin", fs::perms(0644));
    std::vector<Record> records = boot_keys();
    // boot_keys() already holds a 48-byte record of kind 57; this one has another length and fill,
    // so the flash contents show which was used.
    records.push_back({57, Bytes(64, 0x5B)});
    records.push_back({33, Bytes(7, 0x01)});
    records.push_back({33, Bytes(9, 0x02)});
    // The layouts stand on either side of the key section, so the later one must win even when the
    // two are not adjacent.
    const Bytes image =
        pack({otp_layout_section(0x11), app_key_section(records), otp_layout_section(0x33)});
    write(root_ / "pack.bin", std::string(image.begin(), image.end()));
    write(keystore() / "production.subimg", kProduction);
    const auto run = provtool({path("pack.bin")});
    // Progress lines appear for replaced records too. Both CustBlob.bin lines read Valid although
    // the file holds only the second record's nine bytes, so the first record is not judged by its
    // own digest. The layout is stored twice but programmed once, after both have been seen.
    EXPECT_EQ(
        run.out,
        "Full factory flow\nHash check is ok\nprocess Secure store: Customer blob:\n"
        "process Secure store: Customer blob:\n\tStatus CustBlob.bin :   Valid\n"
        "\tStatus CustBlob.bin :   Valid\nprocess OEM_CUSTK.store, uKeySize = 32\n"
        "process OEM_EXT_RSA.store, uKeySize = 40\nprocess OEM_ROOT_RSA.store, uKeySize = 48\n"
        "process OEM_ROOT_RSA.store, uKeySize = 64\nprocess production preboot\n" +
            repeat(kMtd1Info, 8) + kMtdKeyInfo + kMtdKeyInfo +
            "process Store the OTP key Layout\nprocess Store the OTP key Layout\n"
            "Success to program otp package\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read(keystore() / "CustBlob.bin"), std::string(9, '\x02'));
    EXPECT_EQ(fs::status(keystore() / "CustBlob.bin").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    // The finishing step has removed production.subimg and otp_pack.bin and left the marker.
    EXPECT_EQ(keystore_names(),
              (Names{"Unique_ID.bin", "CustBlob.bin", "CustBlob.bin.hash", "keyinjection.done"}));
    // The 1001 bytes are 64 of the later root key, the 936 bytes of the image from offset 64 on,
    // and the first zero of the padding. With the earlier 48-byte key, bytes 48 to 63 would still
    // be image bytes.
    EXPECT_EQ(read(flash() / "mtd1").substr(0, 1001),
              std::string(64, '\x5B') + kProduction.substr(64) + '\0');
    EXPECT_EQ(burnt_layout(), std::string(1280, '\x33'));
}

}  // namespace
}  // namespace provtool_test
