#include "device.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "command_log.h"
#include "csi_synth.h"

namespace wifi_sim {
namespace {

enum class Target { firmware, driver };
enum class Form { any, extended, legacy };

constexpr uint32_t kMinPeriodMs = 10;
constexpr uint16_t kErrorPowerSaving = 36;

uint16_t get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t get32(const uint8_t* p) {
    return uint32_t{get16(p)} | uint32_t{get16(p + 2)} << 16;
}
void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, static_cast<uint16_t>(v));
    put16(p + 2, static_cast<uint16_t>(v >> 16));
}

Mac mac_at(const uint8_t* p) {
    Mac mac{};
    std::copy_n(p, 6, mac.begin());
    return mac;
}

std::string ipv4_text(uint32_t network_order) {
    char text[INET_ADDRSTRLEN] = "?";
    ::inet_ntop(AF_INET, &network_order, text, sizeof text);
    return text;
}

__attribute__((format(printf, 1, 2))) std::string format(const char* pattern, ...) {
    char text[200];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

// Frame control of the first frame type selected by a mask, QoS data when
// the mask selects nothing.
uint16_t frame_control_for(const std::array<uint16_t, 4>& mask) {
    for (unsigned type = 0; type < 4; ++type) {
        for (unsigned subtype = 0; subtype < 16; ++subtype) {
            if ((mask[type] >> subtype) & 1u) {
                return static_cast<uint16_t>(type << 2 | subtype << 4);
            }
        }
    }
    return 0x0088;
}

uint32_t emission_period(const Measurement& m, const Config& config) {
    return m.period_ms == 0 ? config.passive_period_ms : std::max(m.period_ms, kMinPeriodMs);
}

}  // namespace

struct Device::Call {
    explicit Call(const Request& r) : request(r) {}

    const Request& request;
    std::string_view name;
    uint8_t* payload = nullptr;
    uint32_t payload_length = 0;
    std::string args;
    int injected = 0;

    uint8_t* buffer() const { return request.buffer; }
    uint32_t length() const { return request.length; }
    void arg(const std::string& text) { args += " " + text; }
    // Writes a get result at the start of the command buffer.
    int answer(const std::vector<uint8_t>& bytes) const {
        if (bytes.size() > length()) {
            return EINVAL;
        }
        std::copy(bytes.begin(), bytes.end(), buffer());
        return 0;
    }
};

struct Device::Handler {
    Target target;
    bool set;
    uint32_t number;
    const char* name;  // null: the buffer is the payload alone
    Form form;
    int (Device::*run)(Call&);
};

const Device::Handler Device::kHandlers[] = {
    {Target::firmware, false, 262, "ver", Form::any, &Device::fw_version},
    {Target::firmware, false, 262, "ecsi_cap", Form::extended, &Device::ecsi_cap},
    {Target::firmware, false, 262, "csi_cap", Form::legacy, &Device::csi_cap},
    {Target::firmware, false, 262, "ecsi_list", Form::extended, &Device::ecsi_list},
    {Target::firmware, false, 262, "csi_list", Form::legacy, &Device::csi_list},
    {Target::firmware, true, 263, "ecsi_add", Form::extended, &Device::ecsi_add},
    {Target::firmware, true, 263, "csi", Form::legacy, &Device::csi_add},
    {Target::firmware, true, 263, "csi_trig", Form::legacy, &Device::csi_add},
    {Target::firmware, true, 263, "ecsi_del", Form::extended, &Device::csi_del},
    {Target::firmware, true, 263, "csi_del", Form::legacy, &Device::csi_del},
    {Target::firmware, false, 159, nullptr, Form::any, &Device::assoc_list},
    {Target::firmware, false, 85, nullptr, Form::any, &Device::get_power_save},
    {Target::firmware, true, 86, nullptr, Form::any, &Device::set_power_save},
    {Target::firmware, false, 162, "", Form::any, &Device::get_radio},
    {Target::firmware, true, 2, "", Form::any, &Device::set_radio},
    {Target::driver, false, 2, "version", Form::any, &Device::drv_version},
    {Target::driver, false, 2, "csi_version", Form::any, &Device::csi_version},
    {Target::driver, true, 3, "csi_config", Form::any, &Device::csi_config},
};

Device::Device(const Config& config)
    : config_(config),
      failures_(config.failures),
      power_save_(config.power_save),
      radio_up_(config.radio_up) {}

Device& Device::instance() {
    static Device* const device = new Device(config());
    return *device;
}

int Device::execute(const Request& r) {
    std::lock_guard guard(lock_);
    used_ = true;
    const bool known_magic = r.magic == kFirmwareMagic || r.magic == kDriverMagic;
    const Target target = r.magic == kFirmwareMagic ? Target::firmware : Target::driver;
    std::string line =
        r.interface + " " +
        (known_magic ? (target == Target::firmware ? "fw" : "drv") : format("0x%08x", r.magic)) +
        (r.set ? " set " : " get ") + std::to_string(r.number);

    // The commands that carry a name take it from the front of the buffer.
    bool named = false;
    for (const Handler& h : kHandlers) {
        named |= known_magic && h.target == target && h.number == r.number && h.name != nullptr;
    }
    Call call{r};
    int error = 0;
    bool name_ok = !named;
    if (named && r.buffer != nullptr) {
        const auto* end = static_cast<const uint8_t*>(std::memchr(r.buffer, 0, r.length));
        if (end != nullptr) {
            call.name = std::string_view(reinterpret_cast<const char*>(r.buffer),
                                         static_cast<std::size_t>(end - r.buffer));
            call.payload = r.buffer + call.name.size() + 1;
            call.payload_length = r.length - static_cast<uint32_t>(call.name.size() + 1);
            name_ok = true;
        }
    } else if (!named) {
        call.payload = r.buffer;
        call.payload_length = r.length;
    }
    if (!named || !name_ok) {
        line += named ? " ?" : " -";
    } else if (call.name.empty()) {
        line += " \"\"";
    } else {
        line += " ";
        for (const char c : call.name.substr(0, 32)) {
            line += (c > ' ' && c < 0x7F) ? c : '.';
        }
    }

    const bool our_interface =
        std::any_of(config_.interfaces.begin(), config_.interfaces.end(),
                    [&](const std::string& name) { return name == "*" || name == r.interface; });
    const Handler* handler = nullptr;
    if (r.buffer == nullptr && r.length > 0) {
        error = EFAULT;
    } else if (!our_interface) {
        error = ENODEV;
    } else if (!known_magic || !name_ok) {
        error = EINVAL;
    } else {
        for (const Handler& h : kHandlers) {
            if (h.target == target && h.number == r.number &&
                (!named || call.name == std::string_view(h.name))) {
                handler = &h;
            }
        }
        if (handler == nullptr || (handler->form == Form::extended && config_.legacy_only)) {
            error = EOPNOTSUPP;  // unknown command or iovar
            handler = nullptr;
        } else if (handler->set != r.set) {
            error = EINVAL;
            handler = nullptr;
        }
    }
    if (handler != nullptr) {
        call.injected = injected_failure(r, named ? handler->name : nullptr);
        error = (this->*handler->run)(call);
        if (call.injected != 0) {
            error = call.injected;
        }
    }
    line += call.args + (error == 0 ? " -> ok" : " -> errno=" + std::to_string(error));
    log_command(line);
    write_state_file(state_text_locked());
    return error;
}

int Device::injected_failure(const Request& r, const char* name) {
    const std::string number_key =
        (r.magic == kFirmwareMagic ? "fw." : "drv.") + std::to_string(r.number);
    int error = 0;
    for (FailRule& rule : failures_) {
        const bool matches =
            rule.key == number_key || (name != nullptr && *name != '\0' && rule.key == name);
        if (matches) {
            ++rule.seen;
            if (error == 0 && (rule.nth == 0 || rule.nth == rule.seen)) {
                error = rule.error;
            }
        }
    }
    return error;
}

int Device::version_text(Call& call, const std::string& text) {
    if (call.injected != 0) {
        return call.injected;
    }
    const std::size_t n = std::min<std::size_t>(text.size(), call.length() - 1);
    std::copy_n(text.begin(), n, call.buffer());
    call.buffer()[n] = 0;
    return 0;
}

int Device::fw_version(Call& call) {
    return version_text(call, config_.fw_version);
}
int Device::drv_version(Call& call) {
    return version_text(call, config_.drv_version);
}

int Device::csi_version(Call& call) {
    return call.injected != 0 ? call.injected : call.answer({config_.csi_version});
}

int Device::ecsi_cap(Call& call) {
    if (call.injected != 0) {
        return call.injected;
    }
    return call.answer({1, 3, config_.bandwidth, 0, config_.max_peer});
}

int Device::csi_cap(Call& call) {
    return call.injected != 0 ? call.injected : call.answer({1, 0, config_.max_peer});
}

// A measurement list: the real count, then as many entries of entry_size
// bytes, filled by fill_entry, as the caller's capacity and buffer hold.
template <typename FillEntry>
int Device::answer_list(Call& call, std::size_t entry_size, FillEntry fill_entry) {
    if (call.payload_length < 4) {
        return EINVAL;
    }
    const uint32_t capacity = get32(call.payload);
    call.arg(format("capacity=%u", capacity));
    if (call.injected != 0) {
        return call.injected;
    }
    const std::size_t fit = (call.length() - 4) / entry_size;
    const std::size_t n = std::min({std::size_t{capacity}, measurements_.size(), fit});
    std::vector<uint8_t> out(4 + entry_size * n, 0);
    put32(out.data(), static_cast<uint32_t>(measurements_.size()));
    for (std::size_t i = 0; i < n; ++i) {
        fill_entry(measurements_[i], out.data() + 4 + entry_size * i);
    }
    return call.answer(out);
}

int Device::ecsi_list(Call& call) {
    return answer_list(call, 28, [](const Measurement& m, uint8_t* e) {
        std::copy(m.address.begin(), m.address.end(), e);
        e[6] = m.trigger_mode;
        e[7] = m.method;
        for (std::size_t w = 0; w < 4; ++w) {
            put16(e + 8 + 2 * w, m.mask[w]);
        }
        put32(e + 16, m.period_ms);
        put32(e + 20, m.dwell_ms);
        put16(e + 24, static_cast<uint16_t>(m.channels.size()));
    });
}

int Device::csi_list(Call& call) {
    return answer_list(call, 20, [](const Measurement& m, uint8_t* e) {
        std::copy(m.address.begin(), m.address.end(), e);
        put32(e + 12, m.period_ms);
        put32(e + 16, m.method);
    });
}

int Device::add_measurement(Measurement m) {
    if (!radio_up_) {
        return ENETDOWN;
    }
    m.next_due = Clock::now() + std::chrono::milliseconds(emission_period(m, config_));
    for (Measurement& existing : measurements_) {
        if (existing.address == m.address) {
            existing = std::move(m);
            return 0;
        }
    }
    if (measurements_.size() >= config_.max_peer) {
        return ENOSPC;
    }
    measurements_.push_back(std::move(m));
    return 0;
}

int Device::ecsi_add(Call& call) {
    const uint8_t* p = call.payload;
    if (call.payload_length < 26 || call.payload_length < 26u + 2u * get16(p + 24)) {
        call.arg(format("payload=%u", call.payload_length));
        return EINVAL;
    }
    Measurement m;
    m.address = mac_at(p);
    m.trigger_mode = p[6];
    m.method = p[7];
    for (std::size_t w = 0; w < 4; ++w) {
        m.mask[w] = get16(p + 8 + 2 * w);
    }
    m.period_ms = get32(p + 16);
    m.dwell_ms = get32(p + 20);
    std::string channels;
    for (uint16_t i = 0, n = get16(p + 24); i < n; ++i) {
        m.channels.push_back(get16(p + 26 + 2 * i));
        channels += format(i == 0 ? "0x%04x" : ",0x%04x", m.channels.back());
    }
    call.arg(format_mac(m.address));
    call.arg(format("mode=0x%02x method=%u mask=0x%04x,0x%04x,0x%04x,0x%04x period=%u dwell=%u",
                    m.trigger_mode, m.method, m.mask[0], m.mask[1], m.mask[2], m.mask[3],
                    m.period_ms, m.dwell_ms));
    call.arg("channels=" + (channels.empty() ? std::string("-") : channels));
    const bool active = (m.trigger_mode & 0x0F) != 0;
    if (m.trigger_mode == 0 || (active && m.period_ms < 2) || m.dwell_ms < 40) {
        return EINVAL;
    }
    if (call.injected != 0) {
        return call.injected;
    }
    return add_measurement(std::move(m));
}

int Device::csi_add(Call& call) {
    const uint8_t* p = call.payload;
    if (call.payload_length < 24) {
        call.arg(format("payload=%u", call.payload_length));
        return EINVAL;
    }
    Measurement m;
    m.address = mac_at(p);
    m.period_ms = get32(p + 12);
    const uint32_t method = get32(p + 16);
    const uint32_t duration = get32(p + 20);
    call.arg(format_mac(m.address));
    call.arg(format("period=%u method=%u duration=%u", m.period_ms, method, duration));
    const bool triggered = call.name == "csi_trig";
    if (get16(p + 6) != 0 || get32(p + 8) != 4 || triggered != (m.period_ms == 0) ||
        (!triggered && m.period_ms < 2)) {
        return EINVAL;
    }
    if (call.injected != 0) {
        return call.injected;
    }
    m.trigger_mode = triggered ? 0x20 : 0x02;
    m.method = static_cast<uint8_t>(method);
    if (duration != 0) {
        m.expires = Clock::now() + std::chrono::milliseconds(duration);
    }
    return add_measurement(std::move(m));
}

int Device::csi_del(Call& call) {
    if (call.payload_length < 6) {
        call.arg(format("payload=%u", call.payload_length));
        return EINVAL;
    }
    const Mac address = mac_at(call.payload);
    call.arg(format_mac(address));
    if (call.injected != 0) {
        return call.injected;
    }
    std::erase_if(measurements_, [&](const Measurement& m) { return m.address == address; });
    return 0;
}

int Device::csi_config(Call& call) {
    const uint8_t* p = call.payload;
    if (call.payload_length < 16) {
        call.arg(format("payload=%u", call.payload_length));
        return EINVAL;
    }
    Delivery d;
    const uint32_t mode = get32(p);
    std::memcpy(&d.port, p + 6, sizeof d.port);  // host byte order
    std::memcpy(&d.ipv4, p + 8, sizeof d.ipv4);  // network byte order
    call.arg(
        format("mode=%u version=%u port=%u ip=%s", mode, p[5], d.port, ipv4_text(d.ipv4).c_str()));
    if (mode > 2 || p[4] != 1 || p[5] != 2 || (mode == 2 && d.port == 0)) {
        return EINVAL;
    }
    if (call.injected != 0) {
        return call.injected;
    }
    d.mode = static_cast<DataMode>(mode);
    delivery_ = d;
    return 0;
}

int Device::assoc_list(Call& call) {
    if (call.length() < 4) {
        return EINVAL;
    }
    const uint32_t capacity = get32(call.buffer());
    call.arg(format("capacity=%u", capacity));
    if (call.injected != 0) {
        return call.injected;
    }
    const std::size_t fit = (call.length() - 4) / 6;
    const std::size_t n = std::min({std::size_t{capacity}, config_.stations.size(), fit});
    std::vector<uint8_t> out(4 + 6 * n);
    put32(out.data(), static_cast<uint32_t>(config_.stations.size()));
    for (std::size_t i = 0; i < n; ++i) {
        std::copy(config_.stations[i].begin(), config_.stations[i].end(), out.data() + 4 + 6 * i);
    }
    return call.answer(out);
}

int Device::get_power_save(Call& call) {
    if (call.injected != 0) {
        return call.injected;
    }
    std::vector<uint8_t> out(4);
    put32(out.data(), static_cast<uint32_t>(power_save_));
    return call.answer(out);
}

int Device::set_power_save(Call& call) {
    if (call.payload_length < 4) {
        return EINVAL;
    }
    const auto value = static_cast<int32_t>(get32(call.payload));
    call.arg(format("value=%d", value));
    if (call.injected != 0) {
        return call.injected;
    }
    power_save_ = value;
    return 0;
}

int Device::get_radio(Call& call) {
    if (call.payload_length < 4) {
        return EINVAL;
    }
    if (call.injected != 0) {
        return call.injected;
    }
    std::vector<uint8_t> out(4);
    put32(out.data(), radio_up_ ? 1 : 0);
    return call.answer(out);
}

int Device::set_radio(Call& call) {
    if (call.payload_length < 4) {
        return EINVAL;
    }
    const auto value = static_cast<int32_t>(get32(call.payload));
    call.arg(format("value=%d", value));
    if (call.injected != 0) {
        return call.injected;
    }
    if (value == 0) {
        radio_up_ = false;
    } else if (config_.radio == RadioBehaviour::normal) {
        radio_up_ = true;
    } else if (config_.radio == RadioBehaviour::refuse) {
        return config_.radio_refuse_error;
    }
    return 0;
}

Batch Device::collect_due(Clock::time_point now, Clock::time_point& next) {
    std::lock_guard guard(lock_);
    Batch batch;
    batch.delivery = delivery_;
    next = now + std::chrono::seconds(1);
    std::erase_if(measurements_,
                  [&](const Measurement& m) { return m.expires && *m.expires <= now; });
    const bool delivering = delivery_.mode != DataMode::off && radio_up_;
    for (Measurement& m : measurements_) {
        const auto period = std::chrono::milliseconds(emission_period(m, config_));
        if (m.next_due <= now) {
            const bool allowed = config_.max_records == 0 || next_id_ <= config_.max_records;
            if (delivering && allowed) {
                SynthStation station;
                station.peer = m.address;
                station.bss = config_.bss;
                // Format 0 is format 1 as older firmware labels it.
                station.format_type = config_.format == 0 ? 1 : config_.format;
                station.n_sts = config_.n_sts;
                station.n_rx = config_.n_rx;
                station.n_sc = config_.n_sc;
                station.trigger_mode = m.trigger_mode;
                station.frame_control = frame_control_for(m.mask);
                station.seed = 1u + m.address[5] + 7u * m.address[4];
                const auto tsf =
                    std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch());
                Emission e;
                e.global_id = next_id_++;
                append_record(e.bytes, station, e.global_id, static_cast<uint64_t>(tsf.count()));
                e.bytes[5] = config_.format;
                if (power_save_ != 0) {
                    put16(e.bytes.data() + 24, kErrorPowerSaving);
                }
                batch.records.push_back(std::move(e));
            }
            // A late wake-up does not make up for the missed slots.
            m.next_due = m.next_due + period > now ? m.next_due + period : now + period;
        }
        next = std::min(next, m.next_due);
    }
    return batch;
}

std::string Device::state_text() {
    std::lock_guard guard(lock_);
    return used_ ? state_text_locked() : std::string();
}

std::string Device::state_text_locked() const {
    std::string text = format("power_save %d\nradio_up %d\ndata_mode %u", power_save_,
                              radio_up_ ? 1 : 0, static_cast<unsigned>(delivery_.mode));
    if (delivery_.mode == DataMode::udp) {
        text += format(" %s:%u", ipv4_text(delivery_.ipv4).c_str(), delivery_.port);
    }
    text += "\n";
    for (const Measurement& m : measurements_) {
        text += format("measuring %s mode=0x%02x method=%u period=%u\n",
                       format_mac(m.address).c_str(), m.trigger_mode, m.method, m.period_ms);
    }
    return text;
}

}  // namespace wifi_sim
