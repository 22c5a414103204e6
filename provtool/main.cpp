// provtool OTP_PACK_FILE: provisions one board from an OTP pack, or programs
// a bare 1280-byte OTP layout.
#include <sys/stat.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "factory_flow.h"
#include "file_handle.h"
#include "pack_layout.h"
#include "vela_version.h"

namespace {

constexpr const char* kMsgUsage = "usage: %s [-f] OTP_PACK_FILE\n";
constexpr const char* kMsgHelp =
    "  OTP_PACK_FILE  an OTP pack to provision this board from, or a bare\n"
    "                 1280-byte OTP layout to program only\n"
    "  --help         this text\n"
    "  --version      the version of provtool\n";
constexpr const char* kMsgVersion = "provtool %s\n";
constexpr const char* kMsgOpenFailed = "Error! Failed to open: %s\n";
constexpr const char* kMsgEvtFlow = "EVT factory flow";
constexpr const char* kMsgFullFlow = "Full factory flow";
constexpr const char* kMsgSuccess = "Success to program otp package";
constexpr const char* kMsgFlowFailed = "%s,%d fail to invoke progam :%#.8x\n";

constexpr int kExitUsage = -1;
constexpr int kExitOpen = -4;
constexpr int kExitFlow = -5;

}  // namespace

int main(int argc, char** argv) {
    // Output that nobody reads must not end a run halfway (after the OTP is
    // burnt, before the marker is written): a closed pipe on standard output
    // fails the writes, and the run goes on to its end and its exit status.
    std::signal(SIGPIPE, SIG_IGN);
    const char* program = argc > 0 ? argv[0] : "provtool";
    if (argc != 2) {
        std::printf(kMsgUsage, program);
        return kExitUsage;
    }
    // The two words a pack is never named (a file that is can still be given
    // as ./--help): they ask about the program and touch no pack.
    if (std::strcmp(argv[1], "--help") == 0) {
        std::printf(kMsgUsage, program);
        std::fputs(kMsgHelp, stdout);
        return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf(kMsgVersion, VELA_VERSION);
        return 0;
    }
    const char* path = argv[1];
    long size = -1;
    {
        // A directory opens, but holds nothing to read: it is no pack.
        provtool::FileHandle file = provtool::open_file(path, "rb");
        struct stat info {};
        if (!file || ::fstat(::fileno(file.get()), &info) != 0 || S_ISDIR(info.st_mode)) {
            std::printf(kMsgOpenFailed, path);
            return kExitOpen;
        }
        if (std::fseek(file.get(), 0, SEEK_END) == 0) {
            size = std::ftell(file.get());
        }
    }
    // The flow is chosen on the low 32 bits of the size.
    int32_t code = 0;
    if (static_cast<uint32_t>(size) == provtool::kOtpLayoutSize) {
        std::puts(kMsgEvtFlow);
        code = provtool::evt_factory_flow(path);
    } else {
        std::puts(kMsgFullFlow);
        code = provtool::full_factory_flow(path);
    }
    if (code != 0) {
        std::printf(kMsgFlowFailed, "main", 208, static_cast<unsigned>(code));
        return kExitFlow;
    }
    std::puts(kMsgSuccess);
    return 0;
}
