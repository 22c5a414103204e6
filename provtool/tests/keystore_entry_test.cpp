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

namespace fs = std::filesystem;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// SHA-1("abc"), FIPS 180 example.
const std::string kAbcDigest(
    "\xa9\x99\x3e\x36\x47\x06\x81\x6a\xba\x3e\x25\x71\x78\x50\xc2\x6c\x9c\xd0\xd8\x9d", 20);

class KeyStore : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("provtool-ks-" + std::to_string(::getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        ::setenv("MORVEN_KEYSTORE_PATH", dir_.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("MORVEN_KEYSTORE_PATH");
        fs::remove_all(dir_);
    }
    void write(const std::string& name, const std::string& content) {
        std::ofstream(dir_ / name, std::ios::binary) << content;
    }
    fs::path dir_;

public:
    std::string path(const std::string& name) const { return dir_.string() + "/" + name; }
};

TEST_F(KeyStore, EntryCheckResultsAndLines) {
    struct Case {
        const char* name;
        const char* file;  // null: no entry file
        std::string hash;  // "-": no .hash file
        int32_t result;
        std::string (*output)(const KeyStore&);
    };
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
        {"empty entry", "", std::string(
             "\xda\x39\xa3\xee\x5e\x6b\x4b\x0d\x32\x55\xbf\xef\x95\x60\x18\x90\xaf\xd8\x07\x09", 20),
         0, [](const KeyStore&) { return std::string("\tStatus entry :   Valid\n"); }},
    };
    for (const Case& c : cases) {
        fs::remove(dir_ / "entry");
        fs::remove(dir_ / "entry.hash");
        if (c.file != nullptr) {
            write("entry", c.file);
        }
        if (c.hash != "-") {
            write("entry.hash", c.hash);
        }
        CaptureStdout();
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
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(KeyStore, RemovingAMissingEntryLeavesAStrayHash) {
    write("gone.hash", kAbcDigest);
    CaptureStdout();
    keystore_entry_remove("gone");
    EXPECT_EQ(GetCapturedStdout(), "\t Not Exist\n");
    EXPECT_TRUE(fs::exists(dir_ / "gone.hash"));
}

TEST(KeyStorePath, DirectoryFromTheEnvironmentAndCutAt127) {
    ::unsetenv("MORVEN_KEYSTORE_PATH");
    EXPECT_STREQ(provtool::keystore_path("otp_pack.bin").c_str(), "/factory_setting//otp_pack.bin");
    EXPECT_STREQ(provtool::keystore_hash_path("MAC_ADDR").c_str(),
                 "/factory_setting//MAC_ADDR.hash");

    const std::string dir(120, 'd');
    ::setenv("MORVEN_KEYSTORE_PATH", dir.c_str(), 1);
    EXPECT_EQ(std::string(provtool::keystore_path("abcdefghij").c_str()),
              dir + "/abcdef");  // 127 characters
    EXPECT_EQ(std::string(provtool::keystore_hash_path("ab").c_str()), dir + "/ab.has");
    ::unsetenv("MORVEN_KEYSTORE_PATH");
}

}  // namespace
