/*
 * Keeps each simulated flash device as a plain file in the directory named by VELA_MTD_DIR, with a
 * log and an erase-count file beside it. One State object, built from the environment on first
 * use, holds the device geometries, the failure rules and the call counters. A caller looks up a
 * device by path, opens its backing file, and passes the descriptor to erase and program, asking
 * injected_failure before each operation. Backing files are opened, read and written through the
 * next definitions of open, pread and pwrite in the library search order, so this work does not
 * come back through the interposed calls.
 */
#include "mtd_sim.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace mtd_sim {

namespace {

constexpr uint32_t kDefaultSize = 0x200000;      // 2 MiB
constexpr uint32_t kDefaultEraseSize = 0x10000;  // 64 KiB

using PreadFn = ssize_t (*)(int, void*, size_t, off_t);
using PwriteFn = ssize_t (*)(int, const void*, size_t, off_t);
using OpenFn = int (*)(const char*, int, ...);

template <typename Fn>
Fn next_symbol(const char* name) {
    // RTLD_NEXT starts the search after the library holding this code; a plain lookup by name
    // could return the interposed function and recurse.
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

PreadFn real_pread() {
    static const PreadFn fn = next_symbol<PreadFn>("pread");
    return fn;
}
PwriteFn real_pwrite() {
    static const PwriteFn fn = next_symbol<PwriteFn>("pwrite");
    return fn;
}
OpenFn real_open() {
    static const OpenFn fn = next_symbol<OpenFn>("open");
    return fn;
}

// A number from the environment, or why the variable's value is not one.
struct Setting {
    uint32_t value;
    std::string error;
};

// The variable's value (decimal or 0x hex); fallback when unset or empty.
Setting env_setting(const std::string& name, const Setting& fallback) {
    const char* text = std::getenv(name.c_str());
    if (text == nullptr || *text == '\0') {
        return fallback;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 0);
    // A suffix such as "2M" leaves end at the M, and an out-of-range number sets errno. The minus
    // sign needs its own test because strtoull accepts it and negates: "-18446744073709551615"
    // would come back as 1.
    if (*end != '\0' || errno != 0 || value > UINT32_MAX || std::strchr(text, '-') != nullptr) {
        return {0, name + "=" + text + " is not a number"};
    }
    return {static_cast<uint32_t>(value), ""};
}

// Why a geometry cannot be a NOR flash's, or empty.
std::string geometry_error(const Setting& size, const Setting& erase_size) {
    if (!size.error.empty()) {
        return size.error;
    }
    if (!erase_size.error.empty()) {
        return erase_size.error;
    }
    // The zero tests come first, so the remainder is never taken with a zero divisor. The defaults
    // give 0x200000 / 0x10000 = 32 blocks; a size of 0x18000 with the same erase size leaves
    // 0x8000 over and is refused.
    if (size.value == 0 || erase_size.value == 0 || size.value % erase_size.value != 0) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "size 0x%x and erase size 0x%x: the size must be a non-zero multiple of a "
                      "non-zero erase size",
                      size.value, erase_size.value);
        return text;
    }
    return "";
}

// Must stay in the order of Op, because parse_rule turns the index of a matching name straight
// into an Op.
constexpr const char* kOpNames[] = {"open", "ioctl", "memgetinfo", "memerase",
                                    "read", "write", "lseek",      "close"};

struct FailRule {
    int device;
    Op op;
    unsigned nth;  // 0: every call
    int effect;    // errno, or -1 for a short transfer
};

// dir, devices and rules are filled by the constructor and only read afterwards, so they are also
// read without the lock. The lock guards the call counters and the rewriting of the erase-count
// files.
struct State {
    std::mutex lock;
    std::string dir;
    std::array<Device, 3> devices{};
    std::vector<FailRule> rules;
    unsigned calls[3][static_cast<int>(Op::count)] = {};

    State() {
        const char* dir_env = std::getenv("VELA_MTD_DIR");
        dir = dir_env != nullptr ? dir_env : "";
        const int numbers[3] = {1, 12, 13};
        static const char* const paths[3] = {"/dev/mtd1", "/dev/mtd12", "/dev/mtd13"};
        const Setting size = env_setting("VELA_MTD_SIZE", {kDefaultSize, ""});
        const Setting erase_size = env_setting("VELA_MTD_ERASESIZE", {kDefaultEraseSize, ""});
        for (int i = 0; i < 3; ++i) {
            const std::string prefix = "VELA_MTD" + std::to_string(numbers[i]);
            // The shared setting is the fallback, error text included, so a bad VELA_MTD_SIZE
            // disables only the devices without a size of their own. With
            // VELA_MTD12_SIZE=0x100000, mtd12 has 1 MiB and the other two keep the shared size.
            const Setting own_size = env_setting(prefix + "_SIZE", size);
            const Setting own_erase_size = env_setting(prefix + "_ERASESIZE", erase_size);
            devices[i] = {numbers[i], paths[i], own_size.value, own_erase_size.value,
                          geometry_error(own_size, own_erase_size)};
        }
        // Has to follow the loop: parse_rule checks device numbers with index_of, which searches
        // the filled devices array.
        parse_rules(std::getenv("VELA_MTD_FAIL"));
    }

    int index_of(int number) const {
        for (int i = 0; i < 3; ++i) {
            if (devices[i].number == number) {
                return i;
            }
        }
        return -1;
    }

    // OP:mtdN[:NTH][:EFFECT], comma-separated.
    void parse_rules(const char* text) {
        if (text == nullptr) {
            return;
        }
        std::string all(text);
        std::size_t start = 0;
        // The comparison includes the end of the text, so an empty string or a trailing comma
        // yields one empty rule, which parse_rule drops without a message. After the last piece
        // start is size + 1 and the loop stops.
        while (start <= all.size()) {
            std::size_t end = all.find(',', start);
            if (end == std::string::npos) {
                end = all.size();
            }
            parse_rule(all.substr(start, end - start));
            start = end + 1;
        }
    }

    void parse_rule(const std::string& rule) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t colon; (colon = rule.find(':', start)) != std::string::npos;
             start = colon + 1) {
            fields.push_back(rule.substr(start, colon - start));
        }
        fields.push_back(rule.substr(start));
        if (fields.size() < 2 || fields[1].rfind("mtd", 0) != 0) {
            if (!rule.empty()) {
                std::fprintf(stderr, "mtd-sim: ignoring VELA_MTD_FAIL rule '%s'\n", rule.c_str());
            }
            return;
        }
        // Starts as "every call fails with EIO". Op::count means that no operation name has
        // matched yet. The + 3 skips "mtd", so "mtd12" gives 12.
        FailRule r{std::atoi(fields[1].c_str() + 3), Op::count, 0, EIO};
        for (int op = 0; op < static_cast<int>(Op::count); ++op) {
            if (fields[0] == kOpNames[op]) {
                r.op = static_cast<Op>(op);
            }
        }
        if (fields.size() > 2 && fields[2] != "*") {
            r.nth = static_cast<unsigned>(std::strtoul(fields[2].c_str(), nullptr, 10));
        }
        if (fields.size() > 3) {
            r.effect = fields[3] == "short" ? -1 : std::atoi(fields[3].c_str());
        }
        // An effect of 0 would mean no failure, and it is also what atoi makes of a name like
        // "EIO", so such a rule is refused. "write:mtd1:3:short" passes as device 1, write, third
        // call, effect -1.
        if (r.op == Op::count || index_of(r.device) < 0 || r.effect == 0) {
            std::fprintf(stderr, "mtd-sim: ignoring VELA_MTD_FAIL rule '%s'\n", rule.c_str());
            return;
        }
        rules.push_back(r);
    }

    std::string side_file(const Device& device, const char* suffix) const {
        return dir + "/mtd" + std::to_string(device.number) + suffix;
    }
};

// The function-local static is built on the first call, so it also works for an interposed call
// that runs before this library's static constructors.
State& state() {
    static State s;
    return s;
}

}  // namespace

// Compares the exact text, so another spelling of the same path is not recognised. The pointer
// leads into the static State and stays valid while descriptors are open.
const Device* device_for_path(const char* path) {
    State& s = state();
    if (s.dir.empty()) {
        return nullptr;
    }
    for (const Device& d : s.devices) {
        if (std::strcmp(path, d.path) == 0) {
            return &d;
        }
    }
    return nullptr;
}

int open_backing(const Device& device) {
    const std::string path = state().side_file(device, "");
    // Tried without O_CREAT first, so an existing file keeps its contents. It is opened for
    // reading and writing whatever the program asked for, because program has to read the old
    // bytes before it writes.
    int fd = real_open()(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
        return fd;
    }
    fd = real_open()(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return -1;
    }
    const std::vector<uint8_t> erased(device.size, 0xFF);
    if (real_pwrite()(fd, erased.data(), erased.size(), 0) != static_cast<ssize_t>(erased.size())) {
        const int saved = errno;
        ::close(fd);
        errno = saved == 0 ? EIO : saved;
        return -1;
    }
    return fd;
}

int injected_failure(const Device& device, Op op) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    const int index = s.index_of(device.number);
    // Counts the call whether or not a rule matches. The first call is number 1, which leaves 0
    // free to mean every call; with nth 2 only the second call fails. If several rules match, the
    // earliest in the variable wins.
    const unsigned call = ++s.calls[index][static_cast<int>(op)];
    for (const FailRule& r : s.rules) {
        if (r.device == device.number && r.op == op && (r.nth == 0 || r.nth == call)) {
            return r.effect;
        }
    }
    return 0;
}

// Takes no lock, which lets erase call it while holding the State lock. The file is opened and
// closed for each line, and a line is dropped when the log cannot be opened.
void log_op(const Device& device, const char* format, ...) {
    const std::string path = state().side_file(device, ".log");
    std::FILE* log = std::fopen(path.c_str(), "a");
    if (log == nullptr) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::vfprintf(log, format, args);
    va_end(args);
    std::fputc('\n', log);
    std::fclose(log);
}

int erase(const Device& device, int fd, uint32_t start, uint32_t length) {
    if (length == 0 && start < device.size) {
        log_op(device, "erase 0x%x 0x0", start);
        return 0;
    }
    // Added in 64 bits: 0xFFFF0000 + 0x10000 would wrap to 0 in 32 bits and pass the range check.
    const uint64_t end = uint64_t{start} + length;
    if (length == 0 || start % device.erase_size != 0 || length % device.erase_size != 0 ||
        end > device.size) {
        log_op(device, "erase 0x%x 0x%x EINVAL", start, length);
        return EINVAL;
    }
    const std::vector<uint8_t> erased(length, 0xFF);
    if (real_pwrite()(fd, erased.data(), length, start) != static_cast<ssize_t>(length)) {
        return EIO;
    }
    // Erase counts: one line per erase block, "BLOCK COUNT".
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    const uint32_t blocks = device.size / device.erase_size;
    std::vector<unsigned long> counts(blocks, 0);
    const std::string path = s.side_file(device, ".erases");
    if (std::FILE* in = std::fopen(path.c_str(), "r")) {
        unsigned long block = 0, count = 0;
        while (std::fscanf(in, "%lu %lu", &block, &count) == 2) {
            // Lines for blocks beyond the present geometry are skipped, as after the device was
            // configured smaller; blocks without a line start at 0.
            if (block < blocks) {
                counts[block] = count;
            }
        }
        std::fclose(in);
    }
    // A start of 0x20000 and length of 0x30000 with 64 KiB blocks raises the counts of blocks 2, 3
    // and 4.
    for (uint32_t b = start / device.erase_size; b < end / device.erase_size; ++b) {
        ++counts[b];
    }
    if (std::FILE* out = std::fopen(path.c_str(), "w")) {
        for (uint32_t b = 0; b < blocks; ++b) {
            std::fprintf(out, "%u %lu\n", b, counts[b]);
        }
        std::fclose(out);
    }
    log_op(device, "erase 0x%x 0x%x", start, length);
    return 0;
}

ssize_t program(const Device& device, int fd, const void* data, std::size_t count, off_t offset) {
    if (offset < 0 || static_cast<uint64_t>(offset) >= device.size) {
        errno = offset < 0 ? EINVAL : ENOSPC;
        return -1;
    }
    // A write across the end is cut: 0x20 bytes at 0x1FFFF0 of a 0x200000 device become 0x10, and
    // the caller sees a short write.
    if (count > device.size - static_cast<uint64_t>(offset)) {
        count = device.size - static_cast<std::size_t>(offset);
    }
    std::vector<uint8_t> cells(count);
    if (real_pread()(fd, cells.data(), count, offset) != static_cast<ssize_t>(count)) {
        errno = EIO;
        return -1;
    }
    const auto* in = static_cast<const uint8_t*>(data);
    std::size_t unerased = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Looks at the old byte before the AND changes it. Programming can only clear bits: 0x3C
        // over 0xF0 stores 0x30. Such a write is reported but still carried out.
        unerased += cells[i] != 0xFF;
        cells[i] &= in[i];
    }
    const ssize_t written = real_pwrite()(fd, cells.data(), count, offset);
    if (unerased != 0) {
        std::fprintf(stderr,
                     "mtd-sim: %s: write of 0x%zx bytes at 0x%lx over 0x%zx unerased bytes\n",
                     device.path, count, static_cast<long>(offset), unerased);
        log_op(device, "write 0x%lx 0x%zx UNERASED 0x%zx", static_cast<long>(offset), count,
               unerased);
    } else {
        log_op(device, "write 0x%lx 0x%zx", static_cast<long>(offset), count);
    }
    return written;
}

}  // namespace mtd_sim
