// camhost end to end: the built program on the simulated ISP, its files read
// back and checked against what the simulator draws (the frame index in the
// top luma row) or against frames built here and injected.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "camhost_fixture.h"
#include "compositor.h"
#include "process.h"
#include "test_dir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using camhost_test::kHeight;
using camhost_test::kWidth;
using camhost_test::read_file;
using camhost_test::write_file;
constexpr std::size_t kNv12Bytes = kWidth * kHeight * 3 / 2;
constexpr std::size_t kRaw10Bytes = kWidth * kHeight * 2;
const std::string kY4mHeader = "YUV4MPEG2 W320 H240 F3:1 Ip A1:1 C420jpeg XCOLORRANGE=FULL\n";
constexpr std::size_t kY4mFrameBytes = 6 + kNv12Bytes;

// Files in `dir` other than those named: leftovers of a run.
std::set<std::string> files_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// The frame index the simulator draws into a sensor frame: bit i is the 8x8
// luma block at column 8i of the top rows (235 for 1, 16 for 0).
uint32_t frame_index(const uint8_t* luma) {
    uint32_t index = 0;
    for (uint32_t bit = 0; bit < 32; ++bit) {
        if (luma[4 * kWidth + 8 * bit + 4] > 128) {
            index |= 1u << bit;
        }
    }
    return index;
}

// The Y4M frames' planes (after the header and each "FRAME\n").
std::vector<std::string> y4m_frames(const std::string& file) {
    std::vector<std::string> frames;
    EXPECT_EQ(file.substr(0, std::min(file.size(), std::size_t{200})).substr(0, kY4mHeader.size()),
              kY4mHeader);
    const std::size_t body = file.size() - kY4mHeader.size();
    EXPECT_EQ(body % kY4mFrameBytes, 0u) << "a Y4M file of whole frames";
    for (std::size_t at = kY4mHeader.size(); at + kY4mFrameBytes <= file.size();
         at += kY4mFrameBytes) {
        EXPECT_EQ(file.substr(at, 6), "FRAME\n");
        frames.push_back(file.substr(at + 6, kNv12Bytes));
    }
    return frames;
}

// An NV12 frame of one colour, and the same in Y4M's planar layout.
std::string nv12_frame(uint8_t y, uint8_t cb, uint8_t cr) {
    std::string frame(kWidth * kHeight, static_cast<char>(y));
    for (std::size_t i = 0; i < kWidth * kHeight / 4; ++i) {
        frame.push_back(static_cast<char>(cb));
        frame.push_back(static_cast<char>(cr));
    }
    return frame;
}
std::string planar_frame(uint8_t y, uint8_t cb, uint8_t cr) {
    return std::string(kWidth * kHeight, static_cast<char>(y)) +
           std::string(kWidth * kHeight / 4, static_cast<char>(cb)) +
           std::string(kWidth * kHeight / 4, static_cast<char>(cr));
}

// The other end of a FIFO, in a thread of its own, opened without blocking so
// that a camhost that never opens the FIFO cannot hang the test.
class FifoReader {
  public:
    explicit FifoReader(const fs::path& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)),
          thread_([this] { run(); }) {}
    ~FifoReader() {
        if (thread_.joinable()) {
            finish();
        }
    }
    // What came until the writer closed (or nothing, when none came).
    std::string finish() {
        done_ = true;
        thread_.join();
        ::close(fd_);
        return bytes_;
    }

  private:
    void run() {
        for (;;) {
            pollfd ready{fd_, POLLIN, 0};
            ::poll(&ready, 1, 50);
            char chunk[65536];
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n > 0) {
                bytes_.append(chunk, static_cast<std::size_t>(n));
            } else if ((n == 0 && (ready.revents & POLLHUP) != 0) || done_) {
                return;  // the writer has gone, or never came
            }
        }
    }
    int fd_;
    std::atomic<bool> done_{false};
    std::string bytes_;
    std::thread thread_;
};

// Reads a FIFO at a fixed pace (`chunk` bytes every 100 ms) until the writer
// closes it, or gives up after `patience` and closes its end (the writer's
// next write then fails).
class SlowFifoReader {
  public:
    SlowFifoReader(const fs::path& path, std::size_t chunk, std::chrono::seconds patience)
        : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)),
          chunk_(chunk),
          until_(std::chrono::steady_clock::now() + patience),
          thread_([this] { run(); }) {}
    ~SlowFifoReader() {
        thread_.join();
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    bool gave_up() const { return gave_up_; }
    std::size_t bytes() const { return bytes_; }

  private:
    void run() {
        std::vector<char> buffer(chunk_);
        for (;;) {
            if (std::chrono::steady_clock::now() > until_) {
                gave_up_ = true;
                ::close(fd_);
                fd_ = -1;
                return;
            }
            pollfd ready{fd_, POLLIN, 0};
            ::poll(&ready, 1, 100);
            const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
            if (n > 0) {
                bytes_ += static_cast<std::size_t>(n);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            } else if (n == 0 && (ready.revents & POLLHUP) != 0) {
                return;  // the writer has gone
            }
        }
    }
    int fd_;
    std::size_t chunk_;
    std::chrono::steady_clock::time_point until_;
    std::atomic<bool> gave_up_{false};
    std::atomic<std::size_t> bytes_{0};
    std::thread thread_;
};

class FifoWriter {
  public:
    FifoWriter(const fs::path& path, std::string bytes)
        : path_(path), bytes_(std::move(bytes)), thread_([this] { run(); }) {}
    ~FifoWriter() {
        done_ = true;
        thread_.join();
    }

  private:
    void run() {
        // A reader that leaves makes the write fail with EPIPE, not kill the test.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        int fd = -1;
        while (fd < 0 && !done_) {
            fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        std::size_t at = 0;
        while (fd >= 0 && at < bytes_.size() && !done_) {
            pollfd ready{fd, POLLOUT, 0};
            ::poll(&ready, 1, 50);
            const ssize_t n = ::write(fd, bytes_.data() + at, bytes_.size() - at);
            if (n > 0) {
                at += static_cast<std::size_t>(n);
            } else if (n < 0 && errno != EAGAIN) {
                break;
            }
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
    fs::path path_;
    std::string bytes_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

struct Png {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};
Png decode_png(const fs::path& path) {
    Png out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << "not a PNG: " << path << ": " << image.message;
        return out;
    }
    image.format = PNG_FORMAT_RGB;
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    EXPECT_TRUE(png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr))
        << image.message;
    out.width = image.width;
    out.height = image.height;
    return out;
}

class Camhost : public camhost_test::CamhostFixture {
  protected:
    // Frames injected on path 6 (NV12 at the main path's size) instead of
    // the sensor; the raw path is not set up.
    void use_injected_input(bool consumed) {
        tuning_["IPT"]["inputMode"] = 0;
        tuning_["IPT"]["consumeInjected"] = consumed ? 1 : 0;
        tuning_["IPT"]["inputs"][0] = {
            {"enable", 1}, {"format", 0}, {"width", kWidth}, {"height", kHeight}};
        tuning_["OPT"]["outputs"][2]["enable"] = 0;
    }
};

TEST_F(Camhost, Y4mHoldsWholeFramesOfTheMovingPicture) {
    const fs::path y4m = dir_ / "main.y4m";
    const auto r = camhost({"-t", "1.5", "--y4m", y4m, tuning_file()}, options());
    ASSERT_EQ(r.status, 0) << r.err;
    const auto frames = y4m_frames(read_file(y4m));
    // One frame in 333.3 ms reaches the host: four or five in 1.5 s.
    ASSERT_GE(frames.size(), 3u);
    ASSERT_LE(frames.size(), 6u);
    uint32_t previous = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const uint32_t index = frame_index(reinterpret_cast<const uint8_t*>(frames[i].data()));
        if (i > 0) {
            EXPECT_GT(index, previous) << "frame " << i;
            EXPECT_NE(frames[i], frames[i - 1]) << "the picture moves";
        }
        previous = index;
    }
    EXPECT_NE(r.err.find("camhost: wrote " + y4m.string()), std::string::npos) << r.err;
    EXPECT_EQ(files_in(dir_),
              (std::set<std::string>{"isp.log", "isp_subdev0", "main.y4m", "tuning.json"}));
}

TEST_F(Camhost, PngSnapshotDecodesToTheMainPathPicture) {
    const fs::path png = dir_ / "snap.png";
    const auto r = camhost({"-q", "-t", "0.8", "--png", png, tuning_file()}, options());
    ASSERT_EQ(r.status, 0) << r.err;
    const Png picture = decode_png(png);
    ASSERT_EQ(picture.width, kWidth);
    ASSERT_EQ(picture.height, kHeight);
    // The top left block is the frame index's bit 0, 16 or 235 in luma: a
    // dark or bright grey (chroma near neutral there).
    const uint8_t corner = picture.rgb[(4 * kWidth + 4) * 3];
    EXPECT_TRUE(corner < 40 || corner > 215) << int(corner);
    EXPECT_EQ(r.out.find("camhost:"), std::string::npos) << "quiet: " << r.out;
}

TEST_F(Camhost, RawFramesAndStatisticsLines) {
    const fs::path raw = dir_ / "raw.bin";
    const fs::path stats = dir_ / "stats.jsonl";
    const auto r = camhost({"-t", "1", "--raw", raw, "--stats", stats, tuning_file()}, options());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string raw_bytes = read_file(raw);
    ASSERT_GT(raw_bytes.size(), 0u);
    EXPECT_EQ(raw_bytes.size() % kRaw10Bytes, 0u) << "whole RAW10 frames";

    std::istringstream lines(read_file(stats));
    std::string line;
    int count = 0;
    int64_t previous = -1;
    while (std::getline(lines, line)) {
        const json record = json::parse(line);  // one JSON text per line
        ASSERT_TRUE(record.contains("frameIndex")) << line;
        EXPECT_EQ(record["groupA"].size(), 4u) << line;
        EXPECT_EQ(record["groupB"].size(), 4u) << line;
        // Group B: exposure in microseconds, then the two gains.
        EXPECT_GT(record["groupB"][0].get<double>(), 0) << line;
        const int64_t index = record["frameIndex"].get<int64_t>();
        EXPECT_GE(index, previous) << line;
        previous = index;
        ++count;
    }
    // The device makes up to 200 frames a second; a sanitizer build on a
    // busy machine makes far fewer, so only a few lines are asked for.
    EXPECT_GE(count, 4) << "raw frames carry metadata, a line each";
}

TEST_F(Camhost, InjectedFramesReachTheMainPathUnchanged) {
    use_injected_input(false);
    const fs::path frames = dir_ / "in.nv12";
    write_file(frames, nv12_frame(100, 90, 200) + nv12_frame(60, 150, 110));
    const fs::path y4m = dir_ / "main.y4m";
    const fs::path png = dir_ / "snap.png";
    const auto r = camhost(
        {"-t", "1.2", "--inject", frames, "--y4m", y4m, "--png", png, tuning_file()}, options());
    ASSERT_EQ(r.status, 0) << r.err;
    const auto got = y4m_frames(read_file(y4m));
    ASSERT_GE(got.size(), 2u);
    const std::string a = planar_frame(100, 90, 200);
    const std::string b = planar_frame(60, 150, 110);
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_TRUE(got[i] == a || got[i] == b) << "frame " << i << " is one of the injected";
    }
    // The snapshot is the last frame, converted as documented.
    const Png picture = decode_png(png);
    ASSERT_EQ(picture.rgb.size(), kWidth * kHeight * 3u);
    const bool last_a = got.back() == a;
    const std::vector<uint8_t> expected = last_a ? std::vector<uint8_t>{201, 62, 33}
                                                 // Y 60, Cb 150, Cr 110: 34.8, 65.3, 99.0
                                                 : std::vector<uint8_t>{35, 65, 99};
    EXPECT_EQ(std::vector<uint8_t>(picture.rgb.begin(), picture.rgb.begin() + 3), expected);
    // Input path 6 took the frames.
    EXPECT_NE(read_file(dir_ / "isp.log").find("OrxCamDeviceEnQueBuffer(dev1, 6,"),
              std::string::npos);
}

TEST_F(Camhost, ConsumedInjectionKeepsFeedingFromTheFile) {
    use_injected_input(true);
    const fs::path frames = dir_ / "in.nv12";
    write_file(frames, nv12_frame(100, 90, 200));
    const fs::path y4m = dir_ / "main.y4m";
    const auto r =
        camhost({"-t", "1.2", "--inject", frames, "--y4m", y4m, tuning_file()}, options());
    ASSERT_EQ(r.status, 0) << r.err;
    const auto got = y4m_frames(read_file(y4m));
    ASSERT_GE(got.size(), 3u) << "one frame in the file, each consumed: camhost refills";
    for (const auto& frame : got) {
        EXPECT_TRUE(frame == planar_frame(100, 90, 200));
    }
}

// Each way a run can fail before or while it starts, its status and message.
TEST_F(Camhost, ErrorExits) {
    const fs::path good = tuning_file();
    write_file(dir_ / "refused.json", R"({"RPT": {"levels": 1}})");
    write_file(dir_ / "short.nv12", "0123");
    use_injected_input(false);
    write_file(dir_ / "inject.json", tuning_.dump());
    fs::create_directory(dir_ / "a-directory");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> env;
        int status;
        std::string message;
        bool device_touched;
    };
    const std::string d = dir_.string();
    const Case cases[] = {
        {"missing tuning file",
         {d + "/none.json"},
         {},
         3,
         "camhost: " + d + "/none.json: cannot read: No such file or directory\n",
         false},
        {"refused tuning file",
         {d + "/refused.json"},
         {},
         3,
         "camhost: " + d + "/refused.json: record \"RPT\", field \"levels\": unknown field\n",
         false},
        {"inject with a sensor input",
         {"--inject", d + "/short.nv12", good},
         {},
         3,
         "camhost: " + good.string() +
             ": input mode 2 takes no injected frames (\"IPT\" inputMode must be 0 or 1)\n",
         false},
        {"device creation fails",
         {"-t", "1", good},
         {"VELA_ISP_FAIL=OrxCamDeviceCreate=-107"},
         4,
         "camhost: KalDriver_init failed: status -107 (device: out of memory)\n",
         true},
        {"path streaming refused",
         {"-t", "1", good},
         {"VELA_ISP_FAIL=OrxCamDeviceSetPathStreaming=-103"},
         4,
         "camhost: KalDriver_stream failed: status -103 (device: call out of order)\n",
         true},
        {"output directory missing",
         {"--y4m", d + "/no/such/dir/x.y4m", good},
         {},
         5,
         "camhost: " + d + "/no/such/dir/x.y4m: cannot create a file in " + d +
             "/no/such/dir/: No such file or directory\n",
         false},
        {"output is a directory",
         {"--raw", d + "/a-directory", good},
         {},
         5,
         "camhost: " + d + "/a-directory: is a directory\n",
         false},
        {"inject file not whole frames",
         {"-t", "1", "--inject", d + "/short.nv12", d + "/inject.json"},
         {},
         6,
         "camhost: " + d +
             "/short.nv12: 4 bytes is not a whole number of frames of 115200 "
             "bytes (1 slice(s) of 115200)\n",
         true},
        {"unknown option",
         {"--frobnicate", good},
         {},
         2,
         "camhost: unknown option '--frobnicate'\n",
         false},
        {"no tuning file", {"-t", "1"}, {}, 2, "camhost: no tuning file given\n", false},
        {"output over the tuning file",
         {"--y4m", good, good},
         {},
         2,
         "camhost: --y4m names the same file as the tuning file\n",
         false},
        {"two outputs in one file",
         {"--raw", d + "/x", "--stats", d + "/./x", good},
         {},
         2,
         "camhost: --stats names the same file as --raw\n",
         false},
        {"bad run time",
         {"-t", "-3", good},
         {},
         2,
         "camhost: bad run time '-3' (seconds, more than 0, at most a year)\n",
         false},
        {"an output named twice",
         {"-t", "1", "--y4m", d + "/a.y4m", "-y", d + "/b.y4m", good},
         {},
         2,
         "camhost: --y4m given more than once\n",
         false},
        {"the run time given twice",
         {"-t", "1", "--time", "2", good},
         {},
         2,
         "camhost: --time given more than once\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir_ / "isp.log");
        const auto r = camhost(c.args, options(c.env));
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(fs::exists(dir_ / "isp.log"), c.device_touched);
    }
    // No output or temporary file was left by any of them.
    EXPECT_EQ(files_in(dir_), (std::set<std::string>{"a-directory", "inject.json", "isp_subdev0",
                                                     "refused.json", "short.nv12", "tuning.json"}));
}

TEST_F(Camhost, FailedRunKeepsTheOlderFileAndLeavesNoPartOne) {
    const fs::path y4m = dir_ / "main.y4m";
    write_file(y4m, "an older good file");
    // Streaming fails to start after the output was opened.
    const auto r = camhost({"-t", "1", "--y4m", y4m, tuning_file()},
                           options({"VELA_ISP_FAIL=OrxCamDeviceSetPathStreaming=-103"}));
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_TRUE(read_file(y4m) == "an older good file");
    EXPECT_EQ(files_in(dir_),
              (std::set<std::string>{"isp.log", "isp_subdev0", "main.y4m", "tuning.json"}));
}

TEST_F(Camhost, SigintEndsTheRunWithOutputsWhole) {
    const fs::path y4m = dir_ / "main.y4m";
    const fs::path raw = dir_ / "raw.bin";
    auto o = options();
    o.interrupt_after_ms = 3000;
    o.timeout_s = 60;
    const auto r = camhost({"--y4m", y4m, "--raw", raw, tuning_file()}, o);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("camhost: stopped by signal 2\n"), std::string::npos) << r.err;
    EXPECT_GE(y4m_frames(read_file(y4m)).size(), 1u);
    const auto raw_size = fs::file_size(raw);
    EXPECT_GT(raw_size, 0u);
    EXPECT_EQ(raw_size % kRaw10Bytes, 0u);
}

// Runs camhost with its standard output on a pipe whose reading end is
// already closed; returns the exit status and standard error.
vela_test::ProcessResult run_into_closed_pipe(std::vector<std::string> args,
                                              vela_test::ProcessOptions o) {
    o.head_lines = 0;
    args.insert(args.begin(), CAMHOST_PATH);
    return vela_test::run_program(args, o);
}

TEST_F(Camhost, OutputIntoAClosedPipeIsAnOutputError) {
    const auto r = run_into_closed_pipe({"-t", "5", "--y4m", "-", tuning_file()}, options());
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_NE(r.err.find("camhost: standard output: cannot write: Broken pipe\n"),
              std::string::npos)
        << r.err;
}

TEST_F(Camhost, ProgressIntoAClosedPipeDoesNotStopTheRun) {
    const fs::path y4m = dir_ / "main.y4m";
    const auto r = run_into_closed_pipe({"-t", "1.2", "--y4m", y4m, tuning_file()}, options());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_GE(y4m_frames(read_file(y4m)).size(), 2u);
}

// Outputs that are not regular files (a device, a FIFO) are written in place;
// a regular file is replaced whole, through a symbolic link too (the link
// stays), keeping its mode and owner.
TEST_F(Camhost, OutputsThatAreNotRegularFilesAreWrittenInPlace) {
    const bool root = ::geteuid() == 0;
    std::unique_ptr<FifoReader> reader;
    struct Output {
        const char* option;
        const char* name;
        std::function<void(const fs::path&)> make;
        std::function<void(const fs::path&)> check;
    };
    const Output outputs[] = {
        {"--y4m", "null", [](const fs::path& p) { fs::create_symlink("/dev/null", p); },
         [](const fs::path& p) {
             EXPECT_TRUE(fs::is_symlink(p));
             EXPECT_TRUE(fs::is_character_file("/dev/null"));
         }},
        {"--raw", "fifo",
         [&](const fs::path& p) {
             ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0);
             reader = std::make_unique<FifoReader>(p);
         },
         [&](const fs::path& p) {
             EXPECT_TRUE(fs::is_fifo(fs::symlink_status(p)));
             const std::string raw = reader->finish();
             EXPECT_GT(raw.size(), 0u) << "the FIFO's reader gets the frames";
             EXPECT_EQ(raw.size() % kRaw10Bytes, 0u);
         }},
        {"--stats", "link.jsonl",
         [&](const fs::path& p) {
             write_file(dir_ / "kept.jsonl", "older");
             ASSERT_EQ(::chmod((dir_ / "kept.jsonl").c_str(), 0600), 0);
             if (root) {
                 ASSERT_EQ(::chown((dir_ / "kept.jsonl").c_str(), 4321, 4322), 0);
             }
             fs::create_symlink("kept.jsonl", p);
         },
         [&](const fs::path& p) {
             EXPECT_TRUE(fs::is_symlink(p));
             struct stat st {};
             ASSERT_EQ(::lstat((dir_ / "kept.jsonl").c_str(), &st), 0);
             EXPECT_TRUE(S_ISREG(st.st_mode));
             EXPECT_EQ(st.st_mode & 07777, 0600u);
             if (root) {
                 EXPECT_EQ(st.st_uid, 4321u);
                 EXPECT_EQ(st.st_gid, 4322u);
             }
             const std::string lines = read_file(p);
             ASSERT_GT(lines.size(), 0u);
             EXPECT_TRUE(json::parse(lines.substr(0, lines.find('\n'))).contains("frameIndex"));
         }},
        {"--png", "snap.png",
         [](const fs::path& p) {
             write_file(p, "older");
             ASSERT_EQ(::chmod(p.c_str(), 0640), 0);
         },
         [](const fs::path& p) {
             EXPECT_EQ(fs::status(p).permissions(),
                       fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
             EXPECT_EQ(decode_png(p).width, kWidth);
         }},
        {"--read-back", "dangling.json",
         [](const fs::path& p) { fs::create_symlink("made.json", p); },
         [&](const fs::path& p) {
             EXPECT_TRUE(fs::is_symlink(p));
             EXPECT_TRUE(json::parse(read_file(dir_ / "made.json")).contains("WB"));
         }},
    };
    const fs::path tuning = tuning_file();
    std::vector<std::string> args = {"-q", "-t", "1"};
    for (const Output& output : outputs) {
        output.make(dir_ / output.name);
        args.insert(args.end(), {output.option, (dir_ / output.name).string()});
    }
    args.push_back(tuning);
    const auto r = camhost(args, options());
    EXPECT_EQ(r.status, 0) << r.err;
    for (const Output& output : outputs) {
        SCOPED_TRACE(output.option);
        output.check(dir_ / output.name);
    }
    EXPECT_EQ(files_in(dir_), (std::set<std::string>{
                                  "dangling.json", "fifo", "isp.log", "isp_subdev0", "kept.jsonl",
                                  "link.jsonl", "made.json", "null", "snap.png", "tuning.json"}));
}

// An output slower than the frames (here a reader taking about two Y4M
// frames a second while the host gets three) keeps the run to its time: the
// receive loop takes a queue's worth at a time and comes back to the clock.
// Before, it stayed in the queue as long as frames kept coming, until the
// reader gave up and the run failed on a closed pipe.
TEST_F(Camhost, AnOutputSlowerThanTheFramesStillEndsTheRun) {
    const fs::path fifo = dir_ / "slow.y4m";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const fs::path tuning = tuning_file();
    vela_test::ProcessResult r;
    std::size_t read = 0;
    bool gave_up = false;
    {
        SlowFifoReader reader(fifo, 24 * 1024, std::chrono::seconds(60));
        r = camhost({"-q", "-t", "1", "--y4m", fifo.string(), tuning.string()}, options());
        read = reader.bytes();
        gave_up = reader.gave_up();
    }
    EXPECT_FALSE(gave_up);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_GT(read, kY4mFrameBytes);
}

// A device or FIFO that cannot take the data is an error like any output's.
TEST_F(Camhost, OutputsWrittenInPlaceFailLoudly) {
    const fs::path tuning = tuning_file();
    fs::create_symlink("/dev/full", dir_ / "full");
    ASSERT_EQ(::mkfifo((dir_ / "unread").c_str(), 0644), 0);
    const std::string full = (dir_ / "full").string();
    const std::string unread = (dir_ / "unread").string();
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool interrupt;
        std::string message;
        bool device_touched;
    } cases[] = {
        {"Y4M header into a full device",
         {"--y4m", full},
         false,
         "camhost: " + full + ": cannot write: No space left on device\n",
         false},
        {"statistics into a full device",
         {"--stats", full},
         false,
         "camhost: " + full + ": cannot write: No space left on device\n",
         true},
        {"a FIFO nobody reads, interrupted",
         {"--y4m", unread},
         true,
         "camhost: " + unread + ": waiting for a reader\ncamhost: " + unread +
             ": stopped while waiting for a reader\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir_ / "isp.log");
        auto o = options();
        o.timeout_s = 30;
        if (c.interrupt) {
            o.interrupt_after_text = "waiting for a reader";
            o.interrupt_after_ms = 100;
        }
        std::vector<std::string> args = {"-q", "-t", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(tuning);
        const auto r = camhost(args, o);
        EXPECT_EQ(r.status, 5) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("camhost: wrote"), std::string::npos) << r.err;
        EXPECT_EQ(fs::exists(dir_ / "isp.log"), c.device_touched);
        EXPECT_TRUE(fs::is_symlink(dir_ / "full"));
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir_ / "unread")));
    }
}

// Frames to inject from a FIFO: read as they come, and a FIFO nobody writes
// to holds nothing up (SIGINT ends the run as usual).
TEST_F(Camhost, InjectionFromAFifo) {
    use_injected_input(false);
    const fs::path tuning = tuning_file();
    const fs::path fifo = dir_ / "in.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const fs::path y4m = dir_ / "main.y4m";
    const std::string a = nv12_frame(100, 90, 200);
    const std::string b = nv12_frame(60, 150, 110);
    struct Case {
        const char* what;
        bool writer;
        std::string bytes;
        int status;
        std::string message;
    } cases[] = {
        {"no writer, interrupted", false, "", 0, "camhost: stopped by signal 2\n"},
        {"two frames", true, a + b, 0, "camhost: wrote " + y4m.string()},
        {"a frame and a half", true, a + b.substr(0, kNv12Bytes / 2), 6,
         "camhost: " + fifo.string() +
             ": 172800 bytes is not a whole number of frames of 115200 bytes (1 slice(s) of "
             "115200)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(y4m);
        auto o = options();
        o.timeout_s = 30;
        std::vector<std::string> args = {"--inject", fifo.string(), tuning.string()};
        if (c.writer) {
            args.insert(args.begin(), {"-t", "1.5", "--y4m", y4m.string()});
        } else {
            // Up and waiting for frames: interrupted a little after it says so.
            o.interrupt_after_text = "camhost: display off";
            o.interrupt_after_ms = 500;
        }
        std::unique_ptr<FifoWriter> writer;
        if (c.writer) {
            writer = std::make_unique<FifoWriter>(fifo, c.bytes);
        }
        const auto r = camhost(args, o);
        writer.reset();
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        if (c.writer && c.status == 0) {
            const auto got = y4m_frames(read_file(y4m));
            ASSERT_GE(got.size(), 2u);
            for (std::size_t i = 0; i < got.size(); ++i) {
                EXPECT_TRUE(got[i] == planar_frame(100, 90, 200) ||
                            got[i] == planar_frame(60, 150, 110))
                    << "frame " << i << " is one of the injected";
            }
        }
    }
}

TEST_F(Camhost, DisplayOnAHeadlessCompositor) {
    VELA_SKIP_WITHOUT_COMPOSITOR();
    vela_test::HeadlessCompositor weston;
    ASSERT_TRUE(weston.running()) << weston.error();
    const fs::path y4m = dir_ / "main.y4m";
    auto o = options(weston.client_environment());
    // Interrupted 1.5 s after the first progress line: the sessions run.
    o.interrupt_after_text = " | frames: main ";
    o.interrupt_after_ms = 1500;
    const auto r = camhost({"--y4m", y4m, tuning_file()}, o);
    ASSERT_EQ(r.status, 0) << r.err;
    // Every frame goes to the display, a few to the host.
    unsigned long long shown = 0, dropped = 0;
    const auto at = r.err.find("camhost: display: ");
    ASSERT_NE(at, std::string::npos) << r.err;
    ASSERT_EQ(std::sscanf(r.err.c_str() + at, "camhost: display: %llu frames shown, %llu dropped",
                          &shown, &dropped),
              2);
    const auto frames = y4m_frames(read_file(y4m));
    EXPECT_GT(shown, frames.size() * 3) << r.err;
    // camflow's display saw the signal too and passed it on.
    EXPECT_NE(r.out.find("The signal has come :2"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("camhost: stopped by signal 2\n"), std::string::npos) << r.err;
}

// ---- Applying the tuning and reading it back ----

// The units of the unit pass, in its order (the input and output units have
// nothing to program).
const std::vector<std::string> kPassUnits = {
    "SS",   "2DNR_3", "3DNR_1_2", "AFM",  "CCM", "CNR", "CPD_1_1", "DPCC", "DMSC_1_1", "EE",
    "EC_2", "FC",     "GC",       "GWDR", "ISP", "LSC", "BLS",     "WB",   "WDR_3_1"};

std::string joined(const std::vector<std::string>& keys) {
    std::string text;
    for (const auto& key : keys) {
        text += (text.empty() ? "" : ",") + key;
    }
    return text;
}

// Where two JSON values differ, as "path: expected -> actual" lines.
void differences(const json& expected, const json& actual, const std::string& path,
                 std::vector<std::string>& out) {
    if (expected.is_object() && actual.is_object()) {
        for (const auto& [key, value] : expected.items()) {
            if (!actual.contains(key)) {
                out.push_back(path + "." + key + ": missing");
            } else {
                differences(value, actual[key], path + "." + key, out);
            }
        }
        for (const auto& [key, value] : actual.items()) {
            if (!expected.contains(key)) {
                out.push_back(path + "." + key + ": not in the tuning file");
            }
        }
    } else if (expected.is_array() && actual.is_array() && expected.size() == actual.size()) {
        for (std::size_t i = 0; i < expected.size(); ++i) {
            differences(expected[i], actual[i], path + "[" + std::to_string(i) + "]", out);
        }
    } else if (expected != actual) {
        out.push_back(path + ": " + expected.dump() + " -> " + actual.dump());
    }
}

class CamhostTuning : public Camhost {
  protected:
    // The shipped tuning with every unit of the pass set by hand, so that
    // each writes the record's own values: exposure (gains and exposure the
    // sensor takes as they are), white balance and the global tone curve.
    void manual_units() {
        tuning_["EC_2"]["unitMode"] = 1;
        tuning_["EC_2"]["sensorGain"] = {0.0, 2.0, 1.0, 16.0, 0.0625, 1.5, 1.0, 4.0};
        tuning_["EC_2"]["sensorExposure"] = {10000.0, 10.0, 33000.0};
        tuning_["WB"]["unitMode"] = 1;
        tuning_["WB"]["gains"] = {1.5, 1.0, 1.0, 1.75};
        tuning_["GWDR"]["unitMode"] = 1;
        json curve = json::array();
        for (int i = 0; i < 33; ++i) {
            curve.push_back(100 * i);
        }
        tuning_["GWDR"]["curve"] = curve;
    }
};

TEST_F(CamhostTuning, WhatTheUnitsSetIsWhatTheirStatisticsReadBack) {
    manual_units();
    // The fields the statistics cannot give back as they were set, and why.
    const std::set<std::string> named = {
        // Written by the ISP unit from the device (checked below).
        "ISP.hardwareId",
        // The sensor's modes, and their JSON text, as init found them.
        "SS.modes", "SS.json",
        // Worked out by the exposure statistics from the sensor's values.
        "EC_2.exposureProduct",
        // The sensor's line count, which the sensor works out from the
        // exposure itself.
        "EC_2.sensorExposure",
        // The statistics of this unit read nothing from the device: they
        // clear its manual values.
        "WDR_3_1.value4", "WDR_3_1.value6", "WDR_3_1.value7"};
    // Read back from the blocks' configurations, then from their live
    // values where a unit can read them (readStatus set): for manual
    // settings both are what the units set. The units run one by one
    // (--apply), or as init's own unit pass.
    const struct {
        int read_status;
        bool init_pass;
    } cases[] = {{0, false}, {1, false}, {0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE("readStatus " + std::to_string(c.read_status) +
                     (c.init_pass ? ", init's pass" : ", --apply"));
        for (auto& [key, record] : tuning_.items()) {
            if (record.is_object() && record.contains("readStatus")) {
                record["readStatus"] = c.read_status;
            }
        }
        const fs::path tuning = tuning_file();
        const fs::path back = dir_ / "back.json";
        fs::remove(dir_ / "isp.log");
        std::vector<std::string> args = {"--read-back", back, tuning};
        if (!c.init_pass) {
            args.insert(args.begin(), {"--apply", joined(kPassUnits)});
        }
        const auto r = camhost(args, options());
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string log = read_file(dir_ / "isp.log");
        EXPECT_EQ(log.find("SetPathStreaming"), std::string::npos) << "no session runs";
        const json read = json::parse(read_file(back));  // a tuning file again

        std::vector<std::string> unexpected;
        for (const auto& key : kPassUnits) {
            std::vector<std::string> found;
            differences(tuning_[key], read[key], key, found);
            for (const auto& line : found) {
                const std::string field = line.substr(0, line.find_first_of("[:"));
                if (named.count(field) == 0) {
                    unexpected.push_back(line);
                }
            }
        }
        EXPECT_TRUE(unexpected.empty()) << [&] {
            std::string text;
            for (const auto& line : unexpected) {
                text += line + "\n";
            }
            return text;
        }();
        EXPECT_EQ(read["ISP"]["hardwareId"], 0x2A1F0300);
        EXPECT_EQ(read["EC_2"]["sensorExposure"][0], 10000.0);
        EXPECT_EQ(read["EC_2"]["sensorExposure"][2], 33000.0);
        for (const char* field : {"value4", "value6", "value7"}) {
            EXPECT_EQ(read["WDR_3_1"][field], 0) << field;
        }
        // The read-back loads as a tuning file and reads back to itself.
        const fs::path again = dir_ / "again.json";
        const auto r2 =
            camhost({"--apply", joined(kPassUnits), "--read-back", again, back}, options());
        ASSERT_EQ(r2.status, 0) << r2.err;
        std::vector<std::string> drift;
        const json second = json::parse(read_file(again));
        for (const auto& key : kPassUnits) {
            if (key != "WDR_3_1" && key != "EC_2") {
                differences(read[key], second[key], key, drift);
            }
        }
        EXPECT_TRUE(drift.empty()) << (drift.empty() ? "" : drift.front());
    }
}

TEST_F(CamhostTuning, ApplyRunsTheNamedUnitsInOrderInsteadOfThePass) {
    const auto r = camhost({"--apply", "ISP,RGT,ISP", tuning_file()}, options());
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> unit_calls;
    std::istringstream log(read_file(dir_ / "isp.log"));
    for (std::string line; std::getline(log, line);) {
        for (const char* name :
             {"OrxCamDeviceGetHardwareId", "OrxCamDeviceSensorGetRegister", "OrxCamDevice2Dnr",
              "OrxCamDeviceWb", "OrxCamDeviceSetPathStreaming"}) {
            if (line.rfind(name, 0) == 0) {
                unit_calls.push_back(line.substr(0, line.find('(')));
            }
        }
    }
    // The tuning file's "RGT" entry reads sensor register 0x0100.
    EXPECT_EQ(unit_calls, (std::vector<std::string>{"OrxCamDeviceGetHardwareId",
                                                    "OrxCamDeviceSensorGetRegister",
                                                    "OrxCamDeviceGetHardwareId"}));
}

TEST_F(CamhostTuning, ReadBackEdges) {
    // To standard output: the document alone (camflow's own lines go to
    // standard error then).
    {
        const auto r = camhost({"--read-back", "-", tuning_file()}, options());
        ASSERT_EQ(r.status, 0) << r.err;
        const json document = json::parse(r.out);
        EXPECT_TRUE(document.contains("2DNR_3"));
    }
    // Where the database cannot be saved first, nothing is written and the
    // older file stays; an empty TMPDIR means the usual place.
    {
        const fs::path back = dir_ / "back.json";
        write_file(back, "older");
        const auto r = camhost({"--read-back", back, tuning_file()},
                               options({"TMPDIR=" + (dir_ / "no-such-dir").string()}));
        EXPECT_EQ(r.status, 5) << r.err;
        EXPECT_NE(r.err.find("camhost: cannot make a temporary directory in " +
                             (dir_ / "no-such-dir").string() + ": No such file or directory\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(read_file(back), "older");
        const auto r2 = camhost({"--read-back", back, tuning_file()}, options({"TMPDIR="}));
        EXPECT_EQ(r2.status, 0) << r2.err;
        EXPECT_TRUE(json::parse(read_file(back)).contains("WB"));
    }
    // Without a sensor the exposure and focus statistics fail: their records
    // stay as tuned, the others are read, the file is written, and the exit
    // status says that not everything was read.
    {
        use_injected_input(false);
        const fs::path back = dir_ / "partial.json";
        const auto r = camhost({"--read-back", back, tuning_file()}, options());
        EXPECT_EQ(r.status, 7) << r.err;
        const json read = json::parse(read_file(back));
        EXPECT_EQ(read["EC_2"], tuning_["EC_2"]);
        EXPECT_NE(
            r.err.find("camhost: read-back: EC_2: KalDriverUnits_exposureControl_2_statistics "
                       "status -103 (device: call out of order); its record is as tuned\n"),
            std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("camhost: read-back: FC: KalDriverUnits_focusControl_statistics"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("camhost: wrote " + back.string()), std::string::npos);
        fs::remove(back);
    }
    // A statistics handler that fails after reading part of the device into
    // its record says so: the white balance reads the gains in use (the
    // device's own, with only "ISP" applied), then fails on the automatic
    // unit's weights, whose record stays as tuned.
    {
        const fs::path back = dir_ / "partial.json";
        const auto r = camhost({"--apply", "ISP", "--read-back", back, tuning_file()},
                               options({"VELA_ISP_FAIL=OrxCamDeviceAwbGetColorTempWeight=-103"}));
        EXPECT_EQ(r.status, 7) << r.err;
        const json read = json::parse(read_file(back));
        EXPECT_EQ(read["WB"]["gains"], json({1.0, 1.0, 1.0, 1.0}));
        EXPECT_EQ(read["AWB_3"], tuning_["AWB_3"]);
        auto line = [&](const std::string& start) {
            const auto at = r.err.find(start);
            return at == std::string::npos ? std::string()
                                           : r.err.substr(at, r.err.find('\n', at) - at);
        };
        EXPECT_TRUE(line("camhost: read-back: WB: KalDriverUnits_whiteBalance_statistics status "
                         "-103 (")
                        .ends_with("); its record holds what was read from the device before "
                                   "the failure, the rest as tuned"))
            << r.err;
        EXPECT_TRUE(line("camhost: read-back: AWB_3: KalDriverUnits_autoWhiteBalance_3_statistics "
                         "status -103 (")
                        .ends_with("); its record is as tuned"))
            << r.err;
        fs::remove(back);
    }
    EXPECT_EQ(files_in(dir_),
              (std::set<std::string>{"back.json", "isp.log", "isp_subdev0", "tuning.json"}));
}

TEST_F(CamhostTuning, TuningOptionErrors) {
    const fs::path good = tuning_file();
    const std::string d = dir_.string();
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> env;
        int status;
        std::string message;
        bool device_touched;
    } cases[] = {
        {"unknown unit",
         {"--apply", "WB,XYZ", good},
         {},
         2,
         "camhost: unknown unit 'XYZ' in --apply (known: pass, SS, 2DNR_3,",
         false},
        {"unit without a process handler",
         {"--apply", "CLB", good},
         {},
         2,
         "camhost: unknown unit 'CLB' in --apply",
         false},
        {"empty unit",
         {"--apply", "WB,", good},
         {},
         2,
         "camhost: unknown unit '' in --apply",
         false},
        {"no unit", {"--apply", "", good}, {}, 2, "camhost: no unit named in --apply ''\n", false},
        {"empty read-back name",
         {"--read-back", "", good},
         {},
         2,
         "camhost: --read-back needs a file name\n",
         false},
        {"read-back over the tuning file",
         {"--read-back", good, good},
         {},
         2,
         "camhost: --read-back names the same file as the tuning file\n",
         false},
        {"two outputs to standard output",
         {"--read-back", "-", "--y4m", "-", good},
         {},
         2,
         "camhost: only one output can go to standard output\n",
         false},
        {"read-back into a directory",
         {"--read-back", d, good},
         {},
         5,
         "camhost: " + d + ": is a directory\n",
         false},
        {"a failing unit",
         {"--apply", "ISP", good},
         {"VELA_ISP_FAIL=OrxCamDeviceGetHardwareId=-104"},
         4,
         "camhost: KalDriverUnits_isp_process failed: status -104 (device: not found)\n",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir_ / "isp.log");
        const auto r = camhost(c.args, options(c.env));
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(fs::exists(dir_ / "isp.log"), c.device_touched);
    }
    EXPECT_EQ(files_in(dir_), (std::set<std::string>{"isp.log", "isp_subdev0", "tuning.json"}));
}

}  // namespace
