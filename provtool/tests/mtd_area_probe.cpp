// mtd_area_probe DEVICE OFFSET LENGTH DATAFILE: writes LENGTH bytes of
// DATAFILE into DEVICE at OFFSET with the MTD area writer and prints its result.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "mtd_area.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: mtd_area_probe DEVICE OFFSET LENGTH DATAFILE\n");
        return 2;
    }
    const auto offset = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 0));
    const auto length = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 0));
    std::vector<uint8_t> data(length);
    if (std::FILE* in = std::fopen(argv[4], "rb")) {
        const std::size_t got = std::fread(data.data(), 1, data.size(), in);
        std::fclose(in);
        if (got != data.size()) {
            std::fprintf(stderr, "mtd_area_probe: %s is shorter than %u bytes\n", argv[4], length);
            return 2;
        }
    }
    std::printf("result %d\n", provtool::mtd_area_write(data.data(), argv[1], offset, length));
    return 0;
}
