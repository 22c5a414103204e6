// Export throughput: the parser benchmark's stream (2 x 2 x 256 elements,
// checksums present, four stations) turned into NumPy archives, from the
// bytes to the renamed files, next to the parser alone (statistics and an
// empty callback) on the same bytes in the same chunks, printed as a ratio.
// The CSV and picture writers are measured too, without a goal.
#include <benchmark/benchmark.h>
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

int32_t empty_callback(void*, const uint8_t*, int32_t) {
    return 0;
}

void BM_Parser(benchmark::State& state) {
    const auto& s = stream();
    for (auto _ : state) {
        vela_csi_parser_init(empty_callback, nullptr, 0);
        feed(s);
        vela_csi_parser_deinit(empty_callback);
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

void export_stream(benchmark::State& state, ExportOptions options) {
    const auto& s = stream();
    for (auto _ : state) {
        Collector collector{Selection{}};
        vela_csi_parser_init(Collector::callback, &collector, 0);
        feed(s);
        vela_csi_parser_deinit(Collector::callback);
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
        benchmark::DoNotOptimize(collector.stations().data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}

// The floor under any export: the archives' bytes (8 per element: the
// complex64 values) written and synced into four files, nothing computed.
void BM_WriteOnly(benchmark::State& state) {
    const auto& s = stream();
    const std::size_t elements = static_cast<std::size_t>(kRecords) * 2 * 2 * kSubcarriers;
    const std::vector<uint8_t> block(std::size_t{64} * 1024, 0x5A);
    for (auto _ : state) {
        OutputSet set(output_dir());
        for (int station = 0; station < 4; ++station) {
            OutputFile* f = set.add("write-only-" + std::to_string(station));
            for (std::size_t left = 8 * elements / 4; f != nullptr && left > 0;) {
                const std::size_t n = std::min(left, block.size());
                f->write(block.data(), n);
                left -= n;
            }
        }
        if (!set.commit_all()) {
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
BENCHMARK(BM_WriteOnly)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_ExportCsv)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_ExportPng)->Repetitions(3)->ReportAggregatesOnly(true);

// Keeps the median throughput of each benchmark for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}  // plain text, no colours
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.aggregate_name == "median") {
                median_[run.run_name.function_name] = run.counters.at("bytes_per_second");
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> median_;
};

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
    const double parser = reporter.median_["BM_Parser"];
    const double npz = reporter.median_["BM_ExportNpz"];
    const double write_only = reporter.median_["BM_WriteOnly"];
    const double collect = reporter.median_["BM_Collect"];
    if (parser > 0 && npz > 0 && write_only > 0) {
        char line[400];
        std::snprintf(line, sizeof line,
                      "export to .npz %.0f MB/s, parser alone %.0f MB/s (medians, MB of capture "
                      "per CPU second): export at %.3f of the parser (goal 0.5); writing the "
                      "archives' bytes alone %.0f MB/s, export at %.2f of that\n",
                      npz / 1e6, parser / 1e6, npz / parser, write_only / 1e6, npz / write_only);
        report << line;
    }
    if (parser > 0 && collect > 0) {
        char line[200];
        std::snprintf(line, sizeof line,
                      "stream side alone (parse, select, check, file) %.0f MB/s: %.2f of the "
                      "parser\n",
                      collect / 1e6, collect / parser);
        report << line;
    }
    return 0;
}
