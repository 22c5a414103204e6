// UDP ingest: what receiving a record costs csiprobe, next to a bare receive
// loop, both fed by one sender in the same run.
//
// The sender sends every record to three listeners on loopback: the real
// csiprobe (daemon run, capture file written, level 0, under the simulated
// driver), a bare loop that receives with the same batched call csiprobe
// uses (recvmmsg, 8 slots, 10 ms time-out) and writes the same bytes to a
// file through a 1 MiB stdio buffer, and the same loop without the file.
// The measure is CPU time per record received: all of csiprobe's threads
// (from /proc) and each loop's own thread, over the same window. So the
// sender's own speed, and how the two cores are shared, weigh on all three
// alike. Each trial is a fresh csiprobe; the medians of the trials are
// reported with both ratios. Goal: csiprobe within 1.25x of the bare loop
// that writes the file.
//
//   udp_ingest CSIPROBE WIFI_SIM_LIBRARY [SECONDS [RATE [TRIALS [CAPTURE_DIR]]]]
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "csi_synth.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint16_t kProbePort = 29999;
constexpr std::size_t kSlot = 65536;  // as csiprobe: room for the largest datagram
constexpr std::size_t kBatch = 8;
constexpr std::size_t kFileBuffer = std::size_t{1} << 20;
constexpr double kGoal = 1.25;

std::vector<uint8_t> make_record() {
    wifi_sim::SynthStation st;
    st.peer = {0x00, 0x90, 0x4C, 0x12, 0x34, 0x50};
    std::vector<uint8_t> r;
    wifi_sim::append_record(r, st, 1, 1000);
    return r;
}

int udp_socket(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
        std::perror("bind");
        std::exit(1);
    }
    const int want = 8 << 20;  // as csiprobe asks
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &want, sizeof want) != 0) {
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &want, sizeof want);
    }
    const timeval timeout{0, 10000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return fd;
}

uint16_t port_of(int fd) {
    sockaddr_in at{};
    socklen_t size = sizeof at;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size);
    return ntohs(at.sin_port);
}

uint64_t thread_cpu_ns() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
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

// The bare loop: csiprobe's receive call and packing, then (if asked) the
// bytes into a file with a 1 MiB buffer. Its CPU time is read by its own
// thread at the window's ends.
class BareLoop {
  public:
    BareLoop(bool write_file, const std::string& path)
        : fd_(udp_socket(0)), buffer_(kSlot * kBatch), file_buffer_(kFileBuffer) {
        if (write_file) {
            file_ = std::fopen(path.c_str(), "wb");
            std::setvbuf(file_, file_buffer_.data(), _IOFBF, file_buffer_.size());
        }
        thread_ = std::thread([this] { run(); });
    }
    ~BareLoop() {
        stop_ = true;
        thread_.join();
        if (file_ != nullptr) {
            std::fclose(file_);
        }
        ::close(fd_);
    }
    uint16_t port() const { return port_of(fd_); }
    void mark() { mark_requested_ = true; }
    void wait_mark() const {
        while (mark_requested_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    uint64_t cpu_ns() const { return cpu_at_mark_; }
    uint64_t records() const { return bytes_at_mark_; }

  private:
    void run() {
        std::array<mmsghdr, kBatch> messages{};
        std::array<iovec, kBatch> pieces{};
        uint64_t bytes = 0;
        while (!stop_) {
            if (mark_requested_) {
                cpu_at_mark_ = thread_cpu_ns();
                bytes_at_mark_ = bytes;
                mark_requested_ = false;
            }
            for (std::size_t i = 0; i < kBatch; ++i) {
                pieces[i] = {buffer_.data() + i * kSlot, kSlot};
                messages[i].msg_hdr.msg_iov = &pieces[i];
                messages[i].msg_hdr.msg_iovlen = 1;
            }
            const int n = ::recvmmsg(fd_, messages.data(), kBatch, MSG_WAITFORONE, nullptr);
            std::size_t total = 0;
            for (int i = 0; i < n; ++i) {
                const std::size_t len = messages[static_cast<std::size_t>(i)].msg_len;
                std::memmove(buffer_.data() + total, pieces[static_cast<std::size_t>(i)].iov_base,
                             len);
                total += len;
            }
            if (total > 0 && file_ != nullptr) {
                std::fwrite(buffer_.data(), 1, total, file_);
            }
            bytes += total;
        }
    }

    int fd_;
    std::vector<uint8_t> buffer_;
    std::vector<char> file_buffer_;
    FILE* file_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> mark_requested_{false};
    std::atomic<uint64_t> cpu_at_mark_{0};
    std::atomic<uint64_t> bytes_at_mark_{0};
};

// Sends `rate` records a second for `seconds` to every port, paced per
// millisecond; returns how many records went to each.
uint64_t send_records(uint32_t rate, double seconds, std::vector<uint8_t> record,
                      const std::vector<uint16_t>& ports) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    std::vector<sockaddr_in> to(ports.size());
    for (std::size_t i = 0; i < ports.size(); ++i) {
        to[i].sin_family = AF_INET;
        to[i].sin_port = htons(ports[i]);
        to[i].sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    const auto start = Clock::now();
    const auto total = static_cast<uint64_t>(rate * seconds);
    uint64_t sent = 0;
    uint64_t tsf = 1000;
    while (sent < total) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const auto due = std::min<uint64_t>(total, static_cast<uint64_t>(elapsed * rate) + 1);
        for (; sent < due; ++sent) {
            const auto id = static_cast<uint32_t>(sent + 1);
            tsf += 1000000 / rate + 1;
            std::memcpy(record.data() + 8, &id, 4);
            std::memcpy(record.data() + 16, &tsf, 8);
            for (const sockaddr_in& address : to) {
                // A full receive queue loses the record: the counts show it.
                ::sendto(fd, record.data(), record.size(), 0,
                         reinterpret_cast<const sockaddr*>(&address), sizeof address);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ::close(fd);
    return sent;
}

pid_t start_csiprobe(const std::string& csiprobe, const std::string& preload,
                     const std::string& dir, const std::string& capture) {
    std::vector<std::string> args = {csiprobe, "-e",   "-r", "2", "-p", std::to_string(kProbePort),
                                     "-b",     capture};
    std::vector<std::string> env = {"LD_PRELOAD=" + preload, "WIFI_SIM_RADIO=down"};
    for (char** e = environ; *e != nullptr; ++e) {
        env.emplace_back(*e);
    }
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        std::perror("spawn");
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

struct Cost {
    double ns_per_record = 0;
    uint64_t received = 0;
};

struct Trial {
    uint64_t sent = 0;
    Cost probe, bare_file, bare;
};

Trial run_trial(uint32_t rate, double seconds, const std::vector<uint8_t>& record,
                const std::string& csiprobe, const std::string& preload, const std::string& dir) {
    const std::string capture = dir + "/capture.bin";
    std::filesystem::remove(capture);
    const pid_t pid = start_csiprobe(csiprobe, preload, dir, capture);
    BareLoop bare_file(true, dir + "/bare.bin");
    BareLoop bare(false, "");
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // listening by now

    auto mark = [&] {
        bare_file.mark();
        bare.mark();
        const uint64_t probe = process_cpu_ns(pid);
        bare_file.wait_mark();
        bare.wait_mark();
        return probe;
    };
    const uint64_t probe_start = mark();
    const uint64_t file_start = bare_file.cpu_ns(), bare_start = bare.cpu_ns();
    const uint64_t file_bytes_start = bare_file.records(), bare_bytes_start = bare.records();

    Trial t;
    t.sent = send_records(rate, seconds, record, {kProbePort, bare_file.port(), bare.port()});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the last ones in flight

    const uint64_t probe_end = mark();
    ::kill(pid, SIGINT);
    int status = 0;
    ::waitpid(pid, &status, 0);
    struct stat st {};
    t.probe.received = ::stat(capture.c_str(), &st) == 0 ? st.st_size / record.size() : 0;
    t.bare_file.received = (bare_file.records() - file_bytes_start) / record.size();
    t.bare.received = (bare.records() - bare_bytes_start) / record.size();
    auto per_record = [](uint64_t ns, uint64_t n) { return n == 0 ? 0.0 : double(ns) / n; };
    t.probe.ns_per_record = per_record(probe_end - probe_start, t.probe.received);
    t.bare_file.ns_per_record = per_record(bare_file.cpu_ns() - file_start, t.bare_file.received);
    t.bare.ns_per_record = per_record(bare.cpu_ns() - bare_start, t.bare.received);
    return t;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : (n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: udp_ingest CSIPROBE WIFI_SIM_LIBRARY [SECONDS [RATE [TRIALS "
                     "[CAPTURE_DIR]]]]\n");
        return 2;
    }
    const std::string csiprobe = std::filesystem::absolute(argv[1]).string();
    const std::string preload = std::filesystem::absolute(argv[2]).string();
    const double seconds = argc > 3 ? std::atof(argv[3]) : 2.0;
    const auto rate = static_cast<uint32_t>(argc > 4 ? std::atol(argv[4]) : 20000);
    const int trials = argc > 5 ? std::atoi(argv[5]) : 5;
    // The capture files go where CAPTURE_DIR says (default /tmp): its
    // storage is part of what is measured.
    const char* where = argc > 6 ? argv[6] : "/tmp";
    std::string dir_template = std::string(where) + "/udp-ingest-XXXXXX";
    if (seconds <= 0 || rate == 0 || trials <= 0 || ::mkdtemp(dir_template.data()) == nullptr) {
        std::fprintf(stderr, "udp_ingest: bad arguments or no directory in %s\n", where);
        return 2;
    }
    const std::string dir = dir_template;
    const auto record = make_record();

    std::printf(
        "record %zu bytes, %u records/s to each receiver for %.1f s, %d trials, files in "
        "%s\n",
        record.size(), rate, seconds, trials, where);
    std::printf(
        "trial  sent     csiprobe (recv, ns/rec)  bare+file (recv, ns/rec)  bare (recv, "
        "ns/rec)\n");
    std::vector<double> probe, bare_file, bare, ratio_file, ratio_bare;
    for (int i = 0; i < trials; ++i) {
        const Trial t = run_trial(rate, seconds, record, csiprobe, preload, dir);
        std::printf("%5d  %-7llu  %8llu %10.0f      %8llu %10.0f       %8llu %10.0f\n", i + 1,
                    static_cast<unsigned long long>(t.sent),
                    static_cast<unsigned long long>(t.probe.received), t.probe.ns_per_record,
                    static_cast<unsigned long long>(t.bare_file.received),
                    t.bare_file.ns_per_record, static_cast<unsigned long long>(t.bare.received),
                    t.bare.ns_per_record);
        probe.push_back(t.probe.ns_per_record);
        bare_file.push_back(t.bare_file.ns_per_record);
        bare.push_back(t.bare.ns_per_record);
        if (t.bare_file.ns_per_record > 0 && t.bare.ns_per_record > 0) {
            ratio_file.push_back(t.probe.ns_per_record / t.bare_file.ns_per_record);
            ratio_bare.push_back(t.probe.ns_per_record / t.bare.ns_per_record);
        }
    }
    std::filesystem::remove_all(dir);
    const double r_file = median(ratio_file);
    const double r_bare = median(ratio_bare);
    std::printf(
        "median CPU per record: csiprobe %.0f ns, bare loop with file %.0f ns, without "
        "%.0f ns\n",
        median(probe), median(bare_file), median(bare));
    std::printf("csiprobe / bare loop with the file write:    %.2fx (goal %.2fx) %s\n", r_file,
                kGoal, r_file <= kGoal ? "ok" : "ABOVE GOAL");
    std::printf("csiprobe / bare loop without the file write: %.2fx\n", r_bare);
    return 0;
}
