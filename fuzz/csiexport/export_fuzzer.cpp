// Arbitrary bytes, in arbitrary chunk sizes, through csiexport's reader
// (its search for record marks over garbage, the end of the input) and the
// parser into the exporter, and every output kind written (archives, CSV with sanitised
// phase, pictures) for whatever stations and shapes the bytes make. The
// outputs go to a directory in memory when there is one.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "collector.h"
#include "exporter.h"
#include "output_file.h"
#include "parser.h"
#include "stream_reader.h"

namespace {

using namespace csiexport;

// Made once, removed at exit; never destroyed before that.
const std::string& output_dir() {
    static const std::string* dir = [] {
        const std::filesystem::path base = std::filesystem::exists("/dev/shm")
                                               ? "/dev/shm"
                                               : std::filesystem::temp_directory_path();
        const auto d = base / ("csiexport-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        auto* path = new std::string(d.string());
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(output_dir(), ignored);
        });
        return path;
    }();
    return *dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    // The first byte picks the options.
    const uint8_t tag = data[0];
    ++data;
    --size;
    Selection selection;
    selection.good_only = (tag & 1) != 0;
    ExportOptions options;
    options.phase = (tag & 2) != 0 ? PhaseMode::sanitized : PhaseMode::raw;
    options.pair_sts = (tag >> 2) & 1;
    options.pair_rx = (tag >> 3) & 1;
    options.png = (tag & 0x10) != 0;  // pictures are slow; half the inputs make them
    options.mat = (tag & 0x20) != 0;  // where the build writes MAT files

    Collector collector(selection);
    vela_csi_parser_init(Collector::callback, &collector, 0);
    vela_csi_parser_ctx* ctx = nullptr;
    uint8_t* rx_buf = nullptr;
    uint32_t* buf_size = nullptr;
    uint32_t* buf_len = nullptr;
    vela_csi_parser_buffer_retrieve(&ctx, &rx_buf, &buf_size, &buf_len);
    while (size >= 2) {
        std::size_t chunk = static_cast<std::size_t>(data[0]) | (data[1] << 8);
        data += 2;
        size -= 2;
        chunk = std::min({chunk, size, static_cast<std::size_t>(*buf_size - *buf_len)});
        std::memcpy(rx_buf + *buf_len, data, chunk);
        *buf_len += static_cast<uint32_t>(chunk);
        process_buffer(ctx, false);
        data += chunk;
        size -= chunk;
    }
    process_buffer(ctx, true);
    vela_csi_parser_deinit(Collector::callback);

    OutputSet set(output_dir());
    std::vector<StationOutputs> outputs;
    ExportFailure failure;
    if (write_exports(set, collector.stations(), options, &outputs, &failure)) {
        set.commit_all();
    }
    for (const auto& entry : std::filesystem::directory_iterator(output_dir())) {
        std::filesystem::remove(entry.path());
    }
    return 0;
}
