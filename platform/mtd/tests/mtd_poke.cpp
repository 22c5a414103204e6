// mtd_poke [-r|-w] DEVICE STEP...: opens DEVICE read-write (read-only with
// -r, write-only with -w) and runs each step with the plain system calls,
// printing one line per step:
//   info               MEMGETINFO
//   erase START LEN    MEMERASE
//   seek OFFSET        lseek from the start
//   write HEX          write the bytes at the current position
//   read LEN           read LEN bytes at the current position
//   pwrite OFFSET HEX  pwrite;  pread OFFSET LEN  pread
// A failing call prints "STEP: ERRNAME" and the program goes on.
#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Takes two digits per byte, so "a1b2" gives a1 and b2, and an odd last digit is dropped. Checking
// the first character before the second keeps the loop from reading past the terminator.
std::vector<unsigned char> from_hex(const char* text) {
    std::vector<unsigned char> out;
    for (std::size_t i = 0; text[i] != '\0' && text[i + 1] != '\0'; i += 2) {
        const char pair[3] = {text[i], text[i + 1], '\0'};
        out.push_back(static_cast<unsigned char>(std::strtoul(pair, nullptr, 16)));
    }
    return out;
}

// Has to be called before anything else can change errno, since a negative n is reported from it.
// Prints n bytes and not the whole buffer, so a short read shows only what arrived, for example
// "read 2: ff 0f".
void print_bytes(const char* step, const std::vector<unsigned char>& bytes, ssize_t n) {
    if (n < 0) {
        std::printf("%s: %s\n", step, strerrorname_np(errno));
        return;
    }
    std::printf("%s %zd:", step, n);
    for (ssize_t i = 0; i < n; ++i) {
        std::printf(" %02x", bytes[static_cast<std::size_t>(i)]);
    }
    std::printf("\n");
}

// Base 0 accepts decimal and 0x hex; an empty or non-numeric argument gives 0.
unsigned long number(const char* text) {
    return std::strtoul(text, nullptr, 0);
}

}  // namespace

// Exits with 2 for wrong usage or an unknown step and with 1 when the open or the close fails. A
// failing step only prints its error name and does not change the exit status.
int main(int argc, char** argv) {
    int first = 1;
    int flags = O_RDWR;
    if (argc > 1 && (std::strcmp(argv[1], "-r") == 0 || std::strcmp(argv[1], "-w") == 0)) {
        flags = argv[1][1] == 'r' ? O_RDONLY : O_WRONLY;
        first = 2;
    }
    // Only the device is required; without steps the program just opens and closes it.
    if (argc <= first) {
        std::fprintf(stderr, "usage: mtd_poke [-r|-w] DEVICE STEP...\n");
        return 2;
    }
    const int fd = ::open(argv[first], flags);
    if (fd < 0) {
        std::printf("open: %s\n", strerrorname_np(errno));
        return 1;
    }
    for (int i = first + 1; i < argc; ++i) {
        const std::string step = argv[i];
        // Counts from the current step, so each branch must fetch its arguments before it advances
        // i. A missing argument becomes "", which number reads as 0 and from_hex as no bytes.
        auto arg = [&](int k) { return i + k < argc ? argv[i + k] : ""; };
        if (step == "info") {
            mtd_info_user info{};
            if (::ioctl(fd, MEMGETINFO, &info) != 0) {
                std::printf("info: %s\n", strerrorname_np(errno));
            } else {
                std::printf("info type %u flags 0x%x size 0x%x erasesize 0x%x writesize %u\n",
                            info.type, info.flags, info.size, info.erasesize, info.writesize);
            }
        } else if (step == "erase") {
            erase_info_user erase{static_cast<uint32_t>(number(arg(1))),
                                  static_cast<uint32_t>(number(arg(2)))};
            // Skips the two arguments; the loop's own increment then moves on to the next step.
            i += 2;
            if (::ioctl(fd, MEMERASE, &erase) != 0) {
                std::printf("erase: %s\n", strerrorname_np(errno));
            } else {
                std::printf("erase ok\n");
            }
        } else if (step == "seek") {
            const off_t at = ::lseek(fd, static_cast<off_t>(number(arg(1))), SEEK_SET);
            i += 1;
            if (at < 0) {
                std::printf("seek: %s\n", strerrorname_np(errno));
            } else {
                std::printf("seek 0x%lx\n", static_cast<long>(at));
            }
        } else if (step == "write" || step == "pwrite") {
            const bool positioned = step == "pwrite";
            // pwrite has its offset first, so the bytes are its second argument, while for write
            // they are the first.
            const std::vector<unsigned char> bytes = from_hex(arg(positioned ? 2 : 1));
            const ssize_t n = positioned ? ::pwrite(fd, bytes.data(), bytes.size(),
                                                    static_cast<off_t>(number(arg(1))))
                                         : ::write(fd, bytes.data(), bytes.size());
            i += positioned ? 2 : 1;
            if (n < 0) {
                std::printf("%s: %s\n", step.c_str(), strerrorname_np(errno));
            } else {
                std::printf("%s %zd\n", step.c_str(), n);
            }
        } else if (step == "read" || step == "pread") {
            const bool positioned = step == "pread";
            // The requested length sizes the buffer, so the call can never return more bytes than
            // it holds.
            std::vector<unsigned char> bytes(number(arg(positioned ? 2 : 1)));
            const ssize_t n = positioned ? ::pread(fd, bytes.data(), bytes.size(),
                                                   static_cast<off_t>(number(arg(1))))
                                         : ::read(fd, bytes.data(), bytes.size());
            i += positioned ? 2 : 1;
            print_bytes(step.c_str(), bytes, n);
        } else {
            std::fprintf(stderr, "mtd_poke: unknown step '%s'\n", step.c_str());
            // Stops at once, since without knowing the step there is no telling how many arguments
            // to skip.
            return 2;
        }
    }
    // Checked like the steps, so that a failure injected into close becomes visible in the output
    // and the exit status.
    if (::close(fd) != 0) {
        std::printf("close: %s\n", strerrorname_np(errno));
        return 1;
    }
    return 0;
}
