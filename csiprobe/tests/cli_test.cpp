/*
 * Feeds command lines to csi_parse_command_line inside the test process and checks three results:
 * the filled csi_run_config, the debug level and the console text. The parse helper builds an
 * argv, resets the global state that getopt and the debug level carry from one call to the next,
 * and returns everything in one Parsed value. Most tests are tables of arguments with the expected
 * field and message, where the expected output is the warnings followed by the closing line in
 * kTryDefaults. Only the help test starts the real program, since it checks the exit status as
 * well.
 */
#include "cli.h"

#include <getopt.h>
#include <gtest/gtest.h>

#include <memory>
#include <regex>

#include "fixture.h"
#include "process.h"

namespace {

// The strings sit behind a shared pointer so that copying or moving a Parsed leaves their
// characters where they are. Pointers such as config.ipv4 therefore stay valid after parse
// returns, but only while some copy of the Parsed exists.
struct Parsed {
    // The configuration points into the arguments, as into argv: they live as long.
    std::shared_ptr<std::vector<std::string>> args;
    csi_run_config config;
    int32_t level = 0;
    std::string out;
};

// Parses a command line the way the program does; the front-end prefix is
// masked to "csi_main_retriever-L:".
Parsed parse(std::vector<std::string> words) {
    Parsed p;
    p.args = std::make_shared<std::vector<std::string>>(std::move(words));
    std::vector<std::string>& args = *p.args;
    // The program name has to go in before the pointers are collected below, because an insertion
    // moves the strings and would leave earlier pointers dangling.
    args.insert(args.begin(), "csiprobe");
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    // A real argv ends with a null pointer that argc does not count, so the count passed on is
    // args.size(), not argv.size().
    argv.push_back(nullptr);
    // The level is a global, so without this a case with -v 2 would leave its level behind for the
    // next parse.
    g_csi_debug_level = 0;
    optind = 0;  // a fresh getopt scan
    // Keeps getopt from printing its own messages, so that only the program's texts can appear.
    opterr = 0;
    p.out = vela_test::console_of(
        [&] { csi_parse_command_line(static_cast<int>(args.size()), argv.data(), &p.config); });
    // Replaces the number in the prefix by L, so the expected texts do not depend on its value.
    // The pattern is compiled once and shared by later calls.
    static const std::regex prefix(R"(csi_main_retriever-\d+:)");
    p.out = std::regex_replace(p.out, prefix, "csi_main_retriever-L:");
    p.level = g_csi_debug_level;
    return p;
}

// The line that ends the output when no name or path was given. Tests put the expected warning in
// front of it and compare the whole text, so an unexpected extra message fails them too.
const std::string kTryDefaults =
    "csi_main_retriever-L:Try with pItf_name='wlan0', pSysfs_name='/sys/wifi_sdio/csi_sdio', "
    "output_filename='./csi_dump.bin'\n";

}  // namespace

TEST(CommandLine, Defaults) {
    const Parsed p = parse({});
    EXPECT_EQ(p.out, kTryDefaults);
    // The same interval as -f 30 gives: 1000 / 30 = 33 ms in whole numbers.
    EXPECT_EQ(p.config.period, 33);
    EXPECT_EQ(p.config.duration, 30000);
    EXPECT_EQ(p.config.quantity, 16);
    EXPECT_EQ(p.config.trigger_mode, 0x02);
    EXPECT_EQ(p.config.method, 1);
    EXPECT_EQ(p.config.dwell, 40);
    EXPECT_EQ(p.config.rx_mode, 1u);
    EXPECT_EQ(p.config.port, 9999);
    EXPECT_EQ(p.config.ipv4, nullptr);
    EXPECT_EQ(p.config.stations.count, 0u);
    EXPECT_EQ(p.level, 0);
}

// Covers number formats, limits and fallbacks. Some values are refused with a message, others
// quietly give way to the default, and the message column tells the two apart.
TEST(CommandLine, NumbersAndTheirLimits) {
    struct Case {
        std::vector<std::string> args;
        // A pointer to member lets one loop check a different configuration field in each row.
        int32_t csi_run_config::*field;
        int32_t expected;
        std::string message;
    };
    // -f is turned into a period of 1000 / f, so 2000 gives 0, while -o sets the period directly
    // and takes 2 to 999998. Both write the same field and the later one wins: -o 50 -f 10 ends at
    // 100, the reverse order at 50. Prefixes select the base, so 0x1388 is 5000 and 010 is 8, and
    // 15ms is read as 15. Port 0 and 65535, quantity 0 and a negative dwell end at their defaults
    // without a message, but a duration of -1 is kept.
    const Case cases[] = {
        {{"-f", "30"}, &csi_run_config::period, 33, ""},
        {{"-f", "2000"}, &csi_run_config::period, 0, ""},
        {{"-f", "0"}, &csi_run_config::period, 33, "csi_main_retriever-L:ignore invalid -f 0\n"},
        {{"-o", "1"}, &csi_run_config::period, 33, "csi_main_retriever-L:ignore invalid -o 1\n"},
        {{"-o", "999999"},
         &csi_run_config::period,
         33,
         "csi_main_retriever-L:ignore invalid -o 999999\n"},
        {{"-o", "2"}, &csi_run_config::period, 2, ""},
        {{"--period", "999998"}, &csi_run_config::period, 999998, ""},
        {{"-o", "50", "-f", "10"}, &csi_run_config::period, 100, ""},
        {{"-f", "10", "-o", "50"}, &csi_run_config::period, 50, ""},
        {{"-p", "65535"}, &csi_run_config::port, 9999, ""},
        {{"-p", "0x1388"}, &csi_run_config::port, 5000, ""},
        {{"--port", "0"}, &csi_run_config::port, 9999, ""},
        {{"-n", "0"}, &csi_run_config::quantity, 16, ""},
        {{"--qty", "010"}, &csi_run_config::quantity, 8, ""},
        {{"-w", "-5"}, &csi_run_config::dwell, 40, ""},
        {{"-w", "15ms"}, &csi_run_config::dwell, 15, ""},
        {{"-d", "-1"}, &csi_run_config::duration, -1, ""},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.args);
        EXPECT_EQ(p.config.*c.field, c.expected) << testing::PrintToString(c.args);
        EXPECT_EQ(p.out, c.message + kTryDefaults) << testing::PrintToString(c.args);
    }
}

TEST(CommandLine, CaptureQueueSize) {
    // KiB by default, as tcpdump counts its buffer; 128K to 1G; a value
    // refused keeps the earlier size and is named in the warning.
    constexpr std::size_t kDefault = std::size_t{64} << 20;
    // The accepted rows include both limits: 128 is 128 KiB, and 1048576 KiB is exactly 1 GiB. 127
    // and 1025M lie just outside. The refused rows also show that the parser is stricter than for
    // other options: no hexadecimal, no sign, no leading space, and nothing after the unit letter.
    // In the row with 4M and 1T the earlier 4M survives, not the default.
    struct Case {
        std::vector<std::string> args;
        std::size_t bytes;
        // The argument the warning must quote, or null when no warning may appear.
        const char* refused;
    } const cases[] = {
        {{}, kDefault, nullptr},
        {{"-B", "128"}, std::size_t{128} << 10, nullptr},
        {{"-B", "1024K"}, std::size_t{1} << 20, nullptr},
        {{"--buffer-size", "256m"}, std::size_t{256} << 20, nullptr},
        {{"-B", "1G"}, std::size_t{1} << 30, nullptr},
        {{"-B", "1048576"}, std::size_t{1} << 30, nullptr},
        {{"-B", "512", "-B", "2M"}, std::size_t{2} << 20, nullptr},
        {{"-B", "4M", "-B", "1T"}, std::size_t{4} << 20, "1T"},
        {{"-B", "127"}, kDefault, "127"},
        {{"-B", "1025M"}, kDefault, "1025M"},
        {{"-B", "2G"}, kDefault, "2G"},
        {{"-B", "99999999999999999999999"}, kDefault, "99999999999999999999999"},
        {{"-B", "64MB"}, kDefault, "64MB"},
        {{"-B", "0x100"}, kDefault, "0x100"},
        {{"-B", "-512"}, kDefault, "-512"},
        {{"-B", " 512"}, kDefault, " 512"},
        {{"-B", ""}, kDefault, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Parsed p = parse(c.args);
        EXPECT_EQ(p.config.queue_bytes, c.bytes);
        const std::string warning =
            c.refused == nullptr
                ? ""
                : std::string("csi_main_retriever-L:ignore invalid -B ") + c.refused +
                      ": the capture queue takes 128K to 1G, a bare number in "
                      "KiB\n";
        // Comparing the whole output also proves that accepted sizes print nothing of their own.
        EXPECT_EQ(p.out, warning + kTryDefaults);
    }
}

TEST(CommandLine, ModesMasksChannelsAndFlags) {
    EXPECT_EQ(parse({"-t", "0x20"}).config.trigger_mode, 0x20);
    // Decimal 32 is 0x20, so both notations reach the same mode.
    EXPECT_EQ(parse({"--trigger", "32"}).config.trigger_mode, 0x20);
    // Only the low byte of 0x103 remains, which is 3.
    EXPECT_EQ(parse({"-z", "0x103"}).config.method, 3);
    EXPECT_EQ(parse({"-r", "2"}).config.rx_mode, 2u);
    // A negative receive mode ends at the default 1.
    EXPECT_EQ(parse({"-r", "-2"}).config.rx_mode, 1u);
    EXPECT_EQ(parse({"-v", "2"}).level, 2);
    EXPECT_EQ(parse({"--show", "0"}).level, 0);

    // Mask lists replace each other instead of adding up. The zero words show that beacon,ack left
    // nothing there once --mask qos was read.
    const Parsed masks = parse({"-m", "beacon,ack", "--mask", "qos"});
    EXPECT_EQ(masks.config.mask[0], 0);
    EXPECT_EQ(masks.config.mask[1], 0);
    EXPECT_EQ(masks.config.mask[2], 0x100) << "only the last -m counts";

    // Channel lists do add up, unlike masks: two from -c and one from --channel make three, in the
    // order given. Channel 44 is the third of 36, 40, 44 and 48, the 80 MHz block it belongs to,
    // hence sideband 2 when counted from 0.
    const Parsed channels = parse({"-c", "36,40", "--channel", "44/80"});
    ASSERT_EQ(channels.config.channels.count, 3u);
    EXPECT_EQ(channels.config.channels.chanspec[2], 0xE22A) << "sideband 2";

    const Parsed flags =
        parse({"--list", "--daemon", "--verbose", "-s", "127.0.0.1", "-b", "x.bin"});
    EXPECT_TRUE(flags.config.list_only);
    EXPECT_TRUE(flags.config.daemon);
    EXPECT_STREQ(flags.config.ipv4, "127.0.0.1");
    // The verbose message has no line end, so the next message follows on the same line.
    EXPECT_EQ(
        flags.out,
        "csi_main_retriever-L:verbose flag is set"
        "csi_main_retriever-L:Try with pItf_name='wlan0', pSysfs_name='/sys/wifi_sdio/csi_sdio', "
        "output_filename='x.bin'\n");
}

// The first address uses dashes and must be refused without taking a slot, so the first valid one
// still gets index 0. The seventeenth valid address meets a full list and is named in the error.
TEST(CommandLine, StationsUpToSixteen) {
    std::vector<std::string> args = {"-a", "11-22-33-44-55-66"};
    // One more than the list holds. The last byte counts in hexadecimal, so i = 15 ends in 0f and
    // the surplus i = 16 in 10.
    for (int i = 0; i < 17; ++i) {
        char mac[32];
        std::snprintf(mac, sizeof mac, "00:11:22:33:44:%02x", i);
        args.insert(args.end(), {"-a", mac});
    }
    const Parsed p = parse(args);
    EXPECT_EQ(p.config.stations.count, 16u);
    EXPECT_EQ(p.config.stations.addr[15][5], 15);
    EXPECT_NE(p.out.find("[T] vela_csi_util_mac_string_to_array(L): *Error, ignore wrong string: "
                         "11-22-33-44-55-66\ncsi_main_retriever-L:[0] 00:11:22:33:44:00\n"),
              std::string::npos)
        << p.out;
    EXPECT_NE(p.out.find("csi_main_retriever-L:[15] 00:11:22:33:44:0F\n"
                         "csi_main_retriever-L:*Error, at most 16 stations can be given with -a, "
                         "'00:11:22:33:44:10' ignored\n"),
              std::string::npos)
        << p.out;
}

// Without options, the positions mean interface, sysfs file, output file, period, duration and
// quantity. The argc of 7 is these six plus the program name.
TEST(CommandLine, LegacyPositionalArguments) {
    const Parsed p = parse({"wlan1", "/sys/x", "out.bin", "50", "10000", "4"});
    EXPECT_EQ(p.out,
              "csi_main_retriever-L:argc=7, argv[0]=csiprobe, argv[1]=wlan1, argv[2]=/sys/x, "
              "argv[3]=out.bin, argv[4]=50, argv[5]=10000, argv[6]=4\n"
              "csi_main_retriever-L:Try with pItf_name='wlan1', pSysfs_name='/sys/x', "
              "output_filename='out.bin'\n");
    EXPECT_EQ(p.config.period, 50);
    EXPECT_EQ(p.config.duration, 10000);
    EXPECT_EQ(p.config.quantity, 4);

    // With options in front, the printed arguments start one entry before the first positional
    // one. Of the five words, csiprobe and -d are skipped, which leaves argc=3 with the option
    // value 5 as argv[0]. Positions not given print as empty, and the duration set by -d stays.
    const Parsed two = parse({"-d", "5", "wlan2", "/sys/y"});
    EXPECT_NE(two.out.find("argc=3, argv[0]=5, argv[1]=wlan2, argv[2]=/sys/y, argv[3]=, argv[4]=, "
                           "argv[5]=, argv[6]=\n"),
              std::string::npos)
        << two.out;
    EXPECT_STREQ(two.config.itf_name, "wlan2");
    EXPECT_EQ(two.config.duration, 5);
}

TEST(CommandLine, HelpIsTheUsageTextByteForByte) {
    // Runs the built program, because the text includes the name it was started with and the exit
    // status counts too.
    const auto r = vela_test::run_program({CSIPROBE, "-h"});
    EXPECT_EQ(r.status, 0);
    static const std::regex prefix(R"(csi_main_retriever-\d+:)");
    const std::string out =
        std::regex_replace(vela_test::mask(r.out), prefix, "csi_main_retriever-L:");
    // Every character counts, tabs and spellings included, so a change to the usage text needs the
    // same change here. The size line holds for builds where long has 8 bytes. CSIPROBE is a
    // string literal that the compiler joins with its neighbours.
    const std::string expected =
        "[T] vela_util_show_version(L): \n"
        "***********************************************\n"
        "***        VELA CIS MODULE V0.87 \t    ***\n"
        "***********************************************\n"
        "sizeof(int)=4, sizeof(long)=8 -> 64-bit system\n"
        "\n"
        "csi_main_retriever-L:\n"
        "Usage: " CSIPROBE
        "  -h  \\\n"
        "        -h -l -e -b <binary_data_filename>  -a <XX:XX:XX:XX:XX:XX>  -t <trigger_mode>  -z "
        "<active_method>  \\\n"
        "        -m <packet_type_mask_list>  -d <duration_time>  -f <frequency_trigger>  -o "
        "<trigger_period_interval>  -c <channels_list>  \\\n"
        "        -i <interface_name>  -n <quantity_limitation>  \\\n"
        "        -r <rx_mode>  -s <listen_socket_ip>  -p <listen_socket_port>  -y <sys_file_name>  "
        "\\\n"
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
        "\t-t <trigger_mode>              CSI trigger mode: 0x02 - active(default); 0x20 - "
        "passive\n"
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
    EXPECT_EQ(out, expected);
}
