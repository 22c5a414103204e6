// Key-store paths, the entry check and the entry removal on a scratch
// key-store directory.
#include "keystore_entry.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "keystore_path.h"
#include "test_dir.h"

namespace fs = std::filesystem;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace provtool {
namespace {

// SHA-1("abc"), FIPS 180 example.
const std::string kAbcDigest(
    "\xa9\x99\x3e\x36\x47\x06\x81\x6a\xba\x3e\x25\x71\x78\x50\xc2\x6c\x9c\xd0\xd8\x9d", 20);

// Points MORVEN_KEYSTORE_PATH at a scratch directory for the length of one test, so that entry
// names given to the key-store calls resolve there and not under the default directory. The
// file-level helpers write the entry and its .hash file side by side in dir_.
class KeyStore : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = vela_test::fresh_test_dir("provtool-ks");
        ::setenv("MORVEN_KEYSTORE_PATH", dir_.c_str(), 1);
    }
    // The variable belongs to the whole process, so it is dropped here; left set, it would send a
    // later test that expects the default into a directory that no longer exists.
    void TearDown() override {
        ::unsetenv("MORVEN_KEYSTORE_PATH");
        fs::remove_all(dir_);
    }
    // The stream is a temporary that closes at the end of the statement, so the content is in the
    // file before the code under test opens it. Binary mode and a sized string keep digest bytes
    // unchanged.
    void write(const std::string& name, const std::string& content) {
        std::ofstream(dir_ / name, std::ios::binary) << content;
    }
    fs::path dir_;

  public:
    // Public because the lambdas in the case table get a plain KeyStore reference, through which a
    // derived test class may not reach protected members. The path is joined as text since the
    // expected lines quote it letter by letter.
    std::string path(const std::string& name) const { return dir_.string() + "/" + name; }
};

TEST_F(KeyStore, EntryCheckResultsAndLines) {
    struct Case {
        const char* name;
        const char* file;  // null: no entry file
        std::string hash;  // "-": no .hash file
        int32_t result;
        // Takes the fixture as an argument: a lambda turns into a plain function pointer only
        // without captures, so it cannot use the test's own this to build the scratch paths.
        std::string (*output)(const KeyStore&);
    };
    // Each result has its own cause: -1 for a digest that differs, -2 for a .hash file that cannot
    // be opened, -3 for one that is too short, -5 for a missing entry. Changing only the twentieth
    // digest byte, 0x9d to 0x9c, would go unnoticed by a comparison that stops at 19. The line for
    // the short file ends without a newline, and the test holds it to that. An empty entry is
    // valid when its hash is the SHA-1 of no data.
    const Case cases[] = {
        {"valid", "abc", kAbcDigest, 0,
         [](const KeyStore&) { return std::string("\tStatus entry :   Valid\n"); }},
        {"one byte changed", "abd", kAbcDigest, -1,
         [](const KeyStore&) { return std::string("\tStatus entry :   Crashed\n"); }},
        {"last digest byte changed", "abc", kAbcDigest.substr(0, 19) + "\x9c", -1,
         [](const KeyStore&) { return std::string("\tStatus entry :   Crashed\n"); }},
        {"hash missing", "abc", "-", -2,
         [](const KeyStore& k) { return "Failed to open " + k.path("entry.hash") + "\n"; }},
        {"hash of 19 bytes", "abc", kAbcDigest.substr(0, 19), -3,
         [](const KeyStore& k) { return "Failed to read data from file " + k.path("entry.hash"); }},
        {"entry missing", nullptr, kAbcDigest, -5,
         [](const KeyStore& k) { return "File " + k.path("entry") + " does not exist\n"; }},
        {"empty entry", "",
         std::string(
             "\xda\x39\xa3\xee\x5e\x6b\x4b\x0d\x32\x55\xbf\xef\x95\x60\x18\x90\xaf\xd8\x07\x09",
             20),
         0, [](const KeyStore&) { return std::string("\tStatus entry :   Valid\n"); }},
    };
    for (const Case& c : cases) {
        // Both files go before each round, or the "abc" left by the 19-byte case would still be
        // there for the case that needs no entry. Removing a file that does not exist is no error,
        // so the first round passes too.
        fs::remove(dir_ / "entry");
        fs::remove(dir_ / "entry.hash");
        // Null and "" differ here: "" still creates a file of zero length, which the last case
        // needs.
        if (c.file != nullptr) {
            write("entry", c.file);
        }
        if (c.hash != "-") {
            write("entry.hash", c.hash);
        }
        CaptureStdout();
        // A non-fatal check, so that a mismatch still reaches the line that ends the capture; the
        // next round could not start its own otherwise.
        EXPECT_EQ(keystore_entry_check("entry"), c.result) << c.name;
        EXPECT_EQ(GetCapturedStdout(), c.output(*this)) << c.name;
    }
}

TEST_F(KeyStore, RemovalTakesTheEntryAndItsHash) {
    write("production.subimg", "abc");
    write("production.subimg.hash", kAbcDigest);
    write("otp_pack.bin", "abc");  // no companion: ignored
    CaptureStdout();
    keystore_entry_remove("production.subimg");
    keystore_entry_remove("otp_pack.bin");
    // Silence covers both removals: the missing companion of otp_pack.bin is not reported, and the
    // empty directory then shows that the first removal took the .hash file along.
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(KeyStore, RemovingAMissingEntryLeavesAStrayHash) {
    write("gone.hash", kAbcDigest);
    CaptureStdout();
    // With no entry the removal stops at its one line and does not go on to the hash, so a stray
    // .hash file outlives the call.
    keystore_entry_remove("gone");
    EXPECT_EQ(GetCapturedStdout(), "\t Not Exist\n");
    EXPECT_TRUE(fs::exists(dir_ / "gone.hash"));
}

// The variable unset, or set but empty (which would put the key store at
// "/"), gives the default directory, double slash and all.
TEST(KeyStorePath, DefaultDirectoryKeepsItsDoubleSlash) {
    // The cast gives both list elements the type const char*; a bare nullptr beside a string
    // literal would leave the list without a common type.
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        if (value == nullptr) {
            ::unsetenv("MORVEN_KEYSTORE_PATH");
        } else {
            ::setenv("MORVEN_KEYSTORE_PATH", value, 1);
        }
        // The directory already ends in a slash and the path builder adds its own separator, hence
        // two in the paths but one in keystore_dir().
        EXPECT_STREQ(provtool::keystore_path("otp_pack.bin")->c_str(),
                     "/factory_setting//otp_pack.bin");
        EXPECT_STREQ(provtool::keystore_hash_path("MAC_ADDR")->c_str(),
                     "/factory_setting//MAC_ADDR.hash");
        EXPECT_STREQ(provtool::keystore_dir(), "/factory_setting/");
    }
    ::unsetenv("MORVEN_KEYSTORE_PATH");
}

// A path that does not fit its 128-byte buffer is refused with a line; 127
// characters still fit.
TEST(KeyStorePath, PathsLongerThan127AreRefusedNotCut) {
    // The directory takes 120 of the 127 characters, which leaves seven for the slash, the name
    // and any suffix. "/abcdef" and "/a.hash" are seven long and fit; "/abcdefg" and "/ab.hash"
    // are eight and do not.
    const std::string dir(120, 'd');
    ::setenv("MORVEN_KEYSTORE_PATH", dir.c_str(), 1);
    struct Case {
        const char* name;
        bool hash;
        const char* fitting;  // null: refused
    } const cases[] = {
        {"abcdef", false, "/abcdef"},
        {"abcdefg", false, nullptr},
        {"a", true, "/a.hash"},
        {"ab", true, nullptr},
    };
    for (const Case& c : cases) {
        CaptureStdout();
        const auto path =
            c.hash ? provtool::keystore_hash_path(c.name) : provtool::keystore_path(c.name);
        const std::string out = GetCapturedStdout();
        if (c.fitting != nullptr) {
            // Fatal, because the next line reads through the optional and must not do so when it
            // is empty.
            ASSERT_TRUE(path.has_value()) << c.name;
            EXPECT_EQ(std::string(path->c_str()), dir + c.fitting);
            EXPECT_EQ(out, "");
        } else {
            EXPECT_FALSE(path.has_value()) << c.name;
            EXPECT_EQ(out, "Error! Key-store path " + dir + "/" + c.name + (c.hash ? ".hash" : "") +
                               " is longer than 127 characters, refused\n");
        }
    }
    ::unsetenv("MORVEN_KEYSTORE_PATH");
}

// The entry operations touch nothing under a cut name: a file that the cut
// path would name stays, and the check fails.
TEST(KeyStorePath, EntryOperationsRefuseAPathThatDoesNotFit) {
    const fs::path dir =
        fs::temp_directory_path() / ("provtool-long-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string long_dir = dir.string() + "/";
    // Pads the name with x to exactly 120 characters, which gives one more directory level below
    // dir. This needs a temporary directory whose path is well short of that length.
    long_dir.resize(120, 'x');
    fs::create_directories(long_dir);
    ::setenv("MORVEN_KEYSTORE_PATH", long_dir.c_str(), 1);
    // "production.subimg" cut to 127 characters would be "produc".
    std::ofstream(long_dir + "/produc") << "abc";
    std::ofstream(long_dir + "/produc.hash") << kAbcDigest;
    CaptureStdout();
    EXPECT_EQ(keystore_entry_check("production.subimg"), kEntryMissing);
    keystore_entry_remove("production.subimg");
    // One operation prints two lines, the entry path first and then the hash path, so both are
    // tried even though the first is already refused. The check and the removal each do this,
    // hence the text twice.
    const std::string refused = "Error! Key-store path " + long_dir +
                                "/production.subimg is longer than 127 characters, refused\n"
                                "Error! Key-store path " +
                                long_dir +
                                "/production.subimg.hash is longer than 127 characters, refused\n";
    EXPECT_EQ(GetCapturedStdout(), refused + refused);
    EXPECT_TRUE(fs::exists(long_dir + "/produc"));
    EXPECT_TRUE(fs::exists(long_dir + "/produc.hash"));
    ::unsetenv("MORVEN_KEYSTORE_PATH");
    // Removing dir is enough, as the padded directory with its two files lies inside it.
    fs::remove_all(dir);
}

}  // namespace
}  // namespace provtool
