// csiexport: turns a capture file (or a live stream on standard input) into
// what analysis reads: per station a NumPy archive (and, when asked for, a
// MAT file) of the complex CSI and the records' header fields, CSV rows of
// one stream pair, and heatmaps of amplitude and sanitised phase. Records go
// through the capture engine's own parser, decoding and checks, as in a live
// capture.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "collector.h"
#include "exporter.h"
#include "manifest.h"
#include "mat_export.h"
#include "options.h"
#include "output_file.h"
#include "stream_reader.h"
#include "vela_version.h"

namespace {

using namespace csiexport;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNothing = 3;

constexpr const char* kBadUsage = "csiexport: %s\n";
constexpr const char* kNoMatFiles = "csiexport: --mat: this build has no MAT file support\n";
constexpr const char* kVersionLine = "csiexport %s\n";
constexpr const char* kCannotOpen = "csiexport: cannot open '%s': %s\n";
constexpr const char* kCannotWrite = "csiexport: cannot write to '%s': %s\n";
constexpr const char* kReadFailed = "csiexport: reading '%s' failed: %s; nothing written\n";
constexpr const char* kParserFailed = "csiexport: the capture parser could not start\n";
constexpr const char* kNoRecords = "csiexport: no CSI record in '%s'; nothing written\n";
constexpr const char* kNothingSelected =
    "csiexport: no record matches the selection; nothing written\n";
constexpr const char* kMacUnseen = "csiexport: no record from %02x:%02x:%02x:%02x:%02x:%02x\n";
constexpr const char* kWriteFailed = "csiexport: writing '%s' failed: %s; no output replaced\n";
constexpr const char* kRenameFailed =
    "csiexport: renaming into '%s' failed: %s; the outputs before it are in place\n";
constexpr const char* kReportFailed = "csiexport: the report could not be written: %s\n";
constexpr const char* kOutOfMemory =
    "csiexport: out of memory after %llu records of '%s'; nothing written\n";
constexpr const char* kOutOfMemoryWriting =
    "csiexport: out of memory while writing the outputs; no output replaced\n";
constexpr const char* kStreamLine =
    "stream: %llu bytes, %llu records (%llu not selected), %llu bytes skipped, %llu bytes "
    "at the end not a whole record%s\n";
constexpr const char* kInterrupted = ", interrupted";
constexpr const char* kInterruptedReading =
    "csiexport: interrupted while reading '%s'; nothing written\n";
constexpr const char* kInterruptedWriting = "csiexport: interrupted; no output replaced\n";
constexpr const char* kStationLine =
    "%02x:%02x:%02x:%02x:%02x:%02x: %llu written, %llu skipped (%llu error, %llu checksum, "
    "%llu short), %zu split (shapes: %zu)%s\n";
constexpr const char* kMismatchNote = ", %llu kept with a checksum mismatch";
constexpr const char* kFileLine = "  %s\n";
constexpr const char* kNoteLine = "  note: %s\n";
constexpr const char* kRemovedLine = "removed: %s\n";
constexpr const char* kIndexLine = "index: %s\n";
constexpr const char* kRemoveFailed =
    "csiexport: '%s' of the earlier export could not be removed: %s\n";

volatile std::sig_atomic_t g_stop = 0;

void on_stop_signal(int) {
    g_stop = 1;
}

// An interrupt or termination ends a live stream as its end would, and
// cancels the export of a file or the writing of the outputs; the second
// one ends the program.
void install_signals() {
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sa.sa_flags = SA_RESETHAND;  // no SA_RESTART: a blocked read returns
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);  // a closed report pipe is a write error
    std::signal(SIGXFSZ, SIG_IGN);  // a file size limit is a write error
}

// The engine prints to standard output; the report keeps the original
// standard output, and the engine's messages go to standard error when
// asked for, else nowhere.
FILE* separate_report(bool verbose) {
    const int report_fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (report_fd < 0) {
        return nullptr;
    }
    FILE* report = ::fdopen(report_fd, "w");
    if (report == nullptr) {
        ::close(report_fd);
        return nullptr;
    }
    std::fflush(stdout);
    const int engine_fd = verbose ? STDERR_FILENO : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (engine_fd >= 0) {
        ::dup2(engine_fd, STDOUT_FILENO);
        if (engine_fd != STDERR_FILENO) {
            ::close(engine_fd);
        }
    }
    return report;
}

// One path per line: a control character (a newline in a name) is written
// as an escape, and so a backslash is doubled.
std::string escaped(const std::string& path) {
    std::string out;
    for (const char c : path) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (u < 0x20 || u == 0x7f) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02x", u);
            out += esc;
        } else {
            out += c;
        }
    }
    return out;
}

bool write_manifest(OutputSet& set, const Options& options, const Collector& collector,
                    bool interrupted, const std::vector<StationOutputs>& outputs,
                    ExportFailure* failure) {
    const ManifestRun run{VELA_VERSION,          &options, &collector.counts(), interrupted,
                          &collector.stations(), &outputs};
    OutputFile* file = set.add(kManifestName);
    if (file != nullptr) {
        file->write(manifest_json(run));
    }
    if (file == nullptr || !file->ok()) {
        failure->path = file == nullptr ? set.failed_path() : file->path();
        failure->error = file == nullptr ? set.last_error() : file->error();
        return false;
    }
    return true;
}

// The files of the earlier set (named in its index) that the new one did not
// replace; only regular files, and only names of outputs.
std::vector<std::string> remove_replaced(const std::string& dir,
                                         const std::vector<std::string>& earlier,
                                         const std::vector<StationOutputs>& outputs) {
    std::vector<std::string> removed;
    for (const std::string& name : earlier) {
        const std::string path = dir + "/" + name;
        bool replaced = false;
        for (const StationOutputs& o : outputs) {
            for (const std::string& f : o.files) {
                replaced = replaced || f == path;
            }
        }
        struct stat st {};
        if (replaced || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            continue;
        }
        if (::unlink(path.c_str()) == 0) {
            removed.push_back(path);
        } else {
            std::fprintf(stderr, kRemoveFailed, path.c_str(), std::strerror(errno));
        }
    }
    return removed;
}

void print_station(FILE* report, const Station& s, const StationOutputs* outputs) {
    const std::size_t arrays = s.groups.size();
    char mismatch[64] = "";
    if (s.counts.checksum_mismatch > 0) {
        std::snprintf(mismatch, sizeof mismatch, kMismatchNote,
                      static_cast<unsigned long long>(s.counts.checksum_mismatch));
    }
    std::fprintf(report, kStationLine, s.mac[0], s.mac[1], s.mac[2], s.mac[3], s.mac[4], s.mac[5],
                 static_cast<unsigned long long>(s.counts.written),
                 static_cast<unsigned long long>(s.counts.skipped()),
                 static_cast<unsigned long long>(s.counts.skipped_error),
                 static_cast<unsigned long long>(s.counts.skipped_checksum),
                 static_cast<unsigned long long>(s.counts.skipped_short),
                 arrays > 0 ? arrays - 1 : 0, arrays, mismatch);
    if (outputs == nullptr) {
        return;
    }
    for (const std::string& f : outputs->files) {
        std::fprintf(report, kFileLine, escaped(f).c_str());
    }
    for (const std::string& n : outputs->notes) {
        std::fprintf(report, kNoteLine, n.c_str());
    }
}

void print_stream(FILE* report, const StreamCounts& c, bool interrupted) {
    std::fprintf(
        report, kStreamLine, static_cast<unsigned long long>(c.bytes_read),
        static_cast<unsigned long long>(c.records), static_cast<unsigned long long>(c.not_selected),
        static_cast<unsigned long long>(c.skipped_bytes()),
        static_cast<unsigned long long>(c.trailing_bytes), interrupted ? kInterrupted : "");
}

// A live stream (standard input, a FIFO) has no end of its own: an
// interrupt ends it. A file does, and an interrupt there cancels the run.
bool is_live_stream(int fd, bool from_stdin) {
    struct stat st {};
    return from_stdin || (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode));
}

int run(const Options& options) {
    const bool from_stdin = options.input == "-";
    const int fd = from_stdin ? STDIN_FILENO : ::open(options.input.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, kCannotOpen, options.input.c_str(), std::strerror(errno));
        return kExitFailed;
    }
    const bool live = is_live_stream(fd, from_stdin);
    // Checked before a long read, made only once there is something to write.
    const int dir_error = check_output_dir(options.output);
    if (dir_error != 0) {
        std::fprintf(stderr, kCannotWrite, options.output.c_str(), std::strerror(dir_error));
        return kExitFailed;
    }
    FILE* report = separate_report(options.verbose);
    if (report == nullptr) {
        std::fprintf(stderr, kReportFailed, std::strerror(errno));
        return kExitFailed;
    }
    install_signals();

    Collector collector(options.selection);
    const ReadResult read = read_stream(fd, collector, options.format_override, &g_stop);
    const int read_error = read.error;
    if (!from_stdin) {
        ::close(fd);
    }
    if (read.stopped && !live) {
        std::fclose(report);
        std::fprintf(stderr, kInterruptedReading, options.input.c_str());
        return kExitFailed;
    }
    if (read_error != 0) {
        if (read_error < 0) {
            std::fputs(kParserFailed, stderr);
        } else {
            std::fprintf(stderr, kReadFailed, options.input.c_str(), std::strerror(read_error));
        }
        std::fclose(report);
        return kExitFailed;
    }
    if (collector.out_of_memory()) {
        std::fclose(report);
        std::fprintf(stderr, kOutOfMemory,
                     static_cast<unsigned long long>(collector.counts().records),
                     options.input.c_str());
        return kExitFailed;
    }

    const auto& stations = collector.stations();
    for (const Mac& mac : options.selection.macs) {
        bool seen = false;
        for (const Station& s : stations) {
            seen = seen || s.mac == mac;
        }
        if (!seen) {
            std::fprintf(stderr, kMacUnseen, mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
        }
    }
    uint64_t written = 0;
    for (const Station& s : stations) {
        written += s.counts.written;
    }
    if (written == 0) {
        print_stream(report, collector.counts(), read.stopped);
        for (const Station& s : stations) {
            print_station(report, s, nullptr);
        }
        std::fclose(report);
        if (collector.counts().records == 0) {
            std::fprintf(stderr, kNoRecords, options.input.c_str());
        } else {
            std::fputs(kNothingSelected, stderr);
        }
        return kExitNothing;
    }

    const int made_error = prepare_output_dir(options.output);
    if (made_error != 0) {
        std::fclose(report);
        std::fprintf(stderr, kCannotWrite, options.output.c_str(), std::strerror(made_error));
        return kExitFailed;
    }
    // An interrupt while writing cancels the run before anything is renamed;
    // the one that ended a live stream is spent (a second ends the program).
    OutputSet set(options.output, read.stopped ? nullptr : &g_stop);
    std::vector<StationOutputs> outputs;
    ExportFailure failure;
    bool written_all = false;
    // Read before the new index takes its place.
    const std::vector<std::string> earlier = earlier_outputs(options.output);
    try {
        written_all = write_exports(set, stations, options.exports, &outputs, &failure) &&
                      write_manifest(set, options, collector, read.stopped, outputs, &failure) &&
                      set.commit_all();
    } catch (const std::bad_alloc&) {
        std::fclose(report);
        std::fputs(kOutOfMemoryWriting, stderr);
        return kExitFailed;  // the set's temporary files go with it
    }
    if (!written_all && set.cancelled()) {
        std::fclose(report);
        std::fputs(kInterruptedWriting, stderr);
        return kExitFailed;
    }
    if (!written_all) {
        if (failure.path.empty()) {
            failure.path = set.failed_path();
            failure.error = set.last_error();
        }
        std::fclose(report);
        std::fprintf(stderr, set.partly_renamed() ? kRenameFailed : kWriteFailed,
                     failure.path.c_str(),
                     failure.error != 0 ? std::strerror(failure.error) : failure.what.c_str());
        return kExitFailed;
    }

    const std::vector<std::string> removed = remove_replaced(options.output, earlier, outputs);

    print_stream(report, collector.counts(), read.stopped);
    for (std::size_t i = 0; i < stations.size(); ++i) {
        print_station(report, stations[i], &outputs[i]);
    }
    for (const std::string& path : removed) {
        std::fprintf(report, kRemovedLine, escaped(path).c_str());
    }
    std::fprintf(report, kIndexLine, escaped(options.output + "/" + kManifestName).c_str());
    if (std::fflush(report) != 0 || std::ferror(report) != 0) {
        const int saved = errno;
        std::fclose(report);
        std::fprintf(stderr, kReportFailed, std::strerror(saved));
        return kExitFailed;
    }
    std::fclose(report);
    return kExitOk;
}

// Standard input, output and error closed by the caller would be taken by
// the first files opened, and the engine's output would then land in one:
// they are pointed at /dev/null first.
void keep_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            const int null_fd = ::open("/dev/null", O_RDWR);
            if (null_fd >= 0 && null_fd != fd) {
                ::close(null_fd);  // unexpected: a lower descriptor was free after all
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    keep_standard_descriptors();
    Options options;
    std::string error;
    if (!parse_options(argc, argv, &options, &error)) {
        std::fprintf(stderr, kBadUsage, error.c_str());
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    if (options.version) {
        std::printf(kVersionLine, VELA_VERSION);
        return kExitOk;
    }
    if (options.exports.mat && !kMatFiles) {
        std::fputs(kNoMatFiles, stderr);
        return kExitUsage;
    }
    return run(options);
}
