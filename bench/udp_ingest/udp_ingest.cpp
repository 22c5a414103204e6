// UDP ingest: the highest record rate that the real csiprobe takes over UDP
// loopback with zero loss (daemon run, capture file written, level 0), next
// to a bare recv loop's zero-loss rate in the same run.
//
//   udp_ingest CSIPROBE WIFI_SIM_LIBRARY [SECONDS_PER_TRIAL [CAPTURE_DIR]]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "csi_synth.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint16_t kPort = 29999;

std::vector<uint8_t> make_record() {
    wifi_sim::SynthStation st;
    st.peer = {0x00, 0x90, 0x4C, 0x12, 0x34, 0x50};
    std::vector<uint8_t> r;
    wifi_sim::append_record(r, st, 1, 1000);
    return r;
}

struct Sent {
    uint64_t count = 0;
    double rate = 0;  // achieved, records per second
};

// Sends `rate` records a second for `seconds` to the port, paced per
// millisecond; returns how many were sent and at what rate they went.
Sent send_records(uint32_t rate, double seconds, std::vector<uint8_t> record) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto start = Clock::now();
    const auto total = static_cast<uint64_t>(rate * seconds);
    uint64_t sent = 0;
    uint64_t tsf = 1000;
    while (sent < total) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const auto due = std::min<uint64_t>(total, static_cast<uint64_t>(elapsed * rate) + 1);
        while (sent < due) {
            const auto id = static_cast<uint32_t>(sent + 1);
            tsf += 1000000 / rate + 1;
            std::memcpy(record.data() + 8, &id, 4);
            std::memcpy(record.data() + 16, &tsf, 8);
            if (::sendto(fd, record.data(), record.size(), 0, reinterpret_cast<sockaddr*>(&to),
                         sizeof to) == static_cast<ssize_t>(record.size())) {
                ++sent;
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    ::close(fd);
    return {sent, sent / took};
}

struct Trial {
    bool zero_loss = false;
    double rate = 0;  // achieved by the sender
};

// The limit: a socket like csiprobe's and a loop that only receives.
Trial bare_trial(uint32_t rate, double seconds, const std::vector<uint8_t>& record) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(kPort);
    at.sin_addr.s_addr = htonl(INADDR_ANY);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
    const int want = 8 << 20;
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &want, sizeof want) != 0) {
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &want, sizeof want);
    }
    const timeval timeout{0, 10000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> received{0};
    std::thread rx([&] {
        std::vector<uint8_t> buffer(65536);
        while (!stop) {
            if (::recv(fd, buffer.data(), buffer.size(), 0) > 0) {
                ++received;
            }
        }
    });
    const Sent sent = send_records(rate, seconds, record);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop = true;
    rx.join();
    ::close(fd);
    return {received == sent.count, sent.rate};
}

Trial csiprobe_trial(uint32_t rate, double seconds, const std::vector<uint8_t>& record,
                     const std::string& csiprobe, const std::string& preload,
                     const std::string& dir) {
    const std::string capture = dir + "/capture.bin";
    std::filesystem::remove(capture);
    std::vector<std::string> args = {csiprobe, "-e",   "-r", "2", "-p", std::to_string(kPort),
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
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // listening by now
    const Sent sent = send_records(rate, seconds, record);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(pid, SIGINT);
    int status = 0;
    ::waitpid(pid, &status, 0);
    struct stat st {};
    const uint64_t stored = ::stat(capture.c_str(), &st) == 0 ? st.st_size / record.size() : 0;
    return {stored == sent.count, sent.rate};
}

struct Limit {
    double rate = 0;            // highest achieved rate without loss
    bool sender_bound = false;  // the generator could not go faster
};

// Doubles the asked rate until a trial loses records (or the sender cannot
// keep up), then bisects; reports the achieved rate of the best clean trial.
Limit zero_loss_rate(const std::function<Trial(uint32_t)>& trial) {
    Limit limit;
    uint32_t good = 0;
    uint32_t bad = 0;
    for (uint32_t asked = 4000; asked <= 4000000; asked *= 2) {
        const Trial t = trial(asked);
        if (!t.zero_loss) {
            bad = asked;
            break;
        }
        good = asked;
        limit.rate = std::max(limit.rate, t.rate);
        if (t.rate < 0.9 * asked) {
            limit.sender_bound = true;
            return limit;
        }
    }
    for (int step = 0; bad != 0 && step < 5; ++step) {
        const uint32_t mid = good + (bad - good) / 2;
        const Trial t = trial(mid);
        if (t.zero_loss) {
            good = mid;
            limit.rate = std::max(limit.rate, t.rate);
        } else {
            bad = mid;
        }
    }
    return limit;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(
            stderr,
            "usage: udp_ingest CSIPROBE WIFI_SIM_LIBRARY [SECONDS_PER_TRIAL [CAPTURE_DIR]]\n");
        return 2;
    }
    const std::string csiprobe = std::filesystem::absolute(argv[1]).string();
    const std::string preload = std::filesystem::absolute(argv[2]).string();
    const double seconds = argc > 3 ? std::atof(argv[3]) : 1.0;
    // The capture file goes where CAPTURE_DIR says (default /tmp): its
    // storage is part of what is measured.
    std::string dir_template = std::string(argc > 4 ? argv[4] : "/tmp") + "/udp-ingest-XXXXXX";
    const std::string dir = ::mkdtemp(dir_template.data());
    const auto record = make_record();

    const Limit bare = zero_loss_rate([&](uint32_t r) { return bare_trial(r, seconds, record); });
    const Limit probe = zero_loss_rate(
        [&](uint32_t r) { return csiprobe_trial(r, seconds, record, csiprobe, preload, dir); });
    std::filesystem::remove_all(dir);
    auto note = [](const Limit& l) {
        return l.sender_bound ? " (the sender's limit, not the receiver's)" : "";
    };
    std::printf("record %zu bytes, %.1f s per trial, capture file in %s\n", record.size(), seconds,
                argc > 4 ? argv[4] : "/tmp");
    std::printf("bare recv loop: %.0f records/s with zero loss%s\n", bare.rate, note(bare));
    std::printf("csiprobe:       %.0f records/s with zero loss (%.0f MB/s)%s\n", probe.rate,
                probe.rate * record.size() / 1e6, note(probe));
    std::printf("csiprobe at %.1f%% of the bare loop (goal 80%%)\n",
                bare.rate > 0 ? 100.0 * probe.rate / bare.rate : 0.0);
    return 0;
}
