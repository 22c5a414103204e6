// otppack: builds, lists and verifies OTP packs for the factory.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "manifest.h"
#include "pack_builder.h"
#include "pack_check.h"
#include "pack_listing.h"
#include "pack_preflight.h"
#include "vela_version.h"

namespace {

constexpr const char* kUsage =
    "usage: otppack build MANIFEST OUTPUT   build a pack from a manifest\n"
    "       otppack list PACK               print a pack's header, sections and key records\n"
    "       otppack verify PACK             refuse what provtool would refuse in a pack\n"
    "       otppack --help                  this text\n"
    "       otppack --version               the version of otppack\n"
    "\n"
    "Manifest lines (paths relative to the manifest, # starts a comment):\n"
    "  unique_id 11223344   the four raw unique id bytes (8 hex digits)\n"
    "  header_size 36       optional header size, a multiple of 4 from 36\n"
    "  otp_layout FILE      an OTP-layout section; FILE holds exactly 1280 bytes\n"
    "  key KIND FILE        an application key; kinds 9, 56 and 57 are required\n"
    "  skip FILE            a section of type 4 that provtool passes over\n";

constexpr const char* kVersionLine = "otppack %s\n";
// The arguments are the record's index, its offset, its kind and the reason, in the order verify
// passes them.
constexpr const char* kMsgRecordRefused = "record %u at 0x%x: kind %u: %s\n";

// Shared by list and verify. Open and read failures get the same message here, with the text of
// the errno value that read_file kept.
bool read_pack(const char* path, std::vector<uint8_t>* image) {
    const otppack::ReadResult read = otppack::read_file(path, image);
    if (!read) {
        std::fprintf(stderr, "otppack: %s: %s\n", path, std::strerror(read.error));
        return false;
    }
    return true;
}

// The whole pack is built in memory before the output is opened. Opening with "wb" empties an
// existing file, so a bad manifest or a missing key file leaves an earlier pack at that path as it
// was.
int build(const char* manifest_path, const char* output) {
    otppack::Manifest manifest;
    std::string error;
    std::vector<uint8_t> image;
    if (!otppack::manifest_load(manifest_path, &manifest, &error) ||
        !otppack::pack_build(manifest, &image, &error)) {
        std::fprintf(stderr, "otppack: %s\n", error.c_str());
        return 1;
    }
    std::FILE* out = std::fopen(output, "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "otppack: %s: %s\n", output, std::strerror(errno));
        return 1;
    }
    const bool written = std::fwrite(image.data(), 1, image.size(), out) == image.size();
    // fclose stands first so that the stream is closed even after a short write. Its result
    // matters as well: a small pack can sit entirely in the stream's buffer, where fwrite reports
    // success, and a full disk then shows only when fclose flushes it.
    if (std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "otppack: %s: write failed\n", output);
        // Part of a pack is no pack: remove it, unless the output is not a
        // plain file (a device such as /dev/full).
        struct stat info {};
        if (::stat(output, &info) == 0 && S_ISREG(info.st_mode)) {
            std::remove(output);
        }
        return 1;
    }
    std::printf("%s: %zu bytes\n", output, image.size());
    return 0;
}

int list(const char* path) {
    std::vector<uint8_t> image;
    if (!read_pack(path, &image)) {
        return 1;
    }
    return otppack::pack_list(image.data(), image.size()) == 0 ? 0 : 1;
}

// provtool's integrity check, then every refusal its later steps would make.
int verify(const char* path) {
    std::vector<uint8_t> image;
    if (!read_pack(path, &image)) {
        return 1;
    }
    // The order matters: preflight runs only on an image that passed the integrity check, and
    // refusal is read only when preflight has refused.
    bool sound = provtool::pack_integrity_check(image.data(), image.size()) == 0;
    provtool::PackRefusal refusal;
    if (sound && provtool::pack_preflight(image.data(), image.size(), &refusal) != 0) {
        std::printf(kMsgRecordRefused, refusal.index, refusal.offset, refusal.kind,
                    refusal.reason.c_str());
        sound = false;
    }
    // The verdict goes to standard output in both cases, after the line for the refused record if
    // there is one; scripts can rely on the exit status, 0 or 1.
    std::printf("%s: %s\n", path, sound ? "pack is sound" : "pack is refused");
    return sound ? 0 : 1;
}

}  // namespace

// Each command needs its exact number of arguments, so "otppack list" without a pack falls through
// to the usage text and status 2. Status 1 is left for commands that ran and failed. The help and
// version options ignore further arguments.
int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "build" && argc == 4) {
        return build(argv[2], argv[3]);
    }
    if (command == "list" && argc == 3) {
        return list(argv[2]);
    }
    if (command == "verify" && argc == 3) {
        return verify(argv[2]);
    }
    if (command == "-h" || command == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command == "--version") {
        std::printf(kVersionLine, VELA_VERSION);
        return 0;
    }
    std::fputs(kUsage, stderr);
    return 2;
}
