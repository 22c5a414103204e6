#include "data.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "cmd.h"
#include "datagram_reader.h"
#include "socket_drops.h"
#include "util.h"

namespace {

constexpr std::array<const char*, 8> kSysfsCandidates = {
    "/sys/wifi_pcie/csi",      "/sys/wifi_sdio/csi",
    "/sys/wifi_pcie/csi_pcie", "/sys/wifi_sdio/csi_sdio",
    "/sys/wifi/csi_sdio",      "/sys/wifi/csi_pcie",
    "/sys/wifi/csi",           "/sys/csi"};

constexpr auto kPollStep = std::chrono::milliseconds(10);
// Socket receive buffer asked for (the kernel doubles it for its own
// bookkeeping): about 100 ms of records at the highest rates, as many as a
// 64 MiB packet capture ring holds, for the moments the receive thread does
// not get a core. Memory is taken only while datagrams wait.
constexpr int kReceiveBuffer = 64 << 20;
// The receive thread's nice value where the process may set it.
constexpr int kReceivePriority = -10;
constexpr int kWaitSteps = 3000;
constexpr int kReadErrorPauseSteps = 300;  // 3 s

struct SysfsChannel {
    uint32_t opened = 0;
    int32_t fd = -1;
};

// UDP channel, with the senders it accepts: this host only.
struct SocketChannel {
    uint32_t opened = 0;
    int32_t fd = -1;
    sockaddr_in address{};
    std::atomic<uint32_t> dropped{0};
    uint32_t last_dropped_from = 0;
    std::unique_ptr<DatagramReader> reader;
    // The kernel's count of datagrams it had no room for, as reported with
    // the datagrams read (SO_RXQ_OVFL); the receive thread's.
    uint32_t kernel_drops = 0;
};

struct LocalAddresses {
    std::mutex lock;
    std::vector<uint32_t> addresses;
    std::chrono::steady_clock::time_point refreshed{};
};

// Process-wide state of the data module: both channels, the receive
// context the thread works on, and the addresses of this host.
struct DataState {
    SysfsChannel sysfs;
    SocketChannel socket;
    vela_csi_data_ctx ctx{};
    LocalAddresses local;
    // For the end-of-run report: the kernel's drops on the socket just
    // closed (-1: not counted), and the capture side's counter.
    int64_t kernel_drops = -1;
    const std::atomic<uint64_t>* capture_drops = nullptr;
};
DataState g_state;

std::array<char, INET_ADDRSTRLEN> address_text(uint32_t ipv4) {
    std::array<char, INET_ADDRSTRLEN> text{};
    const in_addr address{ipv4};
    ::inet_ntop(AF_INET, &address, text.data(), text.size());
    return text;
}

void refresh_local_addresses() {
    g_state.local.addresses.clear();
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return;
    }
    for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        if (a->ifa_addr != nullptr && a->ifa_addr->sa_family == AF_INET) {
            g_state.local.addresses.push_back(
                reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr);
        }
    }
    ::freeifaddrs(list);
    g_state.local.refreshed = std::chrono::steady_clock::now();
}

// Records are taken from this host's driver only.
bool accept_sender(const sockaddr_in& from) {
    if (from.sin_family == AF_INET && vela_csi_data_is_local_sender(from.sin_addr.s_addr)) {
        return true;
    }
    g_state.socket.last_dropped_from = from.sin_addr.s_addr;
    if (g_state.socket.dropped.fetch_add(1) == 0) {
        VELA_PRINT_AS("vela_csi_data_socket_read",
                      "*Warning, drop datagram from %s: not from this host\n",
                      address_text(from.sin_addr.s_addr).data());
    }
    return false;
}

void report_dropped() {
    if (const uint32_t n = g_state.socket.dropped.exchange(0); n != 0) {
        VELA_PRINT_AS("vela_csi_data_socket_read",
                      "*Warning, dropped %u datagrams from other hosts, the last from %s\n", n,
                      address_text(g_state.socket.last_dropped_from).data());
    }
}

// The kernel's drops on the socket: the count that came with the last
// datagram, and the socket's own count, which also holds the drops after
// it (SO_MEMINFO, or the kernel's table of sockets where that option is
// not offered).
int64_t final_kernel_drops(int fd) {
    int64_t drops = -1;
    int on = 0;
    socklen_t length = sizeof on;
    if (::getsockopt(fd, SOL_SOCKET, SO_RXQ_OVFL, &on, &length) == 0 && on != 0) {
        drops = g_state.socket.kernel_drops;
    }
    std::array<uint32_t, SK_MEMINFO_VARS> info{};
    length = sizeof info;
    if (::getsockopt(fd, SOL_SOCKET, SO_MEMINFO, info.data(), &length) == 0 &&
        length > SK_MEMINFO_DROPS * sizeof info[0]) {
        return std::max<int64_t>(drops, info[SK_MEMINFO_DROPS]);
    }
    return std::max(drops, vela_udp_listed_drops(fd));
}

// Below the statistics of all stations: what never reached them.
void report_losses() {
    if (g_state.ctx.rx_mode == kVelaRxSysfs) {
        VELA_REPORT("datagrams dropped by the kernel: not applicable (sysfs channel)\n");
    } else if (g_state.kernel_drops < 0) {
        VELA_REPORT("datagrams dropped by the kernel: not counted\n");
    } else {
        VELA_REPORT("datagrams dropped by the kernel: %lld\n",
                    static_cast<long long>(g_state.kernel_drops));
    }
    if (g_state.capture_drops != nullptr) {
        VELA_REPORT("records dropped by the capture queue: %llu\n",
                    static_cast<unsigned long long>(g_state.capture_drops->load()));
    }
}

// Sleeps up to `steps` poll steps, leaving early once a stop is requested.
void pause_unless_stopped(int steps) {
    for (int i = 0; i < steps && g_state.ctx.thread_state.load() != kVelaThreadStopRequested; ++i) {
        std::this_thread::sleep_for(kPollStep);
    }
}

bool wait_for_state(int32_t wanted) {
    for (int i = 0; i < kWaitSteps; ++i) {
        if (g_state.ctx.thread_state.load() == wanted) {
            return true;
        }
        std::this_thread::sleep_for(kPollStep);
    }
    return g_state.ctx.thread_state.load() == wanted;
}

void* rx_thread(void* arg) {
    auto* ctx = static_cast<vela_csi_data_ctx*>(arg);
    // Ahead of other work on a busy host, where the process may raise its
    // threads (root, CAP_SYS_NICE): a receive thread kept off the cores
    // lets the socket's buffer overflow. Elsewhere it stays as it was.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kReceivePriority);
    ctx->thread_state = kVelaThreadIdle;
    const bool zero_copy = ctx->rx_buf != nullptr && ctx->buf_len_ptr != nullptr;
    uint8_t* chunk = nullptr;
    if (!zero_copy) {
        chunk = static_cast<uint8_t*>(std::malloc(kVelaRxChunkSize));
        if (chunk == nullptr) {
            VELA_PRINT_AS("_vela_csi_data_RX_thread", "***Error, no memory for reading!\n");
        }
    }
    while ((zero_copy || chunk != nullptr) &&
           ctx->thread_state.load() != kVelaThreadStopRequested) {
        if (ctx->thread_state.load() == kVelaThreadIdle) {
            std::this_thread::sleep_for(kPollStep);
            continue;
        }
        uint8_t* target = chunk;
        uint32_t room = kVelaRxChunkSize;
        if (zero_copy) {
            target = ctx->rx_buf + *ctx->buf_len_ptr;
            room = *ctx->buf_size_ptr - *ctx->buf_len_ptr;
        }
        int32_t n = 0;
        if (ctx->rx_mode == kVelaRxSysfs) {
            n = vela_csi_data_sysfs_read(ctx->sysfs_fd, target, static_cast<int32_t>(room));
        } else if (ctx->rx_mode == kVelaRxSocket) {
            n = vela_csi_data_socket_read(ctx->socket_fd, target, static_cast<int32_t>(room));
        } else {
            VELA_PRINT_AS("_vela_csi_data_RX_thread", "***Error, unknow RX mode=%d!\n",
                          static_cast<int>(ctx->rx_mode));
            n = -3;
        }
        if (n < 0) {
            VELA_PRINT_AS("_vela_csi_data_RX_thread", "***Error, RX error=%d!\n", n);
            pause_unless_stopped(kReadErrorPauseSteps);
        } else if (n > 0) {
            if (zero_copy) {
                *ctx->buf_len_ptr += static_cast<uint32_t>(n);
                vela_csi_parser_buffer_process(ctx->parser);
            } else {
                vela_csi_parser_buffer_append(chunk, static_cast<uint16_t>(n));
            }
        } else {
            std::this_thread::sleep_for(kPollStep);
        }
    }
    std::free(chunk);
    ctx->thread_state = kVelaThreadStopped;
    return nullptr;
}

// Ends the receive thread by joining it; it leaves its loop within one poll
// step once a stop is requested.
void join_rx_thread() {
    if (g_state.ctx.has_thread) {
        ::pthread_join(g_state.ctx.thread, nullptr);
        g_state.ctx.has_thread = false;
    }
}

void close_channel() {
    if (g_state.ctx.rx_mode == kVelaRxSysfs && g_state.ctx.sysfs_fd >= 0) {
        vela_csi_data_sysfs_close(g_state.ctx.sysfs_fd);
    } else if (g_state.ctx.rx_mode == kVelaRxSocket && g_state.ctx.socket_fd >= 0) {
        vela_csi_data_socket_close(g_state.ctx.socket_fd);
    }
    g_state.ctx.sysfs_fd = -1;
    g_state.ctx.socket_fd = -1;
}

void clear_view() {
    g_state.ctx.parser = nullptr;
    g_state.ctx.rx_buf = nullptr;
    g_state.ctx.buf_size_ptr = nullptr;
    g_state.ctx.buf_len_ptr = nullptr;
}

// Undoes the steps init had taken before failing with `code`.
void unwind_init(int32_t code) {
    if (code <= -7) {
        g_state.ctx.thread_state = kVelaThreadStopRequested;
        if (!wait_for_state(kVelaThreadStopped)) {
            VELA_PRINT_AS("vela_csi_data_init", "***Error, fail to stop the thread!\n");
        }
    }
    if (code <= -6) {
        g_state.ctx.thread_state = kVelaThreadStopRequested;
        join_rx_thread();
    }
    if (code <= -5) {
        close_channel();
    }
    if (code <= -4) {
        clear_view();
    }
    if (code <= -3) {
        vela_csi_parser_deinit(nullptr);
    }
}

}  // namespace

void vela_csi_data_set_capture_drops(const std::atomic<uint64_t>* dropped) {
    g_state.capture_drops = dropped;
}

bool vela_csi_data_is_local_sender(uint32_t ipv4) {
    if ((ntohl(ipv4) >> 24) == 127) {
        return true;
    }
    std::lock_guard guard(g_state.local.lock);
    auto known = [&] {
        return std::find(g_state.local.addresses.begin(), g_state.local.addresses.end(), ipv4) !=
               g_state.local.addresses.end();
    };
    if (known()) {
        return true;
    }
    // Addresses change (DHCP, new interfaces): look again, at most once a second.
    if (std::chrono::steady_clock::now() - g_state.local.refreshed > std::chrono::seconds(1)) {
        refresh_local_addresses();
        return known();
    }
    return false;
}

int32_t vela_csi_data_sysfs_open(const char* filename) {
    if (g_state.sysfs.opened != 0) {
        VELA_PRINT("*Error, already open!\n");
        return g_state.sysfs.fd;
    }
    int fd = -1;
    if (filename != nullptr && filename[0] != '\0') {
        fd = ::open(filename, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    for (std::size_t i = 0; fd < 0 && i < kSysfsCandidates.size(); ++i) {
        fd = ::open(kSysfsCandidates[i], O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    if (fd < 0) {
        VELA_PRINT("***Error, fail to open sysfile!\n");
        return -1;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags <= 0) {
        VELA_PRINT("*Warning, get flag failed\n");
        flags = 0;
    }
    if (::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        VELA_PRINT("*Warning, set flag failed, falg=0x%X\n", flags);
    }
    g_state.sysfs.fd = fd;
    g_state.sysfs.opened = 1;
    return fd;
}

int32_t vela_csi_data_sysfs_read(int32_t fd, uint8_t* buffer, int32_t length) {
    if (fd < 0) {
        VELA_PRINT("***Error, invalid file\n");
        return -1;
    }
    if (length <= 80) {
        return 0;  // the parser frees room on its next pass
    }
    ::lseek(fd, 0, SEEK_SET);
    const ssize_t n = ::read(fd, buffer, static_cast<std::size_t>(length));
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return 0;  // nothing there yet
    }
    return static_cast<int32_t>(n);
}

int32_t vela_csi_data_sysfs_close(int32_t fd) {
    if (g_state.sysfs.opened == 0) {
        VELA_PRINT("*Error, sysfs not opened!\n");
        return -1;
    }
    if (fd < 0) {
        VELA_PRINT("*Warning, invalid pSysfs=%d, and use global one %d!\n", fd, g_state.sysfs.fd);
    } else if (fd != g_state.sysfs.fd) {
        VELA_PRINT("*Warning, pSysfs=%d mismatch, force to use global one %d!\n", fd,
                   g_state.sysfs.fd);
    }
    ::close(g_state.sysfs.fd);
    g_state.sysfs.fd = -1;
    g_state.sysfs.opened = 0;
    return 0;
}

int32_t vela_csi_data_socket_open(const char* ipv4, uint16_t port) {
    if (g_state.socket.opened != 0) {
        VELA_PRINT("*Error, already open!\n");
        return g_state.socket.fd;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        VELA_PRINT("***Error, fail to create socket!\n");
        return -1;
    }
    g_state.socket.address = sockaddr_in{};
    g_state.socket.address.sin_family = AF_INET;
    g_state.socket.address.sin_port = htons(port == 0 ? kVelaDefaultPort : port);
    g_state.socket.address.sin_addr.s_addr = htonl(INADDR_ANY);
    // A named listener address is the only one listened on. A socket that
    // cannot be bound would never receive a record: the open fails.
    const bool named = ipv4 != nullptr && ipv4[0] != '\0';
    if (named && ::inet_pton(AF_INET, ipv4, &g_state.socket.address.sin_addr) != 1) {
        VELA_PRINT("***Error, invalid listen IP '%s'!\n", ipv4);
        ::close(fd);
        return -1;
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&g_state.socket.address),
               sizeof g_state.socket.address) != 0) {
        const int error = errno;
        VELA_PRINT("***Error, fail to bind socket to %s:%d, errno=%d(%s)\n",
                   address_text(g_state.socket.address.sin_addr.s_addr).data(),
                   ntohs(g_state.socket.address.sin_port), error, std::strerror(error));
        ::close(fd);
        return -1;
    }
    // Room for bursts: beyond the system's cap when privileged, else as
    // much as the cap allows.
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &kReceiveBuffer, sizeof kReceiveBuffer) != 0) {
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
    }
    if (vela_util_verbose()) {
        int size = 0;
        socklen_t length = sizeof size;
        ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &length);
        VELA_PRINT("socket receive buffer: %d bytes\n", size);
    }
    // The kernel's drop count comes with the datagrams.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
    g_state.socket.kernel_drops = 0;
    g_state.socket.reader = std::make_unique<DatagramReader>();
    const timeval timeout{0, 10000};
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) {
        VELA_PRINT("*Warning, set socket timeout fail\n");
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0) {
            VELA_PRINT("*Warning, get flag failed\n");
        } else if (::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
            VELA_PRINT("*Warning, set flag failed\n");
        }
    }
    {
        std::lock_guard guard(g_state.local.lock);
        refresh_local_addresses();
    }
    g_state.socket.dropped = 0;
    g_state.socket.fd = fd;
    g_state.socket.opened = 1;
    return fd;
}

int32_t vela_csi_data_socket_read(int32_t fd, uint8_t* buffer, int32_t length) {
    if (g_state.socket.opened == 0) {
        VELA_PRINT("*Error, not initialized!\n");
        return -1;
    }
    if (fd != g_state.socket.fd) {
        VELA_PRINT("***Error, pSocket=0x%p mismatch with global one 0x%p!\n",
                   reinterpret_cast<void*>(static_cast<intptr_t>(fd)),
                   reinterpret_cast<void*>(static_cast<intptr_t>(g_state.socket.fd)));
        return -2;
    }
    if (fd < 0) {
        VELA_PRINT("***Error, invalid socket\n");
        return -3;
    }
    if (length <= 0) {
        VELA_PRINT("*Warning, len_new is 0!\n");
    }
    // Several datagrams per call, laid one after the other as one stream.
    const auto room = static_cast<std::size_t>(length > 0 ? length : 0);
    return static_cast<int32_t>(
        g_state.socket.reader->read(fd, buffer, room, accept_sender, &g_state.socket.kernel_drops));
}

int32_t vela_csi_data_socket_close(int32_t fd) {
    if (g_state.socket.opened == 0) {
        VELA_PRINT("*Error, socket not opened!\n");
        return -1;
    }
    if (fd < 0) {
        VELA_PRINT("*Warning, invalid pSocket=%d, and use global one!\n", fd);
    } else if (fd != g_state.socket.fd) {
        VELA_PRINT("*Warning, pSocket=%d mismatch, force to use global one %d!\n", fd,
                   g_state.socket.fd);
    }
    report_dropped();
    g_state.kernel_drops = final_kernel_drops(g_state.socket.fd);
    ::close(g_state.socket.fd);
    g_state.socket.reader.reset();
    g_state.socket.fd = -1;
    g_state.socket.opened = 0;
    return 0;
}

int32_t vela_csi_data_init(uint32_t rx_mode, const char* sysfs_name, const char* ipv4,
                           uint16_t port, vela_csi_record_callback callback, void* user_data) {
    if (g_state.ctx.initialised != 0) {
        VELA_PRINT("***Error, already initialized!\n");
        return -1;
    }
    g_state.ctx.rx_mode = 0;
    g_state.kernel_drops = -1;
    g_state.ctx.sysfs_fd = -1;
    g_state.ctx.socket_fd = -1;
    g_state.ctx.thread_state = 0;
    g_state.ctx.has_thread = false;
    g_state.ctx.callback = nullptr;
    g_state.ctx.user_data = nullptr;
    clear_view();

    const int32_t parser = vela_csi_parser_init(callback, user_data, 0);
    if (parser < 0) {
        VELA_PRINT("***Error, init parser module failed, ret=%d!\n", parser);
        return -2;
    }
    g_state.ctx.callback = callback;
    g_state.ctx.user_data = user_data;
    int32_t code = 0;
    if (vela_csi_parser_buffer_retrieve(&g_state.ctx.parser, &g_state.ctx.rx_buf,
                                        &g_state.ctx.buf_size_ptr, &g_state.ctx.buf_len_ptr) != 0) {
        VELA_PRINT("***Error, fail to sync up parser module buffer, can't use zero-copy!\n");
        code = -3;
    }
    g_state.ctx.rx_mode = rx_mode;
    if (code == 0) {
        if (rx_mode == kVelaRxSysfs) {
            g_state.ctx.sysfs_fd = vela_csi_data_sysfs_open(sysfs_name);
            if (g_state.ctx.sysfs_fd < 0) {
                VELA_PRINT("***Error, fail to open sysfs file with filename='%s'\n",
                           sysfs_name != nullptr ? sysfs_name : "");
                code = -4;
            }
        } else if (rx_mode == kVelaRxSocket) {
            g_state.ctx.socket_fd = vela_csi_data_socket_open(ipv4, port);
            if (g_state.ctx.socket_fd < 0) {
                VELA_PRINT("***Error, fail to open socket with IP='%s', port=%d(0x%X\n",
                           ipv4 != nullptr ? ipv4 : "", port, port);
                code = -4;
            }
        } else {
            VELA_PRINT("*Warning, unknow RX mode %d\n", static_cast<int>(rx_mode));
            code = -4;
        }
    }
    if (code == 0) {
        g_state.ctx.thread_state = kVelaThreadCreated;
        if (::pthread_create(&g_state.ctx.thread, nullptr, rx_thread, &g_state.ctx) != 0) {
            VELA_PRINT("***Error, fail to create thread!\n");
            code = -5;
        } else {
            g_state.ctx.has_thread = true;
            if (!wait_for_state(kVelaThreadIdle)) {
                VELA_PRINT("***Error, start RX thread failed!\n");
                code = -6;
            }
        }
    }
    // The driver is told the port actually listened on.
    const uint16_t listen_port = port == 0 ? kVelaDefaultPort : port;
    if (code == 0 && vela_cmd_config_data_mode(rx_mode, ipv4, listen_port) < 0) {
        VELA_PRINT("*Warning, fail to set RX mode, but just let it go!\n");
        code = -7;
    }
    if (code != 0) {
        unwind_init(code);
        return code;
    }
    g_state.ctx.thread_state = kVelaThreadRunning;
    g_state.ctx.initialised = 1;
    return 0;
}

int32_t vela_csi_data_deinit() {
    if (g_state.ctx.initialised == 0) {
        VELA_PRINT("***Error, not initialized!\n");
        return -1;
    }
    // Stop delivery first. If the driver refuses, the receive path is still
    // taken down: the record callback must not outlive the run.
    int32_t waited = vela_cmd_config_data_mode(0, nullptr, 0);
    const bool reset_failed = waited < 0;
    if (reset_failed) {
        VELA_PRINT("*Warning, fail to reset RX mode, but just let it go!\n");
        waited = 0;
    }
    g_state.ctx.thread_state = kVelaThreadStopRequested;
    while (g_state.ctx.thread_state.load() != kVelaThreadStopped && waited <= 2999) {
        std::this_thread::sleep_for(kPollStep);
        waited += 10;
    }
    if (g_state.ctx.thread_state.load() != kVelaThreadStopped) {
        VELA_PRINT("***Error, fail to stop the thread!\n");
    }
    join_rx_thread();
    g_state.ctx.thread_state = kVelaThreadStopped;
    close_channel();
    clear_view();
    vela_csi_parser_deinit(g_state.ctx.callback);
    report_losses();
    g_state.ctx.callback = nullptr;
    g_state.ctx.user_data = nullptr;
    g_state.ctx.initialised = 0;
    return reset_failed ? -2 : waited;
}
