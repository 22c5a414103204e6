// The child of the process runner's tests, a program of the build so that it
// runs under the cross build's emulator as the tools do.
//   process_child lines [ignore-sigpipe]: numbered lines on standard output
//     until a write fails, then exit status 3 (SIGPIPE at its default action
//     ends the program first).
//   process_child env NAME...: NAME=value, or NAME unset, a line each.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "lines") {
        if (argc > 2 && std::string(argv[2]) == "ignore-sigpipe") {
            ::signal(SIGPIPE, SIG_IGN);
        }
        for (long i = 1;; ++i) {
            const std::string line = "line " + std::to_string(i) + "\n";
            if (::write(STDOUT_FILENO, line.data(), line.size()) < 0) {
                return 3;
            }
        }
    }
    if (mode == "env") {
        for (int i = 2; i < argc; ++i) {
            const char* value = std::getenv(argv[i]);
            std::printf("%s%s%s\n", argv[i], value != nullptr ? "=" : " unset",
                        value != nullptr ? value : "");
        }
        return 0;
    }
    return 2;
}
