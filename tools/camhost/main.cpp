// camhost: runs camflow on a camera the way a host application does, and
// writes what the sessions deliver. README.md describes the options, the
// outputs and the exit statuses.
#include <cstdio>
#include <exception>
#include <string>

#include "exit_status.h"
#include "options.h"
#include "run.h"
#include "vela_version.h"

int main(int argc, char** argv) {
    try {
        std::string error;
        camhost::Ask ask = camhost::Ask::kRun;
        const auto options = camhost::parse_options(argc, argv, error, ask);
        if (ask == camhost::Ask::kHelp) {
            std::fputs(camhost::kUsage, stdout);
            return camhost::kExitOk;
        }
        if (ask == camhost::Ask::kVersion) {
            std::printf("camhost %s\n", VELA_VERSION);
            return camhost::kExitOk;
        }
        if (!options) {
            std::fprintf(stderr, "camhost: %s\n%s", error.c_str(), camhost::kUsage);
            return camhost::kExitUsage;
        }
        return camhost::run(*options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "camhost: %s\n", e.what());
        return camhost::kExitDevice;
    }
}
