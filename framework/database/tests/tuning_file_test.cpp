// Saving: the shipped tuning file survives load, save, load unchanged; a save
// is all or nothing, and a failed one leaves the old file as it was; devices,
// pipes and links are written through, never replaced.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <thread>

#include "database_fixture.h"

namespace {

namespace fs = std::filesystem;

class TuningFile : public db_test::DatabaseTest {
  protected:
    // The names in the directory, so that a save that leaves a temporary file
    // behind is seen.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            found.push_back(entry.path().filename().string());
        }
        std::sort(found.begin(), found.end());
        return found;
    }
};

TEST_F(TuningFile, ShippedFileIsInSavedFormAndRoundTripsByteForByte) {
    ASSERT_EQ(KalDatabase_load(database_, db_test::kShippedTuning.c_str()), KAL_STATUS_OK)
        << KalDatabase_message(database_);
    const auto loaded = db_test::deepCopy(database_);
    const std::string saved = (dir_ / "saved.json").string();
    ASSERT_EQ(KalDatabase_save(database_, saved.c_str()), KAL_STATUS_OK)
        << KalDatabase_message(database_);
    EXPECT_EQ(db_test::slurp(saved), db_test::slurp(db_test::kShippedTuning));

    KalDatabase again = nullptr;
    ASSERT_EQ(KalDatabase_open(saved.c_str(), &again), KAL_STATUS_OK) << KalDatabase_message(again);
    EXPECT_EQ(db_test::deepCopy(again), loaded);
    KalDatabase_close(&again);
}

TEST_F(TuningFile, RecordsChangedInPlaceRoundTripIncludingFloatsThatAreNotFinite) {
    auto* ec = static_cast<KalDatabaseExposureControl2*>(record("EC_2"));
    ec->exposureProduct = NAN;
    ec->sensorGain[1] = INFINITY;
    ec->sensorGain[2] = -INFINITY;
    ec->sensorGain[3] = 0.1F;
    ec->sensorGain[5] = 1e-45F;  // the smallest subnormal
    ec->sensorGain[6] = -0.0F;
    auto* lsc = static_cast<KalDatabaseLensShadingCorrection*>(record("LSC"));
    lsc->tables[3][16][16] = 65535;
    auto* ss = static_cast<KalDatabaseSensor*>(record("SS"));
    ss->modeCount = 1;
    ss->modes[0].secondRaw = 1;
    std::snprintf(ss->json, sizeof ss->json, "{\"name\":\"x\"}");
    auto* clb = static_cast<KalDatabaseCalibration*>(record("CLB"));
    std::memset(clb->headers[2], 'h', 50);  // fills its field, no terminator
    const auto before = db_test::deepCopy(database_);

    const std::string saved = (dir_ / "saved.json").string();
    ASSERT_EQ(KalDatabase_save(database_, saved.c_str()), KAL_STATUS_OK)
        << KalDatabase_message(database_);
    const std::string text = db_test::slurp(saved);
    EXPECT_NE(text.find("\"exposureProduct\": \"nan\""), std::string::npos);
    EXPECT_NE(text.find("\"sensorGain\": [0.0, \"inf\", \"-inf\", 0.1, 0.0, 1e-45, -0.0]"),
              std::string::npos);
    ASSERT_EQ(KalDatabase_load(database_, saved.c_str()), KAL_STATUS_OK)
        << KalDatabase_message(database_);
    EXPECT_EQ(db_test::deepCopy(database_), before);
}

TEST_F(TuningFile, FailedSavesLeaveTheOldFileAndNoOtherFile) {
    const std::string path = file("tuning.json", "old contents\n");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);

    // A file larger than the process may write: the write fails part way.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
    struct rlimit limit {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    struct rlimit small = limit;
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const KalStatus status = KalDatabase_save(database_, path.c_str());
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    ASSERT_EQ(sigaction(SIGXFSZ, &previous, nullptr), 0);
    EXPECT_EQ(status, KAL_STATUS_IO);
    EXPECT_EQ(KalDatabase_message(database_), path + ": cannot write: File too large");
    EXPECT_EQ(db_test::slurp(path), "old contents\n");
    EXPECT_EQ(names(), std::vector<std::string>{"tuning.json"});

    // A directory in place of the file, and a directory that does not exist.
    fs::create_directory(dir_ / "sub");
    const std::string sub = (dir_ / "sub").string();
    EXPECT_EQ(KalDatabase_save(database_, sub.c_str()), KAL_STATUS_IO);
    EXPECT_EQ(KalDatabase_message(database_), sub + ": cannot write: not a regular file");
    const std::string nowhere = (dir_ / "none" / "tuning.json").string();
    EXPECT_EQ(KalDatabase_save(database_, nowhere.c_str()), KAL_STATUS_IO);
    EXPECT_EQ(KalDatabase_message(database_),
              nowhere + ": cannot write: No such file or directory");
    EXPECT_EQ(names(), (std::vector<std::string>{"sub", "tuning.json"}));

    // A good save replaces the file and keeps its permissions.
    ASSERT_EQ(KalDatabase_save(database_, path.c_str()), KAL_STATUS_OK);
    EXPECT_EQ(KalDatabase_message(database_), std::string());
    EXPECT_NE(db_test::slurp(path), "old contents\n");
    struct stat status_after {};
    ASSERT_EQ(stat(path.c_str(), &status_after), 0);
    EXPECT_EQ(status_after.st_mode & 07777, 0640U);
    EXPECT_EQ(names(), (std::vector<std::string>{"sub", "tuning.json"}));
}

TEST_F(TuningFile, RecordsThatCannotBeWrittenInTheFileFormAreNamedAndNothingIsWritten) {
    const std::string path = file("tuning.json", "old\n");
    struct Case {
        const char* message;
        std::function<void()> spoil;
        std::function<void()> mend;
    };
    auto* ss = static_cast<KalDatabaseSensor*>(record("SS"));
    auto* clb = static_cast<KalDatabaseCalibration*>(record("CLB"));
    auto* dump = static_cast<KalDatabaseDump*>(record("DUMP"));
    auto* ae = static_cast<KalDatabaseAutoExposure3*>(record("AE_3"));
    auto* rgt = static_cast<KalDatabaseRegister*>(record("RGT"));
    const Case cases[] = {
        {"record \"AE_3\", field \"regionCount\": cannot be saved: value 30 is out of range (0 to "
         "25)",
         [&] { ae->regionCount = 30; }, [&] { ae->regionCount = 25; }},
        {"record \"RGT\", field \"value\": cannot be saved: text is not a hexadecimal number",
         [&] { std::strcpy(rgt->value, "12G"); }, [&] { std::strcpy(rgt->value, "0x12"); }},
        {"record \"SS\", field \"name\": cannot be saved: text has no terminator",
         [&] { std::memset(ss->name, 'A', sizeof ss->name); },
         [&] { std::memset(ss->name, 0, sizeof ss->name); }},
        {"record \"CLB\", field \"headers[1]\": cannot be saved: text is not UTF-8",
         [&] { std::strcpy(clb->headers[1], "caf\xE9"); },
         [&] { std::memset(clb->headers[1], 0, 50); }},
        {"record \"DUMP\", field \"entries\": cannot be saved: has 5 entries but no storage",
         [&] { dump->count = 5; }, [&] { dump->count = 0; }},
        {"record \"DUMP\", field \"entries\": cannot be saved: has 5000 entries, more than the "
         "4096 a tuning file may hold",
         [&] {
             dump->count = 5000;
             dump->entries = reinterpret_cast<KalDatabaseRegister*>(clb);
         },
         [&] {
             dump->count = 0;
             dump->entries = nullptr;
         }},
    };
    for (const auto& c : cases) {
        c.spoil();
        EXPECT_EQ(KalDatabase_save(database_, path.c_str()), KAL_STATUS_OVERFLOW);
        EXPECT_EQ(KalDatabase_message(database_), path + ": " + c.message);
        EXPECT_EQ(db_test::slurp(path), "old\n");
        c.mend();
    }
    EXPECT_EQ(KalDatabase_save(database_, path.c_str()), KAL_STATUS_OK);
}

TEST_F(TuningFile, SavingThroughALinkReplacesTheFileItNames) {
    const std::string target = file("real.json", "old\n");
    const auto link = dir_ / "link.json";
    fs::create_symlink("real.json", link);
    ASSERT_EQ(KalDatabase_save(database_, link.c_str()), KAL_STATUS_OK)
        << KalDatabase_message(database_);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_NE(db_test::slurp(target), "old\n");
}

TEST_F(TuningFile, OutputsThatAreNotRegularFilesAreWrittenIntoNotReplaced) {
    const std::string saved = (dir_ / "saved.json").string();
    ASSERT_EQ(KalDatabase_save(database_, saved.c_str()), KAL_STATUS_OK);
    const std::string text = db_test::slurp(saved);
    const auto save = [&](const fs::path& path) {
        return KalDatabase_save(database_, path.c_str());
    };

    // Links to a file not made yet: the file is made where they lead, as a
    // shell's redirection through them would; the links stay.
    fs::create_directory(dir_ / "sub");
    fs::create_symlink("sub/hop.json", dir_ / "link.json");
    fs::create_symlink("made.json", dir_ / "sub" / "hop.json");
    ASSERT_EQ(save(dir_ / "link.json"), KAL_STATUS_OK) << KalDatabase_message(database_);
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.json"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "sub" / "hop.json"));
    EXPECT_EQ(db_test::slurp(dir_ / "sub" / "made.json"), text);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "sub"), fs::directory_iterator()), 2);

    // Devices are written into; one that refuses the write fails the save.
    fs::create_symlink("/dev/null", dir_ / "null");
    EXPECT_EQ(save(dir_ / "null"), KAL_STATUS_OK) << KalDatabase_message(database_);
    EXPECT_TRUE(fs::is_symlink(dir_ / "null"));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(save("/dev/full"), KAL_STATUS_IO);
    EXPECT_EQ(KalDatabase_message(database_),
              std::string("/dev/full: cannot write: No space left on device"));
    EXPECT_TRUE(fs::is_character_file("/dev/full"));

    // A pipe's reader gets the text.
    const fs::path pipe = dir_ / "pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::string got;
    std::thread reader([&] { got = db_test::slurp(pipe); });
    EXPECT_EQ(save(pipe), KAL_STATUS_OK) << KalDatabase_message(database_);
    // A reader still waiting for a writer (the save refused the pipe) is let go.
    const int release = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    if (release >= 0) {
        ::close(release);
    }
    reader.join();
    EXPECT_EQ(got, text);
    EXPECT_TRUE(fs::is_fifo(pipe));

    // A link through /proc to a pipe's end, as a shell hands out for a
    // command's output.
    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe(ends), 0);
    fs::create_symlink("/proc/self/fd/" + std::to_string(ends[1]), dir_ / "magic");
    EXPECT_EQ(save(dir_ / "magic"), KAL_STATUS_OK) << KalDatabase_message(database_);
    ::close(ends[1]);
    std::string piped;
    char chunk[4096];
    for (ssize_t n = 0; (n = ::read(ends[0], chunk, sizeof chunk)) > 0;) {
        piped.append(chunk, static_cast<size_t>(n));
    }
    ::close(ends[0]);
    EXPECT_EQ(piped, text);

    // Links that lead round in a loop lead nowhere.
    fs::create_symlink("loop2", dir_ / "loop1");
    fs::create_symlink("loop1", dir_ / "loop2");
    EXPECT_EQ(save(dir_ / "loop1"), KAL_STATUS_IO);
    EXPECT_EQ(KalDatabase_message(database_),
              (dir_ / "loop1").string() + ": cannot write: Too many levels of symbolic links");
    EXPECT_TRUE(fs::is_symlink(dir_ / "loop1"));

    EXPECT_EQ(names(), (std::vector<std::string>{"link.json", "loop1", "loop2", "magic", "null",
                                                 "pipe", "saved.json", "sub"}));
}

}  // namespace
