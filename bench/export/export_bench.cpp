// Export throughput: the parser benchmark's stream (2 x 2 x 256 elements,
// checksums present, four stations) turned into NumPy archives, from the
// bytes to the renamed files, next to the parser alone (statistics and an
// empty callback) on the same bytes in the same chunks, printed as a ratio.
// Next to them the limits an export cannot pass: its output is twice its
// input (each 32-bit element word becomes a complex64 value), so memcpy of
// the output bytes, and writing them into files on the same file system,
// are measured in the same run. Every rate is in bytes of capture per
// second, by CPU time (the parser's measure) and by wall time (which also
// counts waiting for the disk). The CSV and picture writers are measured
// too, without a goal.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "collector.h"
#include "exporter.h"
#include "output_file.h"
#include "parser.h"
#include "record.h"
#include "stream_reader.h"

namespace {

using namespace csiexport;

constexpr int kRecords = 2048;
constexpr uint16_t kSubcarriers = 256;

// The same stream as the parser benchmark's.
std::vector<uint8_t> make_stream() {
    std::vector<uint8_t> bytes;
    const uint16_t data_bytes = 2 * 2 * kSubcarriers * 4;
    uint32_t seed = 12345;
    for (int i = 0; i < kRecords; ++i) {
        vela_csi_record h{};
        std::memcpy(h.magic, "VELA", 4);
        h.format_type = 3;
        h.header_len = 80;
        h.trigger_mode = 0x02;
        h.dot11_mode = 6;
        const uint8_t peer[6] = {0x00, 0x11, 0x22, 0x33, 0x44, static_cast<uint8_t>(i % 4)};
        std::memcpy(h.peer_mac, peer, 6);
        h.sts_streams = 2;
        h.rx_streams = 2;
        h.subcarriers = kSubcarriers;
        h.data_bytes = data_bytes;
        h.global_id = static_cast<uint32_t>(i + 1);
        h.RX_time = 1000 + 10000ull * static_cast<uint64_t>(i);
        std::vector<uint8_t> data(data_bytes);
        for (auto& b : data) {
            seed = seed * 1103515245 + 12345;
            b = static_cast<uint8_t>(seed >> 16);
        }
        h.data_checksum = vela_csi_checksum(data.data(), data.size());
        const auto* hb = reinterpret_cast<const uint8_t*>(&h);
        bytes.insert(bytes.end(), hb, hb + sizeof h);
        bytes.insert(bytes.end(), data.begin(), data.end());
    }
    return bytes;
}

const std::vector<uint8_t>& stream() {
    static const std::vector<uint8_t> s = make_stream();
    return s;
}

void feed(const std::vector<uint8_t>& s) {
    for (std::size_t at = 0; at < s.size(); at += kVelaRxChunkSize) {
        const std::size_t n = std::min<std::size_t>(kVelaRxChunkSize, s.size() - at);
        vela_csi_parser_buffer_append(s.data() + at, static_cast<uint16_t>(n));
    }
}

// The values of the archives' main arrays: 8 bytes per element.
constexpr std::size_t kOutputBytes = std::size_t{8} * kRecords * 2 * 2 * kSubcarriers;

// Counts the records, so that a benchmark whose records went missing says so
// instead of reporting a rate for work it did not do.
int32_t counting_callback(void* count, const uint8_t*, int32_t) {
    ++*static_cast<int*>(count);
    return 0;
}

void BM_Parser(benchmark::State& state) {
    const auto& s = stream();
    for (auto _ : state) {
        int records = 0;
        vela_csi_parser_init(counting_callback, &records, 0);
        feed(s);
        vela_csi_parser_deinit(counting_callback);
        if (records != kRecords) {
            state.SkipWithError("the parser lost records");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}

std::string output_dir() {
    static const std::string dir = [] {
        const auto d =
            std::filesystem::temp_directory_path() / ("export-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d.string();
    }();
    return dir;
}

uint64_t written(const Collector& collector) {
    uint64_t n = 0;
    for (const Station& station : collector.stations()) {
        n += station.counts.written;
    }
    return n;
}

void export_stream(benchmark::State& state, ExportOptions options) {
    const auto& s = stream();
    for (auto _ : state) {
        Collector collector{Selection{}};
        vela_csi_parser_init(Collector::callback, &collector, 0);
        feed(s);
        vela_csi_parser_deinit(Collector::callback);
        if (written(collector) != kRecords) {
            state.SkipWithError("records went missing");
            break;
        }
        OutputSet set(output_dir());
        std::vector<StationOutputs> outputs;
        ExportFailure failure;
        if (!write_exports(set, collector.stations(), options, &outputs, &failure) ||
            !set.commit_all()) {
            state.SkipWithError("export failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}

// The stream side of an export alone: parsing, selection, checksum and
// filing of every record (what must keep up with a live stream); the
// decoding and writing happen afterwards.
void BM_Collect(benchmark::State& state) {
    const auto& s = stream();
    for (auto _ : state) {
        Collector collector{Selection{}};
        vela_csi_parser_init(Collector::callback, &collector, 0);
        feed(s);
        vela_csi_parser_deinit(Collector::callback);
        if (written(collector) != kRecords) {
            state.SkipWithError("records went missing");
            break;
        }
        benchmark::DoNotOptimize(collector.stations().data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}

// Garbage: bytes without a record in them (random, as a damaged or foreign
// file holds), the worst case of resynchronisation.
std::vector<uint8_t> make_garbage(std::size_t size) {
    std::vector<uint8_t> bytes(size);
    uint32_t seed = 777;
    for (auto& b : bytes) {
        seed = seed * 1103515245 + 12345;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return bytes;
}

constexpr std::size_t kGarbageBytes = std::size_t{8} << 20;
// The engine's own resynchronisation steps a byte (and a warning) at a
// time: a smaller stream keeps its run short.
constexpr std::size_t kEngineGarbageBytes = std::size_t{256} << 10;

// A file of the bytes, read back as csiexport reads its input.
std::string file_of(const std::vector<uint8_t>& bytes, const char* name) {
    const std::string path = output_dir() + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
}

// csiexport's reader over garbage: it searches for the next record mark
// before the parser sees the bytes.
void BM_ResyncGarbage(benchmark::State& state) {
    static const std::string path = file_of(make_garbage(kGarbageBytes), "garbage.bin");
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        Collector collector{Selection{}};
        const ReadResult r = read_stream(fd, collector, 0, nullptr);
        ::close(fd);
        if (r.error != 0 ||
            collector.counts().skipped_bytes() + collector.counts().trailing_bytes !=
                kGarbageBytes) {
            state.SkipWithError("the garbage was not stepped over");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kGarbageBytes));
}

// The same bytes through the engine's parser alone, as the reader handed
// them over before it searched for record marks itself.
void BM_ResyncGarbageEngine(benchmark::State& state) {
    static const std::vector<uint8_t> garbage = make_garbage(kEngineGarbageBytes);
    for (auto _ : state) {
        int records = 0;
        vela_csi_parser_init(counting_callback, &records, 0);
        feed(garbage);
        vela_csi_parser_deinit(counting_callback);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kEngineGarbageBytes));
}

// The archives' main arrays copied in memory, from a block that is never
// written to one the size of the arrays: the output bytes made, nothing
// computed and nothing written out.
void BM_MemcpyOutput(benchmark::State& state) {
    const auto& s = stream();
    const std::vector<uint8_t> from(kOutputBytes, 0x5A);
    std::vector<uint8_t> to(kOutputBytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), to.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}

// The floor under any export that writes files: the archives' main arrays
// written into four new files beside the exports (in the blocks the
// exporter writes, the disk started on each file as soon as it is written,
// as the exporter does), then each synced and renamed into place; nothing
// computed.
void BM_WriteOnly(benchmark::State& state) {
    const auto& s = stream();
    constexpr std::size_t kBlock = std::size_t{256} * 1024;
    constexpr int kFiles = 4;
    const std::vector<uint8_t> block(kBlock, 0x5A);
    for (auto _ : state) {
        bool ok = true;
        int fds[kFiles];
        std::string names[kFiles];
        for (int f = 0; f < kFiles; ++f) {
            names[f] = output_dir() + "/write-only-" + std::to_string(f);
            fds[f] =
                ::open((names[f] + ".tmp").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ok = ok && fds[f] >= 0;
            for (std::size_t left = kOutputBytes / kFiles; ok && left > 0;) {
                const std::size_t n = std::min(left, block.size());
                ok = ::write(fds[f], block.data(), n) == static_cast<ssize_t>(n);
                left -= n;
            }
            ok = ok && ::sync_file_range(fds[f], 0, 0, SYNC_FILE_RANGE_WRITE) == 0;
        }
        for (int f = 0; f < kFiles; ++f) {
            ok = fds[f] >= 0 && ::fsync(fds[f]) == 0 && ok;
            ok = fds[f] >= 0 && ::close(fds[f]) == 0 && ok;
            ok = ok && ::rename((names[f] + ".tmp").c_str(), names[f].c_str()) == 0;
        }
        if (!ok) {
            state.SkipWithError("write failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}

void BM_ExportNpz(benchmark::State& state) {
    ExportOptions o;
    o.csv = o.png = false;
    export_stream(state, o);
}

void BM_ExportCsv(benchmark::State& state) {
    ExportOptions o;
    o.npz = o.png = false;
    export_stream(state, o);
}

void BM_ExportPng(benchmark::State& state) {
    ExportOptions o;
    o.npz = o.csv = false;
    export_stream(state, o);
}

BENCHMARK(BM_Parser)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_Collect)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_ExportNpz)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_MemcpyOutput)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_WriteOnly)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_ResyncGarbage)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_ResyncGarbageEngine)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_ExportCsv)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_ExportPng)->Repetitions(3)->ReportAggregatesOnly(true);

// Keeps the median CPU and wall time of each benchmark for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    struct Times {
        double cpu = 0;  // per iteration, in the run's time unit
        double wall = 0;
    };
    RatioReporter() : ConsoleReporter(OO_Tabular) {}  // plain text, no colours
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.aggregate_name == "median" && !run.error_occurred) {
                median_[run.run_name.function_name] = {run.GetAdjustedCPUTime(),
                                                       run.GetAdjustedRealTime()};
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, Times> median_;
};

// "X at 0.123 of Y (CPU), 0.045 (wall)": X's throughput over Y's, each
// benchmark over its own bytes.
std::string ratio(RatioReporter& r, const char* x, const char* y,
                  std::size_t x_bytes = stream().size(), std::size_t y_bytes = stream().size()) {
    auto a = r.median_[x];
    auto b = r.median_[y];
    const double per_byte = static_cast<double>(y_bytes) / static_cast<double>(x_bytes);
    a.cpu *= per_byte;
    a.wall *= per_byte;
    char text[160];
    if (a.cpu <= 0 || b.cpu <= 0 || a.wall <= 0 || b.wall <= 0) {
        std::snprintf(text, sizeof text, "%s or %s not measured", x, y);
    } else {
        std::snprintf(text, sizeof text, "%.3f (CPU time), %.3f (wall time)", b.cpu / a.cpu,
                      b.wall / a.wall);
    }
    return text;
}

// Megabytes of capture per second of CPU time and of wall time.
std::string rate(RatioReporter& r, const char* name, std::size_t bytes = stream().size()) {
    const auto t = r.median_[name];
    char text[120];
    const double mb = static_cast<double>(bytes) / 1e6;
    std::snprintf(text, sizeof text, "%.1f MB/s CPU, %.1f MB/s wall",
                  t.cpu > 0 ? mb / (t.cpu / 1e9) : 0, t.wall > 0 ? mb / (t.wall / 1e9) : 0);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The engine's own messages (banner, station summary) go to the void;
    // the report keeps the original standard output.
    std::ofstream report("/dev/stdout");
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        return 1;
    }
    RatioReporter reporter;
    reporter.SetOutputStream(&report);
    reporter.SetErrorStream(&report);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::filesystem::remove_all(output_dir());
    // Every benchmark above reports in nanoseconds.
    const std::pair<const char*, const char*> rows[] = {
        {"BM_Parser", "parser alone (frame, check, count)"},
        {"BM_Collect", "stream side alone (parse, select, checksum, file)"},
        {"BM_ExportNpz", "export to .npz (all of it, files synced and renamed)"},
        {"BM_MemcpyOutput", "memcpy of the archives' array bytes (2x the capture)"},
        {"BM_WriteOnly", "writing those bytes into synced files, nothing computed"},
    };
    report << "\nMedians, in MB of capture per second:\n";
    for (const auto& [name, what] : rows) {
        report << "  " << what << ": " << rate(reporter, name) << "\n";
    }
    report << "export at " << ratio(reporter, "BM_ExportNpz", "BM_Parser")
           << " of the parser (goal 0.5)\n";
    report << "memcpy of the output alone at " << ratio(reporter, "BM_MemcpyOutput", "BM_Parser")
           << " of the parser: the ceiling of any export that makes these bytes\n";
    report << "writing the output alone at " << ratio(reporter, "BM_WriteOnly", "BM_Parser")
           << " of the parser: the ceiling of any export that writes them\n";
    report << "export at " << ratio(reporter, "BM_ExportNpz", "BM_WriteOnly")
           << " of writing its output alone\n";
    report << "stream side at " << ratio(reporter, "BM_Collect", "BM_Parser") << " of the parser\n";
    report << "  resynchronisation over garbage (csiexport's reader): "
           << rate(reporter, "BM_ResyncGarbage", kGarbageBytes) << "\n";
    report << "  resynchronisation over garbage (the engine's parser alone): "
           << rate(reporter, "BM_ResyncGarbageEngine", kEngineGarbageBytes) << "\n";
    report << "garbage at " << ratio(reporter, "BM_ResyncGarbage", "BM_ExportNpz", kGarbageBytes)
           << " of the export per byte (goal: at least 0.1)\n";
    report << "garbage through the engine's parser alone at "
           << ratio(reporter, "BM_ResyncGarbageEngine", "BM_ExportNpz", kEngineGarbageBytes)
           << " of the export per byte\n";
    return 0;
}
