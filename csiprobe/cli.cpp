/*
 * Turns argv into a csi_run_config whose defaults stand wherever no acceptable value is given.
 * getopt_long yields one option at a time; numeric ones are looked up in a table that holds their
 * range and destination, and the rest go through a switch. Leftover positional arguments are
 * applied last, so they win over options for the same setting. A bad value does not stop the
 * parse: the earlier value stays, with a warning for some options. Strings are kept as pointers
 * into argv, so argv must outlive the configuration.
 */
#include "cli.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

#include "input.h"
#include "util.h"
#include "vela_version.h"

// Lives outside csi_run_config: -v writes it directly through its table entry. Values below 1 are
// ignored, so -v can raise it from 0 but not set it back.
int32_t g_csi_debug_level = 0;

namespace {

// A printf format with a single %s for the program name; a literal percent sign added to the text
// would have to be doubled.
constexpr const char* kUsage =
    "\n"
    "Usage: %s  -h  \\\n"
    "        -h -l -e -b <binary_data_filename>  -a <XX:XX:XX:XX:XX:XX>  -t <trigger_mode>  -z "
    "<active_method>  \\\n"
    "        -m <packet_type_mask_list>  -d <duration_time>  -f <frequency_trigger>  -o "
    "<trigger_period_interval>  -c <channels_list>  \\\n"
    "        -i <interface_name>  -n <quantity_limitation>  \\\n"
    "        -r <rx_mode>  -s <listen_socket_ip>  -p <listen_socket_port>  -y <sys_file_name>  \\\n"
    "        -w <channel_dwell_time>  \\\n"
    "        -v <debug_mode>  \\\n"
    "        -B <capture_queue_size>  \\\n"
    "        [pItf_name  [pSysfs_name  [pOutput_filename  [interval  [duration  "
    "[trigger_quantity]]]]]]\n"
    "\n"
    "\t-h                             show this help\n"
    "\t-l                             only try to list the associate STA list\n"
    "\t-e                             start daemon mode\n"
    "\t-a <XX:XX:XX:XX:XX:XX>         the STA MAC to do CSI measurement, can specify multiply "
    "times\n"
    "\t-b <binary_data_filename>      the data binary output filename\n"
    "\t-t <trigger_mode>              CSI trigger mode: 0x02 - active(default); 0x20 - passive\n"
    "\t-z <active_method>             active method\n"
    "\t-m <frame_type_mask_list>      frame type matching list, "
    "beacon,action,data,qosdata,qosnull,ack,ba,rts,cts\n"
    "\t-d <duration>                  the total CSI trigger duration, unit is milisecond(ms)\n"
    "\t-f <frequency_trigger>         each STA's CSI trigger frequency, unit is Hz\n"
    "\t-c <channels_list>\t       target channels list\n"
    "\t-i <interface_name>            interface name for sending control commands\n"
    "\t-o <trigger_period_interval>   each STA's CSI trigger interval, unit is milisecond(ms)\n"
    "\t-n <quantity_limitation>       limit trigger STA's quantity when there are many STAs\n"
    "\t-r <rx_mode>                   CSI data receive mode: 1 - sysfs, 2 - udp socket\n"
    "\t-s <listen_ip>                 ip address of listen socket\n"
    "\t-p <listen_port>               port of listen socket\n"
    "\t-y <sys_file_name>             sysfs file name for reading data\n"
    "\t-w <channel_dwell_time>        dwell time of specified channel each round\n"
    "\t-v <debug_mode>                debug mode like show more CSI packet information\n"
    "\t-B <capture_queue_size>        memory for records waiting to be written, in KiB or "
    "with K, M, G (default 64M)\n"
    "\n"
    "    legacy in order parameters:\n"
    "\tpItf_name                    interface name for sending control commands\n"
    "\tpSysfs_name                  sysfs file name for read data\n"
    "\tpOutput_filename             data save output file name\n"
    "\tinterval                     each STA's CSI trigger interval\n"
    "\tduration                     the total CSI trigger duration\n"
    "\ttrigger_quantity             limit trigger STA's quantity when there are many STAs\n"
    "\n";

// A colon marks an option that takes a value. Each letter must also have a table entry or a switch
// case, and its argument kind must agree with the long option that maps to it.
constexpr const char* kShortOptions = "a:b:c:d:ef:hi:lm:n:o:p:r:s:t:v:y:w:z:B:";

// The capture queue's size: a decimal number of KiB, or of the unit its
// suffix names (K, M, G); nothing may follow.
constexpr std::size_t kQueueMin = std::size_t{128} << 10;
// Both bounds are inclusive, and the warning in take_queue_size spells them out as 128K and 1G, so
// a change here has to be made there too.
constexpr std::size_t kQueueMax = std::size_t{1} << 30;

// --version has no short form: every letter of the option string is taken.
constexpr int kVersionOption = 256;
constexpr const char* kVersionLine = "csiprobe %s\n";

// Numbers as strtol reads them in base 0: decimal, 0x-hex, 0-octal; trailing
// text is ignored.
int32_t number(const char* text) {
    // "0x10" gives 16, "010" gives 8 and "12ab" gives 12. Text without digits gives 0, which
    // callers cannot tell from a real zero.
    return static_cast<int32_t>(std::strtol(text, nullptr, 0));
}

// The numeric options: the values taken, low to high and nonzero where
// `nonzero` is set (others are ignored, with a warning where `warn` is set),
// and where a taken value goes.
struct NumericOption {
    // The value getopt_long returns, so the short option and its long name share one entry.
    int option;
    int32_t low;
    int32_t high;
    bool nonzero;
    bool warn;
    // A plain function pointer, so the lambdas in the table must not capture; they reach the
    // configuration only through the parameter.
    void (*store)(csi_run_config& config, int32_t value);
};

// An entry with both of these as its bounds accepts every int32_t value.
constexpr int32_t kMin = INT32_MIN;
constexpr int32_t kMax = INT32_MAX;

// Bounds are inclusive. The entry for f divides in integers: 30 Hz becomes 33 ms, and its nonzero
// flag is what keeps a 0 from reaching the division. The entries for t and z keep only the low 8
// bits of the value.
constexpr NumericOption kNumericOptions[] = {
    {'t', kMin, kMax, false, false,
     [](csi_run_config& c, int32_t n) { c.trigger_mode = static_cast<uint8_t>(n); }},
    {'z', kMin, kMax, false, false,
     [](csi_run_config& c, int32_t n) { c.method = static_cast<uint8_t>(n); }},
    {'d', kMin, kMax, false, false, [](csi_run_config& c, int32_t n) { c.duration = n; }},
    // A frequency in Hz, turned into the period.
    {'f', kMin, kMax, true, true, [](csi_run_config& c, int32_t hz) { c.period = 1000 / hz; }},
    {'o', 2, 999998, false, true, [](csi_run_config& c, int32_t ms) { c.period = ms; }},
    {'n', 1, kMax, false, false, [](csi_run_config& c, int32_t n) { c.quantity = n; }},
    {'r', 1, kMax, false, false,
     [](csi_run_config& c, int32_t n) { c.rx_mode = static_cast<uint32_t>(n); }},
    {'p', 1, 65534, false, false, [](csi_run_config& c, int32_t n) { c.port = n; }},
    {'w', 1, kMax, false, false, [](csi_run_config& c, int32_t n) { c.dwell = n; }},
    {'v', 1, kMax, false, false, [](csi_run_config&, int32_t n) { g_csi_debug_level = n; }},
};

// Null means the option is not numeric and is left to the switch. That includes the 0 returned for
// --verbose and the '?' returned for an unknown option.
const NumericOption* find_numeric(int option) {
    for (const NumericOption& o : kNumericOptions) {
        if (o.option == option) {
            return &o;
        }
    }
    return nullptr;
}

// Reads the value, checks its range and stores it, or leaves the earlier
// value (saying so where the option warns).
void take_number(const NumericOption& o, const char* text, csi_run_config& config) {
    const int32_t n = number(text);
    // With -p 70000 the port stays as it was, silently; with -o 1 the period stays as it was and a
    // warning is printed, since that entry sets warn.
    const bool taken = n >= o.low && n <= o.high && !(o.nonzero && n == 0);
    if (taken) {
        o.store(config, n);
    } else if (o.warn) {
        CSI_PRINTF("ignore invalid -%c %s\n", o.option, text);
    }
}

bool parse_queue_size(const char* text, std::size_t* bytes) {
    constexpr std::pair<char, int> kUnits[] = {{'K', 10}, {'M', 20}, {'G', 30}};
    // strtoull would skip leading blanks and accept a sign, turning "-1" into a huge value, so the
    // first character has to be a digit.
    if (*text < '0' || *text > '9') {
        return false;
    }
    char* end = nullptr;
    // A number too large for the type comes back as ULLONG_MAX, which the range check below
    // refuses.
    const unsigned long long value = std::strtoull(text, &end, 10);
    int shift = 10;  // a bare number counts KiB
    if (*end != '\0') {
        const auto* unit = std::find_if(std::begin(kUnits), std::end(kUnits), [&](const auto& u) {
            // toupper is defined only for unsigned char values and EOF, hence the cast. It also
            // lets lower-case suffixes through.
            return u.first == std::toupper(static_cast<unsigned char>(*end));
        });
        // end[1] may be read because *end is not the terminator here. "64MB" fails on its second
        // letter.
        if (unit == std::end(kUnits) || end[1] != '\0') {
            return false;
        }
        shift = unit->second;
    }
    // The upper bound is shifted down instead of the value up, so the shift on the right cannot
    // overflow. For 64M the test is 64 <= 1024, then 67108864 bytes against the minimum; a bare
    // 100 means 102400 bytes and is refused as below 131072.
    if (value > (kQueueMax >> shift) || (value << shift) < kQueueMin) {
        return false;
    }
    *bytes = static_cast<std::size_t>(value << shift);
    return true;
}

// Handing over the field itself is fine because parse_queue_size writes it only on success; a
// refused value leaves the earlier size.
void take_queue_size(csi_run_config* config, const char* text) {
    if (!parse_queue_size(text, &config->queue_bytes)) {
        CSI_PRINTF(
            "ignore invalid -B %s: the capture queue takes 128K to 1G, a bare number in KiB\n",
            text);
    }
}

void add_station(csi_run_config* config, const char* text) {
    vela_sta_list& list = config->stations;
    // Checked before the address is parsed, since list.count is also the index of the slot written
    // below.
    if (list.count >= kVelaMaxPeers) {
        CSI_PRINTF("*Error, at most %u stations can be given with -a, '%s' ignored\n",
                   kVelaMaxPeers, text);
        return;
    }
    // Parsed into a local copy, so text that does not parse leaves the list and its count
    // untouched.
    uint8_t mac[6] = {};
    if (vela_csi_util_mac_string_to_array(text, mac) != 0) {
        return;
    }
    std::memcpy(list.addr[list.count], mac, 6);
    CSI_PRINTF("[%d] %02X:%02X:%02X:%02X:%02X:%02X\n", static_cast<int>(list.count), mac[0], mac[1],
               mac[2], mac[3], mac[4], mac[5]);
    ++list.count;
}

// first is the index of the first positional argument and must be at least 1, because argv[first -
// 1] is read to stand in for a program name. Slots without an argument stay empty strings so that
// the print below always has seven strings.
void apply_positional(int argc, char** argv, int first, csi_run_config* config) {
    const int remaining = argc - first;
    const char* a[7] = {argv[first - 1], "", "", "", "", "", ""};
    for (int i = 1; i <= 6 && i <= remaining; ++i) {
        a[i] = argv[first + i - 1];
    }
    CSI_PRINTF(
        "argc=%d, argv[0]=%s, argv[1]=%s, argv[2]=%s, argv[3]=%s, argv[4]=%s, argv[5]=%s, "
        "argv[6]=%s\n",
        remaining + 1, a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
    // Positional 1..6: interface, sysfs file, output file, period, duration, quantity.
    if (remaining >= 1) {
        config->itf_name = a[1];
    }
    if (remaining >= 2) {
        config->sysfs_name = a[2];
    }
    if (remaining >= 3) {
        config->output_filename = a[3];
    }
    if (remaining >= 4) {
        // Unlike -o, -d and -n, the positional numbers skip the table and its range checks: text
        // without digits stores 0 here.
        config->period = number(a[4]);
    }
    if (remaining >= 5) {
        config->duration = number(a[5]);
    }
    if (remaining >= 6) {
        config->quantity = number(a[6]);
    }
}

}  // namespace

void csi_print_usage(const char* program) {
    std::printf(kUsage, program);
}

// Settings are written as they are met, so the last acceptable occurrence of a repeated option
// wins, while -a adds a station each time. When it returns false, options read before that point
// have already changed config.
bool csi_parse_command_line(int argc, char** argv, csi_run_config* config) {
    // getopt_long sets this to 1 itself on --verbose and returns 0, which falls to the default
    // case; the result is copied to config after the loop.
    int verbose = 0;
    const option long_options[] = {
        {"verbose", no_argument, &verbose, 1},
        {"help", no_argument, nullptr, 'h'},
        {"list", no_argument, nullptr, 'l'},
        {"daemon", no_argument, nullptr, 'e'},
        {"binfile", required_argument, nullptr, 'b'},
        {"add", required_argument, nullptr, 'a'},
        {"trigger", required_argument, nullptr, 't'},
        {"method", required_argument, nullptr, 'z'},
        {"mask", required_argument, nullptr, 'm'},
        {"duration", required_argument, nullptr, 'd'},
        {"frequency", required_argument, nullptr, 'f'},
        {"period", required_argument, nullptr, 'o'},
        {"channel", required_argument, nullptr, 'c'},
        {"interface", required_argument, nullptr, 'i'},
        {"qty", required_argument, nullptr, 'n'},
        {"rx", required_argument, nullptr, 'r'},
        {"ip", required_argument, nullptr, 's'},
        {"port", required_argument, nullptr, 'p'},
        {"sysfs", required_argument, nullptr, 'y'},
        {"dwell", required_argument, nullptr, 'w'},
        {"show", required_argument, nullptr, 'v'},
        {"buffer-size", required_argument, nullptr, 'B'},
        {"version", no_argument, nullptr, kVersionOption},
        {nullptr, 0, nullptr, 0},
    };
    int c = 0;
    // optarg points into argv and is set only for options that take a value. When the loop ends,
    // optind is the index of the first argument left over.
    while ((c = getopt_long(argc, argv, kShortOptions, long_options, nullptr)) != -1) {
        if (const NumericOption* numeric = find_numeric(c)) {
            take_number(*numeric, optarg, *config);
            continue;
        }
        switch (c) {
            case 'h':
                vela_util_show_version();
                // The usage text begins with a newline, so this prefix ends up on a line of its
                // own.
                CSI_PREFIX();
                csi_print_usage(argv[0]);
                std::fflush(stdout);
                return false;
            case kVersionOption:
                std::printf(kVersionLine, VELA_VERSION);
                std::fflush(stdout);
                return false;
            case 'l':
                config->list_only = true;
                break;
            case 'e':
                config->daemon = true;
                break;
            case 'b':
                config->output_filename = optarg;
                break;
            case 'a':
                add_station(config, optarg);
                break;
            case 'm':
                // Cleared first, so a second -m replaces the earlier list instead of adding to it.
                std::memset(config->mask, 0, sizeof config->mask);
                vela_csi_util_parse_fc_mask_list(optarg, config->mask);
                break;
            case 'c':
                vela_csi_util_parse_channel_list(optarg, &config->channels,
                                                 static_cast<int32_t>(kVelaMaxChanspecs));
                break;
            case 'i':
                config->itf_name = optarg;
                break;
            case 's':
                config->ipv4 = optarg;
                break;
            case 'y':
                config->sysfs_name = optarg;
                break;
            case 'B':
                take_queue_size(config, optarg);
                break;
            default:
                break;  // getopt has reported it
        }
    }
    config->verbose = verbose != 0;
    if (config->verbose) {
        CSI_PRINTF("verbose flag is set");
    }
    // Runs after all options: with both -i wlan1 and a first positional wlan2, the interface is
    // wlan2.
    if (optind < argc) {
        apply_positional(argc, argv, optind, config);
    }
    CSI_PRINTF("Try with pItf_name='%s', pSysfs_name='%s', output_filename='%s'\n",
               config->itf_name, config->sysfs_name, config->output_filename);
    return true;
}
