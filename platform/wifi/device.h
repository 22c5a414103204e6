// The simulated driver and firmware: answers the private ioctl's commands,
// keeps power save, radio and the measurement list, and produces the
// records that are due for the stations under measurement.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "request.h"
#include "sim_config.h"

namespace wifi_sim {

using Clock = std::chrono::steady_clock;

enum class DataMode : uint32_t { off = 0, sysfs = 1, udp = 2 };

struct Delivery {
    DataMode mode = DataMode::off;
    uint32_t ipv4 = 0;  // network byte order, 0 = loopback
    uint16_t port = 0;
};

// One station under measurement, as the firmware keeps it.
struct Measurement {
    Mac address{};
    uint8_t trigger_mode = 0;
    uint8_t method = 0;
    std::array<uint16_t, 4> mask{};
    uint32_t period_ms = 0;
    uint32_t dwell_ms = 0;
    std::vector<uint16_t> channels;
    Clock::time_point next_due{};
    std::optional<Clock::time_point> expires;  // legacy starts with a duration
};

struct Emission {
    std::vector<uint8_t> bytes;
    uint32_t global_id = 0;
};

struct Batch {
    std::vector<Emission> records;
    Delivery delivery;
};

class Device {
  public:
    explicit Device(const Config& config);

    static Device& instance();

    // Answers one request; 0 or the errno the ioctl fails with.
    int execute(const Request& request);

    // The records due at `now`; `next` is when the next one falls due.
    Batch collect_due(Clock::time_point now, Clock::time_point& next);

    // The state file's text (see README.md); empty before the first command.
    std::string state_text();

    struct Call;

  private:
    struct Handler;
    static const Handler kHandlers[];

    int version_text(Call& call, const std::string& text);
    int fw_version(Call& call);
    int drv_version(Call& call);
    int csi_version(Call& call);
    int ecsi_cap(Call& call);
    int csi_cap(Call& call);
    template <typename FillEntry>
    int answer_list(Call& call, std::size_t entry_size, FillEntry fill_entry);
    int ecsi_list(Call& call);
    int csi_list(Call& call);
    int ecsi_add(Call& call);
    int csi_add(Call& call);
    int csi_del(Call& call);
    int csi_config(Call& call);
    int assoc_list(Call& call);
    int get_power_save(Call& call);
    int set_power_save(Call& call);
    int get_radio(Call& call);
    int set_radio(Call& call);

    // What the commands change; put back whole when a command is to fail.
    struct State {
        int32_t power_save = 0;
        bool radio_up = false;
        Delivery delivery;
        std::vector<Measurement> measurements;
    };

    static void split_name(Call& call);
    int route(Call& call, const Handler*& handler);
    int run(const Handler& handler, Call& call);
    std::string describe(const Call& call) const;

    int add_measurement(Measurement m);
    int injected_failure(const Request& request, const char* name);
    std::string state_text_locked() const;

    std::mutex lock_;
    const Config& config_;
    std::vector<FailRule> failures_;
    State state_;
    uint32_t next_id_ = 1;
    bool used_ = false;
};

}  // namespace wifi_sim
