// SHA-1 throughput on 1 MiB and 4 KiB buffers: each block function this CPU
// can run, next to OpenSSL's SHA-1 in the same run. Prints the median
// throughput ratio of each against OpenSSL.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "sha1.h"

namespace {

// 1048576 and 4096 bytes. The number becomes part of each benchmark's name, so registration and
// the final lookup must both walk this list.
constexpr std::size_t kSizes[] = {1 << 20, 4 << 10};

std::vector<uint8_t> buffer(std::size_t size) {
    std::vector<uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i) {
        // The product is taken before the shift, so each byte is bits 13 to 20 of it: i = 0 gives
        // 0, i = 1 gives 187. The fill depends on the index alone, so all contestants hash
        // identical data.
        data[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    }
    return data;
}

// The CPU must support impl; main registers only those that passed sha1_impl_available.
void ours(benchmark::State& state, provtool::Sha1Impl impl, std::size_t size) {
    const std::vector<uint8_t> data = buffer(size);
    uint8_t digest[provtool::kSha1DigestSize];
    for (auto _ : state) {
        // A fresh context per iteration puts setup and finalization inside the timing, as the
        // one-shot EVP_Digest does on the other side.
        provtool::sha1_ctx ctx;
        provtool::sha1_init_with(&ctx, impl);
        provtool::sha1_update(&ctx, data.data(), data.size());
        provtool::sha1_final(&ctx, digest);
        benchmark::DoNotOptimize(digest);
    }
    // This yields the bytes_per_second counter that MedianReporter reads; without it the closing
    // table would stay empty.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void openssl(benchmark::State& state, std::size_t size) {
    const std::vector<uint8_t> data = buffer(size);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const EVP_MD* md = EVP_sha1();
    for (auto _ : state) {
        EVP_Digest(data.data(), data.size(), digest, &length, md, nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// Console output as usual, and the median throughput of every benchmark.
class MedianReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.aggregate_name == "median") {
                const auto it = run.counters.find("bytes_per_second");
                if (it != run.counters.end()) {
                    // The key is the name without the aggregate suffix, such as "openssl/4096",
                    // which is what name_of builds.
                    medians[run.run_name.str()] = it->second.value;
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;
};

std::string name_of(const char* who, std::size_t size) {
    return std::string(who) + "/" + std::to_string(size);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=7";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    // Placed before the user's arguments, so the same flag given on the command line is parsed
    // later and wins. Setting repetitions by flag also keeps "/repeats:7" out of the names, which
    // would break the lookup by name_of.
    args.insert(args.begin() + 1, {repetitions.data(), aggregates.data()});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());

    std::vector<provtool::Sha1Impl> impls;
    for (provtool::Sha1Impl impl : {provtool::Sha1Impl::portable, provtool::Sha1Impl::x86_sha,
                                    provtool::Sha1Impl::arm_sha1}) {
        if (provtool::sha1_impl_available(impl)) {
            impls.push_back(impl);
        }
    }
    for (std::size_t size : kSizes) {
        benchmark::RegisterBenchmark(name_of("openssl", size).c_str(), openssl, size);
        for (provtool::Sha1Impl impl : impls) {
            benchmark::RegisterBenchmark(name_of(provtool::sha1_impl_name(impl), size).c_str(),
                                         ours, impl, size);
        }
    }
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nmedian throughput against OpenSSL SHA-1 (same run):\n");
    for (std::size_t size : kSizes) {
        const auto base = reporter.medians.find(name_of("openssl", size));
        // A filter on the command line can leave out the OpenSSL run; that size is then skipped,
        // which also avoids dividing by zero.
        if (base == reporter.medians.end() || base->second <= 0) {
            continue;
        }
        for (provtool::Sha1Impl impl : impls) {
            const auto it = reporter.medians.find(name_of(provtool::sha1_impl_name(impl), size));
            if (it != reporter.medians.end()) {
                // MB means 10^6 bytes: 1.5e9 against 2.0e9 bytes per second prints 1500.0 vs
                // 2000.0 = 75.0%, and above 100% means faster than OpenSSL.
                std::printf("  %-9s %8zu bytes: %7.1f MB/s vs %7.1f MB/s = %5.1f%%\n",
                            provtool::sha1_impl_name(impl), size, it->second / 1e6,
                            base->second / 1e6, 100.0 * it->second / base->second);
            }
        }
    }
    benchmark::Shutdown();
    return 0;
}
