/*
 * Plays a Wi-Fi driver: it answers control commands from memory and produces synthetic CSI
 * records. execute() handles one request at a time under the lock: route() splits off the name and
 * picks a row of the handler table, run() calls that handler or injects a failure, and the command
 * and the resulting state are then written out for the test. Handlers that set something change
 * state_, and collect_due() works from the same state to decide which measurements are due and how
 * their records are delivered. Limits, fixed answers and failure rules come from the
 * configuration.
 */
#include "device.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

#include "command_log.h"
#include "csi_synth.h"

namespace wifi_sim {
namespace {

enum class Target { firmware, driver };
enum class Form { any, extended, legacy };

// A floor on emission alone: a period of 2 ms is accepted and listed back as 2, but records come
// every 10 ms.
constexpr uint32_t kMinPeriodMs = 10;
constexpr uint16_t kErrorPowerSaving = 36;

// Put together from single bytes, low byte first, so the pointer needs no alignment.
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

// The layouts the commands carry, each spelled once. The extended start
// block and the extended list entry share their first 26 bytes; the legacy
// list entry is the first 20 bytes of the legacy start block.
struct __attribute__((packed)) ExtendedBlock {
    uint8_t address[6];
    uint8_t trigger_mode;
    uint8_t method;
    uint16_t mask[4];
    uint32_t period;
    uint32_t dwell;
    uint16_t channel_count;  // chanspecs follow in a start block
};
// The blocks are copied byte for byte from and to the command buffer, so a field that moved would
// change what callers see. These checks turn that into a build error.
static_assert(offsetof(ExtendedBlock, trigger_mode) == 6);
static_assert(offsetof(ExtendedBlock, method) == 7);
static_assert(offsetof(ExtendedBlock, mask) == 8);
static_assert(offsetof(ExtendedBlock, period) == 16);
static_assert(offsetof(ExtendedBlock, dwell) == 20);
static_assert(offsetof(ExtendedBlock, channel_count) == 24);
static_assert(sizeof(ExtendedBlock) == 26);
constexpr std::size_t kExtendedEntrySize = 28;  // two zero bytes behind the block

struct __attribute__((packed)) LegacyBlock {
    uint8_t address[6];
    uint16_t zero;
    uint32_t four;
    uint32_t period;
    uint32_t method;
    uint32_t duration;  // start block only
};
static_assert(offsetof(LegacyBlock, zero) == 6);
static_assert(offsetof(LegacyBlock, four) == 8);
static_assert(offsetof(LegacyBlock, period) == 12);
static_assert(offsetof(LegacyBlock, method) == 16);
static_assert(offsetof(LegacyBlock, duration) == 20);
static_assert(sizeof(LegacyBlock) == 24);
// The list entry ends where duration begins.
constexpr std::size_t kLegacyEntrySize = offsetof(LegacyBlock, duration);  // 20

struct __attribute__((packed)) DataModeBlock {
    uint32_t mode;
    uint8_t one;
    uint8_t header_version;
    uint16_t port;  // host byte order
    uint32_t ipv4;  // network byte order
    uint32_t zero;
};
static_assert(offsetof(DataModeBlock, one) == 4);
static_assert(offsetof(DataModeBlock, header_version) == 5);
static_assert(offsetof(DataModeBlock, port) == 6);
static_assert(offsetof(DataModeBlock, ipv4) == 8);
static_assert(sizeof(DataModeBlock) == 16);

template <typename Block>
Block read_block(const uint8_t* p) {
    // Copied rather than cast, because the payload follows a name of any length: behind "ecsi_add"
    // and its zero it starts at offset 9. The caller must have checked that sizeof(Block) bytes
    // are there.
    Block block;
    std::memcpy(&block, p, sizeof block);
    return block;
}

Mac mac_at(const uint8_t* p) {
    Mac mac{};
    std::copy_n(p, 6, mac.begin());
    return mac;
}

std::string ipv4_text(uint32_t network_order) {
    // The question mark stays if the conversion fails.
    char text[INET_ADDRSTRLEN] = "?";
    ::inet_ntop(AF_INET, &network_order, text, sizeof text);
    return text;
}

__attribute__((format(printf, 1, 2))) std::string format(const char* pattern, ...) {
    // Longer results are cut to 199 characters, so text that can grow, such as a channel list, is
    // put together from several calls.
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
    // The lowest type wins, then the lowest subtype. Bit 8 in mask[2] gives 2 << 2 | 8 << 4, which
    // is 0x88.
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
    // A period of 0 gives no interval of its own, so the configured passive one is used, without
    // the floor.
    return m.period_ms == 0 ? config.passive_period_ms : std::max(m.period_ms, kMinPeriodMs);
}

}  // namespace

// What is known about one command while it passes through route(), describe() and run(). It refers
// to the request and its buffer, so it must not outlive execute().
struct Device::Call {
    explicit Call(const Request& r) : request(r) {}

    const Request& request;
    bool named = false;    // the command carries a name
    bool name_ok = false;  // ... and it was found, or it carries none
    // A view into the command buffer, not a copy: once answer() has written there, it no longer
    // shows the name.
    std::string_view name;
    // Stays null with length 0 when a name was expected but has no end.
    uint8_t* payload = nullptr;
    uint32_t payload_length = 0;
    std::string args;
    // Set by run() before the handler starts, since answer() looks at it.
    int injected = 0;  // the errno a failure rule gives this call, or 0

    uint8_t* buffer() const { return request.buffer; }
    uint32_t length() const { return request.length; }
    void arg(const std::string& text) { args += " " + text; }
    // Writes a get result at the start of the command buffer; a call that is
    // to fail writes nothing.
    int answer(const std::vector<uint8_t>& bytes) const {
        // An answer is refused whole when it does not fit; handlers that may cut theirs do so
        // beforehand.
        if (bytes.size() > length()) {
            return EINVAL;
        }
        if (injected == 0) {
            std::copy(bytes.begin(), bytes.end(), buffer());
        }
        return 0;
    }
};

// One row of the command table: a command is found by target, number and, where it has one, name;
// the direction is checked afterwards.
struct Device::Handler {
    Target target;
    bool set;
    uint32_t number;
    const char* name;  // null: the buffer is the payload alone
    Form form;
    int (Device::*run)(Call&);
};

// Rows with the same target and number must all have a name or all have none, because route()
// compares names as soon as one such row has one. An empty name is still a name: the buffer then
// starts with a lone zero byte. Two rows may share a handler, as "csi" and "csi_trig" do.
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

// The rules are copied because each one counts its matches as commands come in.
Device::Device(const Config& config) : config_(config), failures_(config.failures) {
    state_.power_save = config.power_save;
    state_.radio_up = config.radio_up;
}

Device& Device::instance() {
    // Created on first use and not destroyed, so it can still be used while the process shuts
    // down.
    static Device* const device = new Device(config());
    return *device;
}

int Device::execute(const Request& r) {
    // Held until both files are written, so the log lists commands in the order in which they
    // changed the state.
    std::lock_guard guard(lock_);
    // Set even for a command that is refused; state_text() returns nothing before this.
    used_ = true;
    Call call{r};
    const Handler* handler = nullptr;
    int error = route(call, handler);
    // Described first: the name lies in the buffer that an answer overwrites.
    const std::string line = describe(call);
    // The handler stays null whenever route() refuses, and its errno is then the result.
    if (handler != nullptr) {
        error = run(*handler, call);
    }
    // Written after the run because the handler fills in the arguments while it decodes them.
    // Refused commands are logged too.
    log_command(line + call.args + (error == 0 ? " -> ok" : " -> errno=" + std::to_string(error)));
    write_state_file(state_text_locked());
    return error;
}

// The commands that carry a name take it from the front of the buffer: the
// name up to its zero, then the payload. The others are the payload alone.
void Device::split_name(Call& call) {
    const Request& r = call.request;
    const bool known_magic = r.magic == kFirmwareMagic || r.magic == kDriverMagic;
    const Target target = r.magic == kFirmwareMagic ? Target::firmware : Target::driver;
    // The table decides whether a name is expected, not the content of the buffer.
    call.named = known_magic &&
                 std::any_of(std::begin(kHandlers), std::end(kHandlers), [&](const Handler& h) {
                     return h.target == target && h.number == r.number && h.name != nullptr;
                 });
    if (!call.named) {
        call.payload = r.buffer;
        call.payload_length = r.length;
        // Having no name counts as fine here, or route() would refuse the command.
        call.name_ok = true;
        return;
    }
    // The search stops at the buffer's length. Without a zero in it, name_ok stays false and
    // route() answers EINVAL.
    const auto* end = r.buffer != nullptr
                          ? static_cast<const uint8_t*>(std::memchr(r.buffer, 0, r.length))
                          : nullptr;
    if (end != nullptr) {
        call.name = std::string_view(reinterpret_cast<const char*>(r.buffer),
                                     static_cast<std::size_t>(end - r.buffer));
        // "csi_del" and its zero take 8 bytes, so a 14-byte buffer leaves a payload of 6, just
        // enough for an address.
        call.payload = r.buffer + call.name.size() + 1;
        call.payload_length = r.length - static_cast<uint32_t>(call.name.size() + 1);
        call.name_ok = true;
    }
}

// Finds the handler of the request, or the errno the request is refused with.
int Device::route(Call& call, const Handler*& handler) {
    const Request& r = call.request;
    // Done before the checks so that describe() has the name of a refused command as well.
    split_name(call);
    const bool our_interface =
        std::any_of(config_.interfaces.begin(), config_.interfaces.end(),
                    [&](const std::string& name) { return name == "*" || name == r.interface; });
    // A null buffer of length 0 gets past this check.
    if (r.buffer == nullptr && r.length > 0) {
        return EFAULT;
    }
    if (!our_interface) {
        return ENODEV;
    }
    const bool known_magic = r.magic == kFirmwareMagic || r.magic == kDriverMagic;
    if (!known_magic || !call.name_ok) {
        return EINVAL;
    }
    const Target target = r.magic == kFirmwareMagic ? Target::firmware : Target::driver;
    const Handler* found = nullptr;
    for (const Handler& h : kHandlers) {
        // The name is looked at after target and number match, so a null name is not turned into a
        // string view.
        if (h.target == target && h.number == r.number &&
            (!call.named || call.name == std::string_view(h.name))) {
            found = &h;
        }
    }
    // In legacy mode the extended commands get the same answer as unknown ones.
    if (found == nullptr || (found->form == Form::extended && config_.legacy_only)) {
        return EOPNOTSUPP;  // unknown command or iovar
    }
    // Command 263 sent as a get ends here: the row exists, but for the other direction.
    if (found->set != r.set) {
        return EINVAL;
    }
    handler = found;
    return 0;
}

// Runs a handler. An injected failure is decided here for every command: the
// handler still decodes the request (so the log shows its arguments), and
// whatever it changed is put back, so a failed command changes nothing.
int Device::run(const Handler& handler, Call& call) {
    // Commands without a name pass null and can be matched by number alone. Those refused by
    // route() do not get this far and are not counted by the rules.
    call.injected = injected_failure(call.request, call.named ? handler.name : nullptr);
    if (call.injected == 0) {
        return (this->*handler.run)(call);
    }
    // The handler's own result is dropped: the injected errno counts even where the handler would
    // have refused the request. State is restored, but the rules keep their counts.
    const State before = state_;
    (this->*handler.run)(call);
    state_ = before;
    return call.injected;
}

// The command log line up to the arguments: interface, target, direction,
// number and name.
std::string Device::describe(const Call& call) const {
    const Request& r = call.request;
    const bool known_magic = r.magic == kFirmwareMagic || r.magic == kDriverMagic;
    // A full line starts like "eth1 fw set 263 csi". In place of the name, "-" marks a command
    // without one, "?" a name without an end and "" an empty name.
    std::string line =
        r.interface + " " +
        (known_magic ? (r.magic == kFirmwareMagic ? "fw" : "drv") : format("0x%08x", r.magic)) +
        (r.set ? " set " : " get ") + std::to_string(r.number);
    if (!call.named || !call.name_ok) {
        return line + (call.named ? " ?" : " -");
    }
    if (call.name.empty()) {
        return line + " \"\"";
    }
    line += " ";
    // Spaces and control characters become dots, so a strange name cannot break the line into more
    // fields or lines.
    for (const char c : call.name.substr(0, 32)) {
        line += (c > ' ' && c < 0x7F) ? c : '.';
    }
    return line;
}

int Device::injected_failure(const Request& r, const char* name) {
    // A rule names its command either by number, as in "fw.263", or by name, as in "csi_del".
    const std::string number_key =
        (r.magic == kFirmwareMagic ? "fw." : "drv.") + std::to_string(r.number);
    int error = 0;
    for (FailRule& rule : failures_) {
        const bool matches =
            rule.key == number_key || (name != nullptr && *name != '\0' && rule.key == name);
        if (matches) {
            // Each matching rule counts, even after an earlier one has set the error. A rule with
            // nth 2 fails its second match alone; nth 0 fails all of them.
            ++rule.seen;
            if (error == 0 && (rule.nth == 0 || rule.nth == rule.seen)) {
                error = rule.error;
            }
        }
    }
    return error;
}

// Both callers belong to named commands, so the buffer holds at least the zero behind the name and
// length() - 1 cannot wrap. A buffer of 8 bytes takes 7 characters and the zero.
int Device::version_text(Call& call, const std::string& text) {
    // Zero-terminated, cut to the buffer.
    const std::size_t n = std::min<std::size_t>(text.size(), call.length() - 1);
    std::vector<uint8_t> answer(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
    answer.push_back(0);
    return call.answer(answer);
}

int Device::fw_version(Call& call) {
    return version_text(call, config_.fw_version);
}
int Device::drv_version(Call& call) {
    return version_text(call, config_.drv_version);
}

int Device::csi_version(Call& call) {
    return call.answer({config_.csi_version});
}

int Device::ecsi_cap(Call& call) {
    // The five bytes fit in any case, as "ecsi_cap" and its zero already take nine.
    return call.answer({1, 3, config_.bandwidth, 0, config_.max_peer});
}

int Device::csi_cap(Call& call) {
    return call.answer({1, 0, config_.max_peer});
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
    // The answer starts at the front of the buffer, over the name, so the whole length counts and
    // not the payload's. It is at least 4, as the payload is. With 28-byte entries, 100 bytes hold
    // (100 - 4) / 28 = 3.
    const std::size_t fit = (call.length() - 4) / entry_size;
    const std::size_t n = std::min({std::size_t{capacity}, state_.measurements.size(), fit});
    std::vector<uint8_t> out(4 + entry_size * n, 0);
    // The full count, even when fewer entries follow, so the caller can tell that some were left
    // out.
    put32(out.data(), static_cast<uint32_t>(state_.measurements.size()));
    for (std::size_t i = 0; i < n; ++i) {
        fill_entry(state_.measurements[i], out.data() + 4 + entry_size * i);
    }
    return call.answer(out);
}

int Device::ecsi_list(Call& call) {
    return answer_list(call, kExtendedEntrySize, [](const Measurement& m, uint8_t* e) {
        ExtendedBlock block{};
        std::copy(m.address.begin(), m.address.end(), block.address);
        block.trigger_mode = m.trigger_mode;
        block.method = m.method;
        for (std::size_t w = 0; w < m.mask.size(); ++w) {
            block.mask[w] = m.mask[w];
        }
        block.period = m.period_ms;
        block.dwell = m.dwell_ms;
        block.channel_count = static_cast<uint16_t>(m.channels.size());
        // Fills 26 of the 28 bytes; the last two keep the zeros that answer_list() put there.
        std::memcpy(e, &block, sizeof block);
    });
}

int Device::csi_list(Call& call) {
    return answer_list(call, kLegacyEntrySize, [](const Measurement& m, uint8_t* e) {
        LegacyBlock block{};
        std::copy(m.address.begin(), m.address.end(), block.address);
        block.period = m.period_ms;
        block.method = m.method;
        // Stops short of duration; copying the whole block would run 4 bytes into the next entry
        // or past the end.
        std::memcpy(e, &block, kLegacyEntrySize);
    });
}

int Device::add_measurement(Measurement m) {
    if (!state_.radio_up) {
        return ENETDOWN;
    }
    // The first record comes one full period after the start, not at once.
    m.next_due = Clock::now() + std::chrono::milliseconds(emission_period(m, config_));
    // A known address is replaced in place, before the limit is looked at, so a measurement can be
    // changed while the list is full.
    for (Measurement& existing : state_.measurements) {
        if (existing.address == m.address) {
            existing = std::move(m);
            return 0;
        }
    }
    if (state_.measurements.size() >= config_.max_peer) {
        return ENOSPC;
    }
    state_.measurements.push_back(std::move(m));
    return 0;
}

int Device::ecsi_add(Call& call) {
    const uint8_t* p = call.payload;
    // The first test has to come first: it makes sure there is a block from which the second can
    // read the channel count. Two channels need 26 + 4 = 30 bytes.
    if (call.payload_length < sizeof(ExtendedBlock) ||
        call.payload_length <
            sizeof(ExtendedBlock) + 2u * read_block<ExtendedBlock>(p).channel_count) {
        call.arg(format("payload=%u", call.payload_length));
        return EINVAL;
    }
    const auto block = read_block<ExtendedBlock>(p);
    Measurement m;
    m.address = mac_at(block.address);
    m.trigger_mode = block.trigger_mode;
    m.method = block.method;
    for (std::size_t w = 0; w < m.mask.size(); ++w) {
        m.mask[w] = block.mask[w];
    }
    m.period_ms = block.period;
    m.dwell_ms = block.dwell;
    std::string channels;
    for (uint16_t i = 0; i < block.channel_count; ++i) {
        m.channels.push_back(get16(p + sizeof block + 2u * i));
        channels += format(i == 0 ? "0x%04x" : ",0x%04x", m.channels.back());
    }
    // The arguments are logged before they are judged, so a refused command shows the values it
    // was refused for.
    call.arg(format_mac(m.address));
    call.arg(format("mode=0x%02x method=%u mask=0x%04x,0x%04x,0x%04x,0x%04x period=%u dwell=%u",
                    m.trigger_mode, m.method, m.mask[0], m.mask[1], m.mask[2], m.mask[3],
                    m.period_ms, m.dwell_ms));
    call.arg("channels=" + (channels.empty() ? std::string("-") : channels));
    // A mode with a low bit set needs a period of at least 2: mode 0x02 with period 1 is refused,
    // while mode 0x10 may have period 0. The dwell limit applies to both.
    const bool active = (m.trigger_mode & 0x0F) != 0;
    if (m.trigger_mode == 0 || (active && m.period_ms < 2) || m.dwell_ms < 40) {
        return EINVAL;
    }
    return add_measurement(std::move(m));
}

int Device::csi_add(Call& call) {
    if (call.payload_length < sizeof(LegacyBlock)) {
        call.arg(format("payload=%u", call.payload_length));
        return EINVAL;
    }
    const auto block = read_block<LegacyBlock>(call.payload);
    Measurement m;
    m.address = mac_at(block.address);
    m.period_ms = block.period;
    const uint32_t method = block.method;
    const uint32_t duration = block.duration;
    call.arg(format_mac(m.address));
    call.arg(format("period=%u method=%u duration=%u", m.period_ms, method, duration));
    // One handler serves two names that demand opposite periods: "csi_trig" must give 0, "csi" at
    // least 2.
    const bool triggered = call.name == "csi_trig";
    if (block.zero != 0 || block.four != 4 || triggered != (m.period_ms == 0) ||
        (!triggered && m.period_ms < 2)) {
        return EINVAL;
    }
    m.trigger_mode = triggered ? 0x20 : 0x02;
    m.method = static_cast<uint8_t>(method);
    // A duration of 0 sets no end, and the measurement stays until it is deleted or replaced.
    // Otherwise collect_due() removes it, so it can still be listed until that runs.
    if (duration != 0) {
        m.expires = Clock::now() + std::chrono::milliseconds(duration);
    }
    return add_measurement(std::move(m));
}

// Serves the extended and the legacy name alike, since both payloads start with the address and
// nothing behind it is read.
int Device::csi_del(Call& call) {
    if (call.payload_length < 6) {
        call.arg(format("payload=%u", call.payload_length));
        return EINVAL;
    }
    const Mac address = mac_at(call.payload);
    call.arg(format_mac(address));
    // Deleting an address that is not measured succeeds as well.
    std::erase_if(state_.measurements, [&](const Measurement& m) { return m.address == address; });
    return 0;
}

int Device::csi_config(Call& call) {
    if (call.payload_length < sizeof(DataModeBlock)) {
        call.arg(format("payload=%u", call.payload_length));
        return EINVAL;
    }
    const auto block = read_block<DataModeBlock>(call.payload);
    // Filled in on the side and stored at the end, so a refused request leaves the current
    // delivery as it was.
    Delivery d;
    const uint32_t mode = block.mode;
    d.port = block.port;
    d.ipv4 = block.ipv4;
    call.arg(format("mode=%u version=%u port=%u ip=%s", mode, block.header_version, d.port,
                    ipv4_text(d.ipv4).c_str()));
    // The range is checked before the cast to DataMode below. Mode 2 also needs a port.
    if (mode > 2 || block.one != 1 || block.header_version != 2 || (mode == 2 && d.port == 0)) {
        return EINVAL;
    }
    d.mode = static_cast<DataMode>(mode);
    state_.delivery = d;
    return 0;
}

int Device::assoc_list(Call& call) {
    if (call.length() < 4) {
        return EINVAL;
    }
    // This command has no name, so the capacity stands at the very front, where the count is
    // written back.
    const uint32_t capacity = get32(call.buffer());
    call.arg(format("capacity=%u", capacity));
    // A 16-byte buffer has room for (16 - 4) / 6 = 2 addresses.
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
    std::vector<uint8_t> out(4);
    put32(out.data(), static_cast<uint32_t>(state_.power_save));
    return call.answer(out);
}

int Device::set_power_save(Call& call) {
    if (call.payload_length < 4) {
        return EINVAL;
    }
    const auto value = static_cast<int32_t>(get32(call.payload));
    call.arg(format("value=%d", value));
    // Any value is kept and read back as given; collect_due() treats all but 0 as on.
    state_.power_save = value;
    return 0;
}

int Device::get_radio(Call& call) {
    // The payload lies behind the lone zero byte of the empty name, so the whole buffer has to be
    // at least 5 bytes long.
    if (call.payload_length < 4) {
        return EINVAL;
    }
    std::vector<uint8_t> out(4);
    put32(out.data(), state_.radio_up ? 1 : 0);
    return call.answer(out);
}

int Device::set_radio(Call& call) {
    if (call.payload_length < 4) {
        return EINVAL;
    }
    const auto value = static_cast<int32_t>(get32(call.payload));
    call.arg(format("value=%d", value));
    // Switching off works under each configured behaviour, and the measurements stay in the list.
    // Switching on depends on the configuration: besides normal and refuse, a behaviour can report
    // success and leave the radio as it is.
    if (value == 0) {
        state_.radio_up = false;
    } else if (config_.radio == RadioBehaviour::normal) {
        state_.radio_up = true;
    } else if (config_.radio == RadioBehaviour::refuse) {
        return config_.radio_refuse_error;
    }
    return 0;
}

Batch Device::collect_due(Clock::time_point now, Clock::time_point& next) {
    std::lock_guard guard(lock_);
    Batch batch;
    // Copied under the same lock as the records are made, so they go where the state of that
    // moment sends them.
    batch.delivery = state_.delivery;
    // The caller is told to come back after a second at most, even with nothing to measure.
    next = now + std::chrono::seconds(1);
    // Done first, so a measurement that ends exactly now sends no further record.
    std::erase_if(state_.measurements,
                  [&](const Measurement& m) { return m.expires && *m.expires <= now; });
    // While delivery is off or the radio is down, the due times below still move on, so switching
    // on does not release a burst of old records.
    const bool delivering = state_.delivery.mode != DataMode::off && state_.radio_up;
    for (Measurement& m : state_.measurements) {
        const auto period = std::chrono::milliseconds(emission_period(m, config_));
        // With a period of 100 ms, a slot due at 1000 and handled at 1030 is followed by 1100.
        // Handled at 1250, it is followed by 1350, because 1100 has already passed.
        if (m.next_due <= now) {
            // A limit of 0 means none. Once the next id passes the limit, no more records are
            // made.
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
                // Derived from the last two address bytes, so a station keeps its paths from
                // record to record: 0x34 and 0x50 give 1 + 80 + 7 * 52 = 445.
                station.seed = 1u + m.address[5] + 7u * m.address[4];
                station.error = state_.power_save != 0 ? kErrorPowerSaving : 0;
                const auto tsf =
                    std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch());
                Emission e;
                // An id is used up just when a record is made, so skipped slots leave no gap in
                // the numbering.
                e.global_id = next_id_++;
                append_record(e.bytes, station, e.global_id, static_cast<uint64_t>(tsf.count()));
                // Puts the configured label back, which matters for format 0. The checksum covers
                // the bytes from 80 on, so it still holds.
                e.bytes[5] = config_.format;
                batch.records.push_back(std::move(e));
            }
            // A late wake-up does not make up for the missed slots.
            m.next_due = m.next_due + period > now ? m.next_due + period : now + period;
        }
        // Taken after the due time has moved on, so next is the earliest slot still to come.
        next = std::min(next, m.next_due);
    }
    return batch;
}

std::string Device::state_text() {
    std::lock_guard guard(lock_);
    // Takes the lock itself; execute() already holds it and therefore calls the locked variant
    // directly.
    return used_ ? state_text_locked() : std::string();
}

std::string Device::state_text_locked() const {
    std::string text = format("power_save %d\nradio_up %d\ndata_mode %u", state_.power_save,
                              state_.radio_up ? 1 : 0, static_cast<unsigned>(state_.delivery.mode));
    // Address and port are shown for UDP delivery alone; the line is ended afterwards in either
    // case.
    if (state_.delivery.mode == DataMode::udp) {
        text += format(" %s:%u", ipv4_text(state_.delivery.ipv4).c_str(), state_.delivery.port);
    }
    text += "\n";
    for (const Measurement& m : state_.measurements) {
        // One call of format() per measurement, so its length limit applies to a line and not to
        // the whole list.
        text += format("measuring %s mode=0x%02x method=%u period=%u\n",
                       format_mac(m.address).c_str(), m.trigger_mode, m.method, m.period_ms);
    }
    return text;
}

}  // namespace wifi_sim
