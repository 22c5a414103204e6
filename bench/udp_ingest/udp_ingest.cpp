// UDP ingest: csiprobe next to `tcpdump -w` on the same paced stream.
//
// One sender paces records (2x2x256, 4,176 bytes) to csiprobe's port on
// loopback. csiprobe (daemon run under the simulated driver, capture file,
// level 0) receives them; tcpdump captures the same datagrams from the
// loopback interface into a pcap file. Both write into DIR, so its storage
// is part of what is measured, and the sender shares the cores with them.
// For each run: the records each kept (whole records in csiprobe's file,
// whole datagrams of the stream in tcpdump's), and the CPU time of every
// thread of each process per record kept, from the first record sent until
// both files have stopped growing. tcpdump's kernel-side copy into its
// capture ring runs in the sender's context and is not in its figure.
// Trials interleave the rates (each trial takes them in another order), so
// drift weighs on all alike; the medians of the trials are reported per
// rate, with the goal at the highest rate: every record kept in at least 4
// of 5 trials, never fewer kept than tcpdump in the same trial, and CPU per
// record at most 0.8 of tcpdump's.
//
//   udp_ingest CSIPROBE WIFI_SIM_LIBRARY [--records N] [--rates R,R,...]
//              [--trials N] [--dir DIR] [--tcpdump PATH] [--tcpdump-buffer KIB]
//              [--queue KIB]
//
// tcpdump needs the right to capture (root, or CAP_NET_RAW); the default
// tcpdump buffer is 64 MiB, as large as csiprobe's capture queue (its
// default, -B; --queue sets another).
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "csi_synth.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint16_t kProbePort = 29999;
constexpr std::size_t kSendBatch = 64;
// Loopback frames as tcpdump stores them: Ethernet, IPv4 and UDP headers.
constexpr std::size_t kFrameHeaders = 14 + 20 + 8;
constexpr double kGoalCpuRatio = 0.8;
constexpr int kGoalTrialsAllKept = 4;  // of 5

struct Options {
    std::string csiprobe;
    std::string preload;
    uint64_t records = 300000;
    std::vector<uint32_t> rates = {75000, 100000, 150000};
    int trials = 5;
    std::string dir = "/tmp";
    std::string tcpdump = "tcpdump";
    int tcpdump_buffer_kib = 65536;  // its capture ring (-B)
    int queue_kib = 65536;           // csiprobe's capture queue (-B)
};

std::vector<uint8_t> make_record() {
    wifi_sim::SynthStation st;
    st.peer = {0x00, 0x90, 0x4C, 0x12, 0x34, 0x50};
    std::vector<uint8_t> r;
    wifi_sim::append_record(r, st, 1, 1000);
    return r;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

uint64_t file_size(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// CPU time of every thread of a process, in ns (the first schedstat field).
uint64_t process_cpu_ns(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    uint64_t total = 0;
    DIR* dir = ::opendir(tasks.c_str());
    if (dir == nullptr) {
        return 0;
    }
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') {
            continue;
        }
        std::ifstream in(tasks + "/" + e->d_name + "/schedstat");
        uint64_t ns = 0;
        if (in >> ns) {
            total += ns;
        }
    }
    ::closedir(dir);
    return total;
}

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra_env,
            const std::string& out, const std::string& err) {
    std::vector<std::string> env = extra_env;
    for (char** e = environ; *e != nullptr; ++e) {
        env.emplace_back(*e);
    }
    std::vector<std::string> argv_text = args;
    std::vector<char*> argv, envp;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        std::fprintf(stderr, "udp_ingest: cannot start %s\n", args[0].c_str());
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

bool wait_for(const std::function<bool()>& ready, std::chrono::seconds limit) {
    const auto give_up = Clock::now() + limit;
    while (!ready()) {
        if (Clock::now() > give_up) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// True once a UDP socket is bound to the port (/proc/net/udp, hex port).
bool port_bound(uint16_t port) {
    char hex[8];
    std::snprintf(hex, sizeof hex, ":%04X ", port);
    return slurp("/proc/net/udp").find(hex) != std::string::npos;
}

// Sends `total` records at `rate` a second to the port, paced per half
// millisecond in batches of one system call; numbers and time stamps run.
uint64_t send_records(uint32_t rate, uint64_t total, std::vector<uint8_t> record, uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<std::vector<uint8_t>> batch(kSendBatch, record);
    std::vector<iovec> pieces(kSendBatch);
    std::vector<mmsghdr> messages(kSendBatch);
    const auto start = Clock::now();
    uint64_t sent = 0;
    uint64_t tsf = 1000;
    while (sent < total) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const auto due = std::min<uint64_t>(total, static_cast<uint64_t>(elapsed * rate) + 1);
        while (sent < due) {
            const auto n = static_cast<unsigned>(std::min<uint64_t>(due - sent, kSendBatch));
            for (unsigned i = 0; i < n; ++i) {
                const auto id = static_cast<uint32_t>(sent + i + 1);
                tsf += 1000000 / rate + 1;
                std::memcpy(batch[i].data() + 8, &id, 4);
                std::memcpy(batch[i].data() + 16, &tsf, 8);
                pieces[i] = {batch[i].data(), batch[i].size()};
                messages[i] = {};
                messages[i].msg_hdr.msg_iov = &pieces[i];
                messages[i].msg_hdr.msg_iovlen = 1;
                messages[i].msg_hdr.msg_name = &to;
                messages[i].msg_hdr.msg_namelen = sizeof to;
            }
            // A full receive queue loses the record: the counts show it.
            const int done = ::sendmmsg(fd, messages.data(), n, 0);
            sent += done > 0 ? static_cast<uint64_t>(done) : n;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ::close(fd);
    return sent;
}

// Whole datagrams of the stream in a pcap file (microsecond or nanosecond
// form, either byte order).
uint64_t pcap_records(const std::string& path, std::size_t record_size) {
    const std::string bytes = slurp(path);
    if (bytes.size() < 24) {
        return 0;
    }
    uint32_t magic = 0;
    std::memcpy(&magic, bytes.data(), 4);
    const bool swapped = magic == 0xD4C3B2A1 || magic == 0x4D3CB2A1;
    auto word = [&](std::size_t at) {
        uint32_t v = 0;
        std::memcpy(&v, bytes.data() + at, 4);
        return swapped ? __builtin_bswap32(v) : v;
    };
    uint64_t n = 0;
    for (std::size_t at = 24; at + 16 <= bytes.size();) {
        const uint32_t captured = word(at + 8);
        const uint32_t length = word(at + 12);
        if (captured == length && length == kFrameHeaders + record_size) {
            ++n;
        }
        at += 16 + captured;
    }
    return n;
}

// A number after `label` in a text, or -1.
long long number_after(const std::string& text, const std::string& label) {
    const std::size_t at = text.rfind(label);
    return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + label.size());
}

struct Side {
    uint64_t kept = 0;
    double ns_per_record = 0;
};

struct Run {
    uint32_t rate = 0;
    uint64_t sent = 0;
    Side probe, tcpdump;
    long long kernel_drops = -1, queue_drops = -1;
};

Run run_once(const Options& o, uint32_t rate, const std::vector<uint8_t>& record,
             const std::string& dir) {
    const std::string capture = dir + "/capture.bin";
    const std::string pcap = dir + "/capture.pcap";
    std::filesystem::remove(capture);
    std::filesystem::remove(pcap);
    const pid_t tcpdump = spawn({o.tcpdump, "-i", "lo", "-n", "-p", "-Z", "root", "-B",
                                 std::to_string(o.tcpdump_buffer_kib), "-w", pcap,
                                 "udp and dst port " + std::to_string(kProbePort)},
                                {}, "/dev/null", dir + "/tcpdump.err");
    const pid_t probe = spawn({o.csiprobe, "-e", "-r", "2", "-p", std::to_string(kProbePort), "-B",
                               std::to_string(o.queue_kib), "-b", capture},
                              {"LD_PRELOAD=" + o.preload, "WIFI_SIM_RADIO=down"},
                              dir + "/csiprobe.out", dir + "/csiprobe.err");
    if (!wait_for(
            [&] { return slurp(dir + "/tcpdump.err").find("listening on") != std::string::npos; },
            std::chrono::seconds(10)) ||
        !wait_for([] { return port_bound(kProbePort); }, std::chrono::seconds(10))) {
        std::fprintf(stderr, "udp_ingest: csiprobe or tcpdump did not start\n");
        std::exit(1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the receive thread runs

    Run r;
    r.rate = rate;
    const uint64_t probe_start = process_cpu_ns(probe);
    const uint64_t tcpdump_start = process_cpu_ns(tcpdump);
    r.sent = send_records(rate, o.records, record, kProbePort);
    // The window ends once both files have stopped growing (tcpdump hands
    // a block of its ring over after at most a second).
    uint64_t sizes = 0;
    int still = 0;
    for (int i = 0; i < 100 && still < 15; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const uint64_t now = file_size(capture) + file_size(pcap);
        still = now == sizes ? still + 1 : 0;
        sizes = now;
    }
    const uint64_t probe_cpu = process_cpu_ns(probe) - probe_start;
    const uint64_t tcpdump_cpu = process_cpu_ns(tcpdump) - tcpdump_start;
    ::kill(probe, SIGINT);
    ::kill(tcpdump, SIGINT);
    int status = 0;
    ::waitpid(probe, &status, 0);
    ::waitpid(tcpdump, &status, 0);

    r.probe.kept = file_size(capture) / record.size();
    r.tcpdump.kept = pcap_records(pcap, record.size());
    auto per_record = [](uint64_t ns, uint64_t n) { return n == 0 ? 0.0 : double(ns) / n; };
    r.probe.ns_per_record = per_record(probe_cpu, r.probe.kept);
    r.tcpdump.ns_per_record = per_record(tcpdump_cpu, r.tcpdump.kept);
    const std::string report = slurp(dir + "/csiprobe.out");
    r.kernel_drops = number_after(report, "datagrams dropped by the kernel: ");
    r.queue_drops = number_after(report, "records dropped by the capture queue: ");
    return r;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : (n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

double percent(uint64_t kept, uint64_t sent) {
    return sent == 0 ? 0 : 100.0 * double(kept) / double(sent);
}

bool parse_options(int argc, char** argv, Options& o) {
    if (argc < 3) {
        return false;
    }
    o.csiprobe = std::filesystem::absolute(argv[1]).string();
    o.preload = std::filesystem::absolute(argv[2]).string();
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--records") {
            o.records = std::strtoull(value.c_str(), nullptr, 10);
        } else if (name == "--rates") {
            o.rates.clear();
            std::istringstream list(value);
            for (std::string rate; std::getline(list, rate, ',');) {
                o.rates.push_back(static_cast<uint32_t>(std::strtoul(rate.c_str(), nullptr, 10)));
            }
        } else if (name == "--trials") {
            o.trials = std::atoi(value.c_str());
        } else if (name == "--dir") {
            o.dir = value;
        } else if (name == "--tcpdump") {
            o.tcpdump = value;
        } else if (name == "--tcpdump-buffer") {
            o.tcpdump_buffer_kib = std::atoi(value.c_str());
        } else if (name == "--queue") {
            o.queue_kib = std::atoi(value.c_str());
        } else {
            return false;
        }
    }
    return (argc - 3) % 2 == 0 && o.records > 0 && !o.rates.empty() &&
           std::none_of(o.rates.begin(), o.rates.end(), [](uint32_t r) { return r == 0; }) &&
           o.trials > 0 && o.tcpdump_buffer_kib > 0 && o.queue_kib > 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse_options(argc, argv, o)) {
        std::fprintf(
            stderr,
            "usage: udp_ingest CSIPROBE WIFI_SIM_LIBRARY [--records N] [--rates R,R,...] "
            "[--trials N] [--dir DIR] [--tcpdump PATH] [--tcpdump-buffer KIB] [--queue KIB]\n");
        return 2;
    }
    std::string dir_template = o.dir + "/udp-ingest-XXXXXX";
    if (::mkdtemp(dir_template.data()) == nullptr) {
        std::fprintf(stderr, "udp_ingest: no directory in %s\n", o.dir.c_str());
        return 2;
    }
    const std::string dir = dir_template;
    const auto record = make_record();
    std::printf(
        "record %zu bytes, %llu records per run, rates %s, %d trials interleaved, files in %s, "
        "tcpdump -B %d, csiprobe -B %d\n",
        record.size(), static_cast<unsigned long long>(o.records),
        [&] {
            std::string text;
            for (const uint32_t r : o.rates) text += (text.empty() ? "" : ",") + std::to_string(r);
            return text;
        }()
            .c_str(),
        o.trials, o.dir.c_str(), o.tcpdump_buffer_kib, o.queue_kib);
    std::printf(
        "trial  rate/s   sent     csiprobe kept  ns/rec (kernel, queue drops)  tcpdump kept  "
        "ns/rec  CPU ratio\n");
    std::vector<std::vector<Run>> by_rate(o.rates.size());
    for (int t = 0; t < o.trials; ++t) {
        for (std::size_t k = 0; k < o.rates.size(); ++k) {
            const std::size_t i = (k + static_cast<std::size_t>(t)) % o.rates.size();
            const Run r = run_once(o, o.rates[i], record, dir);
            by_rate[i].push_back(r);
            const double ratio =
                r.tcpdump.ns_per_record > 0 ? r.probe.ns_per_record / r.tcpdump.ns_per_record : 0;
            std::printf("%5d  %6u  %7llu  %7.2f%%  %7.0f  (%lld, %lld)  %14.2f%%  %7.0f  %5.2f\n",
                        t + 1, r.rate, static_cast<unsigned long long>(r.sent),
                        percent(r.probe.kept, r.sent), r.probe.ns_per_record, r.kernel_drops,
                        r.queue_drops, percent(r.tcpdump.kept, r.sent), r.tcpdump.ns_per_record,
                        ratio);
            std::fflush(stdout);
        }
    }
    std::filesystem::remove_all(dir);

    std::printf(
        "\nmedians   csiprobe kept  ns/rec   tcpdump kept  ns/rec   CPU ratio  all kept  "
        "fewer than tcpdump\n");
    std::string goal;
    for (std::size_t i = 0; i < o.rates.size(); ++i) {
        std::vector<double> pk, pn, tk, tn, ratio;
        int all_kept = 0, fewer = 0;
        for (const Run& r : by_rate[i]) {
            pk.push_back(percent(r.probe.kept, r.sent));
            pn.push_back(r.probe.ns_per_record);
            tk.push_back(percent(r.tcpdump.kept, r.sent));
            tn.push_back(r.tcpdump.ns_per_record);
            if (r.tcpdump.ns_per_record > 0) {
                ratio.push_back(r.probe.ns_per_record / r.tcpdump.ns_per_record);
            }
            all_kept += r.probe.kept == r.sent ? 1 : 0;
            fewer += r.probe.kept < r.tcpdump.kept ? 1 : 0;
        }
        std::printf("%6u/s  %12.2f%%  %6.0f  %12.2f%%  %6.0f   %8.2f   %3d of %d  %3d\n",
                    o.rates[i], median(pk), median(pn), median(tk), median(tn), median(ratio),
                    all_kept, o.trials, fewer);
        if (o.rates[i] == *std::max_element(o.rates.begin(), o.rates.end())) {
            const bool met = all_kept * 5 >= kGoalTrialsAllKept * o.trials && fewer == 0 &&
                             median(ratio) <= kGoalCpuRatio;
            char line[200];
            std::snprintf(line, sizeof line,
                          "goal at %u/s: every record kept in >= %d of 5 trials, never fewer than "
                          "tcpdump, CPU per record <= %.2f of tcpdump's: %s\n",
                          o.rates[i], kGoalTrialsAllKept, kGoalCpuRatio, met ? "met" : "NOT MET");
            goal = line;
        }
    }
    std::printf("%s", goal.c_str());
    return 0;
}
