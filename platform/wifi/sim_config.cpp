/*
 * Builds the Config from named text settings. parse_config starts from the defaults, walks the
 * kSettings table in order and hands each value it finds to that row's apply function, which
 * writes straight into the Config. The apply functions share small parsers for lists, numbers,
 * errno names and MAC addresses. A false result leads to a message on stderr and the walk goes on,
 * so one bad variable does not stop the others. config() does this once over the process
 * environment and keeps the result.
 */
#include "sim_config.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace wifi_sim {
namespace {

// Empty pieces are dropped: "a,,b," gives a and b, and an empty text gives no parts. The views
// point into the caller's text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (!text.empty()) {
        const std::size_t at = text.find(separator);
        const std::string_view part = text.substr(0, at);
        if (!part.empty()) {
            parts.push_back(part);
        }
        if (at == std::string_view::npos) {
            break;
        }
        text.remove_prefix(at + 1);
    }
    return parts;
}

// Base 0 lets strtoul take decimal, 0x hex and leading-zero octal, so "010" is 8. The bound `high`
// is inclusive.
std::optional<unsigned long> parse_number(std::string_view text, unsigned long high) {
    if (text.empty() || text.size() > 20) {
        return std::nullopt;
    }
    // strtoul needs a terminating NUL, which a string_view does not promise.
    const std::string copy(text);
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(copy.c_str(), &end, 0);
    // Overflow shows only in errno, hence the reset before the call. strtoul would accept a
    // leading minus and wrap the value, so the sign is refused here, and *end catches trailing
    // text such as "12ab".
    if (errno != 0 || *end != '\0' || copy[0] == '-' || value > high) {
        return std::nullopt;
    }
    return value;
}

struct ErrnoName {
    std::string_view name;
    int value;
};
constexpr ErrnoName kErrnoNames[] = {
    {"EPERM", EPERM},           {"ENOENT", ENOENT},     {"EIO", EIO},
    {"E2BIG", E2BIG},           {"ENOMEM", ENOMEM},     {"EFAULT", EFAULT},
    {"EBUSY", EBUSY},           {"ENODEV", ENODEV},     {"EINVAL", EINVAL},
    {"ENOSPC", ENOSPC},         {"ERANGE", ERANGE},     {"ETIMEDOUT", ETIMEDOUT},
    {"EOPNOTSUPP", EOPNOTSUPP}, {"ENETDOWN", ENETDOWN}, {"EAGAIN", EAGAIN},
};

// Names are tried first, then a number from 1 to 4095, so "EINVAL" and "22" both work on Linux.
// Zero is refused because it would mean no error.
std::optional<int> parse_errno(std::string_view text) {
    for (const ErrnoName& e : kErrnoNames) {
        if (e.name == text) {
            return e.value;
        }
    }
    if (auto n = parse_number(text, 4095); n && *n > 0) {
        return static_cast<int>(*n);
    }
    return std::nullopt;
}

void complain(const char* name, const char* value) {
    std::fprintf(stderr, "wifi-sim: ignoring %s='%s'\n", name, value);
}

// "fw.262:2:EBUSY" becomes key fw.262, nth 2 and error EBUSY; fields left out keep the FailRule
// defaults. As split drops empty fields, an errno for all calls needs the star, as in
// "fw.262:*:EBUSY".
std::optional<FailRule> parse_rule(std::string_view text) {
    const std::vector<std::string_view> fields = split(text, ':');
    if (fields.empty() || fields.size() > 3) {
        return std::nullopt;
    }
    FailRule rule;
    rule.key = std::string(fields[0]);
    if (fields.size() > 1 && fields[1] != "*") {
        const auto nth = parse_number(fields[1], 1u << 30);
        // An explicit 0 is refused because nth 0 already stands for every matching call.
        if (!nth || *nth == 0) {
            return std::nullopt;
        }
        rule.nth = static_cast<uint32_t>(*nth);
    }
    if (fields.size() > 2) {
        const auto error = parse_errno(fields[2]);
        if (!error) {
            return std::nullopt;
        }
        rule.error = *error;
    }
    return rule;
}

// Reads items such as "drop:10,dup:3"; a kind named twice keeps the later number. Earlier items
// are already stored when a later one fails, so callers should pass a scratch object.
bool parse_faults(std::string_view text, RecordFaults& faults) {
    for (std::string_view item : split(text, ',')) {
        const std::size_t colon = item.find(':');
        if (colon == std::string_view::npos) {
            return false;
        }
        const auto every = parse_number(item.substr(colon + 1), 1u << 30);
        if (!every) {
            return false;
        }
        const std::string_view kind = item.substr(0, colon);
        const auto n = static_cast<uint32_t>(*every);
        if (kind == "drop") {
            faults.drop = n;
        } else if (kind == "dup") {
            faults.duplicate = n;
        } else if (kind == "corrupt") {
            faults.corrupt = n;
        } else if (kind == "garbage") {
            faults.garbage = n;
        } else {
            return false;
        }
    }
    return true;
}

// Splitting at 'x' means "2x2x64" gives n_sts 2, n_rx 2 and n_sc 64, and also that the numbers
// themselves cannot be written in 0x form.
bool parse_shape(std::string_view text, Config& c) {
    const std::vector<std::string_view> parts = split(text, 'x');
    if (parts.size() != 3) {
        return false;
    }
    const auto sts = parse_number(parts[0], 8), rx = parse_number(parts[1], 8),
               sc = parse_number(parts[2], 4096);
    // At four bytes per element, 2x2x64 comes to 1024 bytes and passes, while 8x8x256 comes to
    // 65536 and is refused.
    if (!sts || !rx || !sc || *sts == 0 || *rx == 0 || *sc == 0 || 4 * *sts * *rx * *sc > 65532) {
        return false;
    }
    c.n_sts = static_cast<uint8_t>(*sts);
    c.n_rx = static_cast<uint8_t>(*rx);
    c.n_sc = static_cast<uint16_t>(*sc);
    return true;
}

// One setting per variable: reads the value into the configuration, or says
// it is malformed (the default then stays).
using Apply = bool (*)(std::string_view value, Config& c);

// Low and High are both inclusive. High must fit the field's type, because the value is narrowed
// by a cast after the check.
template <auto Field, unsigned long Low, unsigned long High>
bool number_into(std::string_view text, Config& c) {
    const auto n = parse_number(text, High);
    if (!n || *n < Low) {
        return false;
    }
    // c.*Field is an lvalue, so decltype yields a reference type, which has to be stripped before
    // it can name the cast's target.
    c.*Field = static_cast<std::remove_reference_t<decltype(c.*Field)>>(*n);
    return true;
}

// Accepts any text, so a variable that is set but empty clears the default.
template <auto Field>
bool text_into(std::string_view text, Config& c) {
    c.*Field = std::string(text);
    return true;
}

// Replaces the default list instead of extending it; an empty value leaves no interface names.
bool interfaces_into(std::string_view text, Config& c) {
    c.interfaces.clear();
    for (std::string_view name : split(text, ',')) {
        c.interfaces.emplace_back(name);
    }
    return true;
}

// The well-formed addresses are kept even when others are not.
bool stations_into(std::string_view text, Config& c) {
    // One bad item turns this false but the loop runs on, so parse_config reports the variable
    // while the good addresses stay.
    bool all = true;
    for (std::string_view item : split(text, ',')) {
        if (auto mac = parse_mac(item)) {
            c.stations.push_back(*mac);
        } else {
            all = false;
        }
    }
    return all;
}

// Just the exact text "1" switches this on; "true" or "yes" count as off and are not reported.
bool legacy_into(std::string_view text, Config& c) {
    c.legacy_only = text == "1";
    return true;
}

// radio_up is the starting state and radio the reaction to a later attempt to raise it, so plain
// "down" leaves the reaction normal. "down-refuse:EBUSY" starts down and refuses with EBUSY.
bool radio_into(std::string_view text, Config& c) {
    const std::vector<std::string_view> fields = split(text, ':');
    const std::string_view kind = fields.empty() ? std::string_view{} : fields[0];
    // Holds 5 for "down-refuse" without an errno. A second field that does not parse empties it,
    // and that branch is then not taken.
    std::optional<int> error = 5;
    if (fields.size() == 2) {
        error = parse_errno(fields[1]);
    }
    if (kind == "up" && fields.size() == 1) {
        c.radio_up = true;
    } else if (kind == "down" && fields.size() == 1) {
        c.radio_up = false;
    } else if (kind == "down-ignore" && fields.size() == 1) {
        c.radio_up = false;
        c.radio = RadioBehaviour::ignore;
    } else if (kind == "down-refuse" && fields.size() <= 2 && error) {
        c.radio_up = false;
        c.radio = RadioBehaviour::refuse;
        c.radio_refuse_error = *error;
    } else {
        return false;
    }
    return true;
}

// Uses strtol instead of parse_number because this setting may be negative. Where long has 64 bits
// the range check also covers overflow, since strtol then returns LONG_MIN or LONG_MAX.
bool power_save_into(std::string_view text, Config& c) {
    const std::string copy(text);
    char* end = nullptr;
    const long value = std::strtol(copy.c_str(), &end, 0);
    if (copy.empty() || *end != '\0' || value < INT32_MIN || value > INT32_MAX) {
        return false;
    }
    c.power_save = static_cast<int32_t>(value);
    return true;
}

// The well-formed rules are kept even when others are not.
bool failures_into(std::string_view text, Config& c) {
    bool all = true;
    for (std::string_view item : split(text, ',')) {
        if (auto rule = parse_rule(item)) {
            c.failures.push_back(*rule);
        } else {
            all = false;
        }
    }
    return all;
}

bool record_faults_into(std::string_view text, Config& c) {
    // A scratch object keeps the setting all or nothing: "drop:5,bad" leaves c.faults untouched.
    RecordFaults faults;
    if (!parse_faults(text, faults)) {
        return false;
    }
    c.faults = faults;
    return true;
}

bool bss_into(std::string_view text, Config& c) {
    const auto mac = parse_mac(text);
    if (mac) {
        c.bss = *mac;
    }
    return mac.has_value();
}

// Drops the candidates that parse_config put in beforehand. With an empty value no path is
// simulated, and sysfs::classify reports the well-known ones as missing.
bool sysfs_paths_into(std::string_view text, Config& c) {
    c.sysfs_paths.clear();
    for (std::string_view path : split(text, ',')) {
        c.sysfs_paths.emplace_back(path);
    }
    return true;
}

// A plain function pointer is enough, because fields and bounds are fixed as template arguments in
// the table below.
struct Setting {
    const char* name;
    Apply apply;
};

// Every variable, in the README's order.
constexpr Setting kSettings[] = {
    {"WIFI_SIM_IFNAMES", interfaces_into},
    {"WIFI_SIM_STATIONS", stations_into},
    {"WIFI_SIM_LEGACY", legacy_into},
    {"WIFI_SIM_RADIO", radio_into},
    {"WIFI_SIM_PM", power_save_into},
    {"WIFI_SIM_BW", number_into<&Config::bandwidth, 0, 0xFF>},
    {"WIFI_SIM_MAX_PEER", number_into<&Config::max_peer, 0, 0xFF>},
    {"WIFI_SIM_CSI_VERSION", number_into<&Config::csi_version, 0, 0xFF>},
    {"WIFI_SIM_FW_VERSION", text_into<&Config::fw_version>},
    {"WIFI_SIM_DRV_VERSION", text_into<&Config::drv_version>},
    {"WIFI_SIM_FAIL", failures_into},
    {"WIFI_SIM_RECORD_FAULTS", record_faults_into},
    {"WIFI_SIM_FORMAT", number_into<&Config::format, 0, 5>},
    {"WIFI_SIM_SHAPE", parse_shape},
    {"WIFI_SIM_MAX_RECORDS", number_into<&Config::max_records, 0, UINT32_MAX>},
    {"WIFI_SIM_PASSIVE_PERIOD", number_into<&Config::passive_period_ms, 10, 3600000>},
    {"WIFI_SIM_BSS", bss_into},
    {"WIFI_SIM_SYSFS", sysfs_paths_into},
    {"WIFI_SIM_SYSFS_BACKLOG", number_into<&Config::sysfs_backlog, 0, (64ul << 20)>},
    {"WIFI_SIM_SYSFS_FEED", text_into<&Config::sysfs_feed>},
    {"WIFI_SIM_LOG", text_into<&Config::log_path>},
    {"WIFI_SIM_SENT", text_into<&Config::sent_path>},
    {"WIFI_SIM_STATE", text_into<&Config::state_path>},
};

}  // namespace

// Wants six groups of two hex digits, such as "02:00:00:00:00:01". The total of 17 is 12 digits
// plus 5 colons; checking it catches extra colons, which split would swallow.
std::optional<Mac> parse_mac(std::string_view text) {
    const std::vector<std::string_view> parts = split(text, ':');
    if (parts.size() != 6 || text.size() != 17) {
        return std::nullopt;
    }
    Mac mac{};
    for (std::size_t i = 0; i < 6; ++i) {
        // The prefix forces hex: under base 0 a bare "10" would be ten and "08" a broken octal
        // number.
        const auto byte = parse_number("0x" + std::string(parts[i]), 0xFF);
        if (!byte || parts[i].size() != 2) {
            return std::nullopt;
        }
        mac[i] = static_cast<uint8_t>(*byte);
    }
    return mac;
}

std::string format_mac(const Mac& mac) {
    // 17 characters and the terminating NUL.
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return text;
}

// A null from lookup means the variable is unset and keeps the default. The sysfs candidates go in
// before the table runs so that WIFI_SIM_SYSFS can replace them.
Config parse_config(const char* (*lookup)(const char*)) {
    Config c;
    for (std::string_view path : kSysfsCandidates) {
        c.sysfs_paths.emplace_back(path);
    }
    for (const Setting& setting : kSettings) {
        const char* value = lookup(setting.name);
        if (value != nullptr && !setting.apply(value, c)) {
            complain(setting.name, value);
        }
    }
    return c;
}

// The first call parses, under the language's thread-safe initialisation of local statics;
// environment changes after that have no effect. The object is never deleted, so the reference
// stays valid even while the process exits.
const Config& config() {
    static const Config* const instance =
        new Config(parse_config([](const char* name) -> const char* { return std::getenv(name); }));
    return *instance;
}

}  // namespace wifi_sim
