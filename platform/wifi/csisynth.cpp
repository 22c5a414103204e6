// csisynth: writes a stream of synthetic CSI records, as the simulated driver
// would deliver them, for replays, demos and load tests.
//   csisynth OUTPUT [-n RECORDS] [-s STATIONS] [-f FORMAT] [-p PERIOD_MS] [-i FIRST_ID]
//   csisynth --help | --version
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "csi_synth.h"
#include "vela_version.h"

namespace {

// The whole text must be a number: empty text leaves end at text, and trailing letters leave *end
// non-zero. Base 0 also takes 0x10 as 16 and 010 as 8. The value is stored even when it is out of
// range, so a caller must not use it after a false result.
bool number(const char* text, long low, long high, long* value) {
    char* end = nullptr;
    *value = std::strtol(text, &end, 0);
    return end != text && *end == '\0' && *value >= low && *value <= high;
}

}  // namespace

int main(int argc, char** argv) {
    const char* usage =
        "Usage: csisynth OUTPUT [-n RECORDS] [-s STATIONS] [-f FORMAT] [-p PERIOD_MS] [-i "
        "FIRST_ID]\n"
        "       csisynth --help | --version\n"
        "  writes RECORDS (default 100) records, round robin over STATIONS (1..16,\n"
        "  default 2) in FORMAT (1..5, default: one per station), one per PERIOD_MS\n"
        "  (default 100) of each station, numbered from FIRST_ID (default 1) with\n"
        "  time stamps to match; OUTPUT '-' is standard output\n";
    const char* output = nullptr;
    // Format 0 cannot be asked for with -f; it stands for one format per station.
    long records = 100, stations = 2, format = 0, period = 100, first_id = 1;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("csisynth %s\n", VELA_VERSION);
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        long* target = nullptr;
        long low = 0, high = 0;
        if (std::strcmp(argv[i], "-n") == 0) {
            target = &records, low = 0, high = 10000000;
        } else if (std::strcmp(argv[i], "-s") == 0) {
            target = &stations, low = 1, high = 16;
        } else if (std::strcmp(argv[i], "-f") == 0) {
            target = &format, low = 1, high = 5;
        } else if (std::strcmp(argv[i], "-p") == 0) {
            target = &period, low = 1, high = 100000;
        } else if (std::strcmp(argv[i], "-i") == 0) {
            target = &first_id, low = 1, high = 0xFFFFFFFFL;
        } else if (output == nullptr) {
            output = argv[i];
            continue;
        }
        // Catches a second stray word, an option without a value and a bad number, in that order,
        // so argv is not read past its end. The increment steps over the value.
        if (target == nullptr || i + 1 >= argc || !number(argv[++i], low, high, target)) {
            std::fputs(usage, stderr);
            return 2;
        }
    }
    if (output == nullptr) {
        std::fputs(usage, stderr);
        return 2;
    }
    FILE* out = std::strcmp(output, "-") == 0 ? stdout : std::fopen(output, "wb");
    if (out == nullptr) {
        std::perror(output);
        return 1;
    }
    std::vector<uint8_t> bytes;
    // The stations share the period: 100 ms over 2 stations is 50000 us between records, and each
    // station comes round every 100 ms.
    const uint64_t step = static_cast<uint64_t>(period) * 1000 / static_cast<uint64_t>(stations);
    // Station, time and id all follow from n, so a run with -i 101 carries on where a default run
    // of 100 records ends: station 0 at 6000000 us.
    for (long n = first_id - 1; n < first_id - 1 + records; ++n) {
        const uint64_t tsf = 1000000 + static_cast<uint64_t>(n) * step;
        wifi_sim::SynthStation st;
        const auto s = static_cast<uint8_t>(n % stations);
        st.peer = {0x00, 0x90, 0x4C, 0x12, 0x34, static_cast<uint8_t>(0x50 + s)};
        // Stations 0 to 4 get formats 1 to 5, and station 5 starts again at 1.
        st.format_type = static_cast<uint8_t>(format != 0 ? format : 1 + s % 5);
        st.seed = s + 1u;
        // append_record() adds to what is there, so the last record has to go first.
        bytes.clear();
        wifi_sim::append_record(bytes, st, static_cast<uint32_t>(n + 1), tsf);
        if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
            std::perror(output);
            return 1;
        }
    }
    // Buffered data may fail to reach the file only now, for example on a full disk, so the result
    // of the close or flush counts too.
    if (out != stdout ? std::fclose(out) != 0 : std::fflush(out) != 0) {
        std::perror(output);
        return 1;
    }
    return 0;
}
