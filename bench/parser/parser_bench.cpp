// Parser throughput on a stream of realistic records (2 x 2 x 256 elements,
// checksums present) through the statistics and an empty callback, next to
// memcpy of the same bytes in the same chunks, printed as a ratio. Beside
// them the record checksum over every record's data, which the record dump
// of a live capture, a replay and an export compute for each record.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "parser.h"
#include "record.h"

namespace {

constexpr int kRecords = 2048;
constexpr uint16_t kSubcarriers = 256;

struct Stream {
    std::vector<uint8_t> bytes;
    std::vector<std::size_t> starts;
    uint32_t next_id = 1;
    uint64_t next_tsf = 1000;
};

Stream make_stream() {
    Stream s;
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
        std::vector<uint8_t> data(data_bytes);
        for (auto& b : data) {
            seed = seed * 1103515245 + 12345;
            b = static_cast<uint8_t>(seed >> 16);
        }
        h.data_checksum = vela_csi_checksum(data.data(), data.size());
        s.starts.push_back(s.bytes.size());
        const auto* hb = reinterpret_cast<const uint8_t*>(&h);
        s.bytes.insert(s.bytes.end(), hb, hb + sizeof h);
        s.bytes.insert(s.bytes.end(), data.begin(), data.end());
    }
    return s;
}

// Numbers and time stamps keep running from one pass over the stream to the next.
void renumber(Stream& s) {
    for (std::size_t start : s.starts) {
        const uint32_t id = s.next_id++;
        const uint64_t tsf = (s.next_tsf += 10000);
        std::memcpy(&s.bytes[start + offsetof(vela_csi_record, global_id)], &id, 4);
        std::memcpy(&s.bytes[start + offsetof(vela_csi_record, RX_time)], &tsf, 8);
    }
}

int32_t empty_callback(void*, const uint8_t*, int32_t) {
    return 0;
}

void BM_Parser(benchmark::State& state) {
    Stream s = make_stream();
    vela_csi_parser_init(empty_callback, nullptr, 0);
    for (auto _ : state) {
        renumber(s);
        for (std::size_t at = 0; at < s.bytes.size(); at += kVelaRxChunkSize) {
            const std::size_t n = std::min<std::size_t>(kVelaRxChunkSize, s.bytes.size() - at);
            vela_csi_parser_buffer_append(s.bytes.data() + at, static_cast<uint16_t>(n));
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes.size()));
    vela_csi_parser_deinit(empty_callback);
}

void BM_Memcpy(benchmark::State& state) {
    Stream s = make_stream();
    std::vector<uint8_t> target(kVelaRxBufferSize);
    for (auto _ : state) {
        for (std::size_t at = 0; at < s.bytes.size(); at += kVelaRxChunkSize) {
            const std::size_t n = std::min<std::size_t>(kVelaRxChunkSize, s.bytes.size() - at);
            std::memcpy(target.data() + at % (kVelaRxBufferSize - kVelaRxChunkSize),
                        s.bytes.data() + at, n);
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes.size()));
}

// Counted in bytes of the stream, as the parser is.
void BM_Checksum(benchmark::State& state) {
    const Stream s = make_stream();
    for (auto _ : state) {
        for (std::size_t start : s.starts) {
            const uint8_t* r = s.bytes.data() + start;
            uint16_t sum = vela_csi_checksum(r + kVelaHeaderSize, VELA_FIELD(r, data_bytes));
            benchmark::DoNotOptimize(sum);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes.size()));
}

BENCHMARK(BM_Memcpy)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_Parser)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_Checksum)->Repetitions(7)->ReportAggregatesOnly(true);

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
    const double parser = reporter.median_["BM_Parser"];
    const double copy = reporter.median_["BM_Memcpy"];
    const double checksum = reporter.median_["BM_Checksum"];
    if (parser > 0 && copy > 0) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "parser %.0f MB/s, memcpy %.0f MB/s (medians): parser at %.1f%% of memcpy "
                      "(goal 90%%)\n",
                      parser / 1e6, copy / 1e6, 100.0 * parser / copy);
        report << line;
    }
    if (checksum > 0) {
        char line[80];
        std::snprintf(line, sizeof line, "checksum %.0f MB/s (median)\n", checksum / 1e6);
        report << line;
    }
    return 0;
}
