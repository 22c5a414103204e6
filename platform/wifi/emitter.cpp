#include "emitter.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <span>
#include <thread>

#include "device.h"
#include "sim_config.h"
#include "sysfs_file.h"

namespace wifi_sim::emitter {
namespace {

// Bytes a faulty firmware might interleave: partial magics, never a whole one.
constexpr uint8_t kGarbage[] = {'V',  'E',  'L', 0x00, 0xDE, 0xAD, 'V',  'E',
                                0xBE, 0xEF, 'A', 'L',  'E',  'V',  0x41, 0x00};

bool every(uint32_t n, uint32_t id) {
    return n != 0 && id % n == 0;
}

// The largest payload of one IPv4 UDP datagram.
constexpr std::size_t kMaxDatagram = 65507;

class UdpSender {
  public:
    ~UdpSender() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // Sends the bytes in consecutive datagrams of at most kMaxDatagram bytes
    // (a record of up to 65,612 bytes needs two). True when every one went.
    bool send(std::span<const uint8_t> bytes, const Delivery& d) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(d.port);
        to.sin_addr.s_addr = d.ipv4 != 0 ? d.ipv4 : htonl(INADDR_LOOPBACK);
        if (fd_ < 0) {
            fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            if (fd_ < 0) {
                return false;
            }
            // Send from the loopback interface when the listener is local.
            if ((ntohl(to.sin_addr.s_addr) >> 24) == 127) {
                sockaddr_in from{};
                from.sin_family = AF_INET;
                from.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                ::bind(fd_, reinterpret_cast<const sockaddr*>(&from), sizeof from);
            }
        }
        // A missing listener is not the driver's problem: the rest of the
        // record is not sent, and it does not count as delivered.
        while (!bytes.empty()) {
            const std::span<const uint8_t> piece =
                bytes.first(std::min(bytes.size(), kMaxDatagram));
            if (::sendto(fd_, piece.data(), piece.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                         reinterpret_cast<const sockaddr*>(&to),
                         sizeof to) != static_cast<ssize_t>(piece.size())) {
                return false;
            }
            bytes = bytes.subspan(piece.size());
        }
        return true;
    }

  private:
    int fd_ = -1;
};

// Keeps a copy of every record delivered (whole into the backlog, or sent in
// full), for tests that compare a capture with what the driver sent.
class SentLog {
  public:
    ~SentLog() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    void append(std::span<const uint8_t> bytes) {
        const std::string& path = config().sent_path;
        if (path.empty()) {
            return;
        }
        if (fd_ < 0) {
            fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        }
        if (fd_ >= 0 && ::write(fd_, bytes.data(), bytes.size()) < 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

  private:
    int fd_ = -1;
};

// True when the bytes reached the listener or the sysfs backlog.
bool deliver_piece(std::span<const uint8_t> bytes, const Delivery& d, UdpSender& udp) {
    if (d.mode == DataMode::udp) {
        return udp.send(bytes, d);
    }
    return d.mode == DataMode::sysfs && sysfs::append(bytes);
}

void deliver(Batch& batch, UdpSender& udp, SentLog& sent) {
    const RecordFaults& f = config().faults;
    for (Emission& e : batch.records) {
        if (every(f.drop, e.global_id)) {
            continue;
        }
        if (every(f.garbage, e.global_id)) {
            deliver_piece(kGarbage, batch.delivery, udp);
        }
        if (every(f.corrupt, e.global_id) && e.bytes.size() > 80) {
            e.bytes[80] ^= 0xFF;  // the data no longer add up to the checksum
        }
        if (deliver_piece(e.bytes, batch.delivery, udp)) {
            sent.append(e.bytes);
        }
        if (every(f.duplicate, e.global_id) && deliver_piece(e.bytes, batch.delivery, udp)) {
            sent.append(e.bytes);
        }
    }
}

class Thread {
  public:
    void poke() {
        std::lock_guard guard(lock_);
        if (stopped_) {
            return;
        }
        if (!thread_.joinable()) {
            thread_ = std::thread([this] { run(); });
            owner_ = ::getpid();
        }
        poked_ = true;
        wake_.notify_one();
    }
    void stop() {
        {
            std::lock_guard guard(lock_);
            stopped_ = true;
            wake_.notify_one();
        }
        // A forked child has the object but not the thread.
        if (thread_.joinable() && owner_ == ::getpid()) {
            thread_.join();
        }
    }

  private:
    void run() {
        UdpSender udp;
        SentLog sent;
        for (;;) {
            Clock::time_point next;
            Batch batch = Device::instance().collect_due(Clock::now(), next);
            deliver(batch, udp, sent);
            std::unique_lock guard(lock_);
            wake_.wait_until(guard, next, [this] { return stopped_ || poked_; });
            if (stopped_) {
                return;
            }
            poked_ = false;
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::thread thread_;
    bool poked_ = false;
    bool stopped_ = false;
    pid_t owner_ = -1;
};

Thread& thread() {
    static Thread* const instance = new Thread;
    return *instance;
}

}  // namespace

void poke() {
    thread().poke();
}
void stop() {
    thread().stop();
}

}  // namespace wifi_sim::emitter
