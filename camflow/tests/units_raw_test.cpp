// Raw-image units against the simulated device: defect pixel cluster
// correction ("DPCC", "ADPCC") and black level ("BLS", "ABLS"). The calls
// each mode makes, the exact configuration each SetConfig receives (device
// offsets typed from the block descriptions, every field the record does not
// carry as the device reported it), the read-backs, the calibration
// fallback with its logged message, and the failure traces.
#include <array>

#include "unit_harness.h"

namespace camflow_test {
namespace {

// The block names and the handler names below feed trace_line, which builds the expected trace
// text, so each has to match character for character what the handlers emit.
constexpr const char* kDpcc = "defect_pixel_cluster_correction";
constexpr const char* kAdpcc = "auto_defect_pixel_cluster_correction";
constexpr const char* kBls = "black_level_subtraction";
constexpr const char* kAbls = "auto_black_level_subtraction";
constexpr const char* kDpccProcess = "KalDriverUnits_defectPixelClusterCorrection_process";
constexpr const char* kDpccStatistics = "KalDriverUnits_defectPixelClusterCorrection_statistics";
constexpr const char* kAdpccProcess = "KalDriverUnits_autoDefectPixelClusterCorrection_process";
constexpr const char* kBlsProcess = "KalDriverUnits_blackLevelSubtraction_process";
constexpr const char* kBlsStatistics = "KalDriverUnits_blackLevelSubtraction_statistics";
constexpr const char* kAblsProcess = "KalDriverUnits_autoBlackLevelSubtraction_process";
constexpr const char* kCalibrationEmpty = "Calibration data section is empty";

using UnitHandler = KalStatus (*)(KalDriverUnits*);

// The size ends with the last column: it starts at 9320 and takes 20 bytes, giving 9340.
constexpr std::size_t kDpccConfig = 9340;
// The four manual levels close the block: 408 + 4 * 4 = 424.
constexpr std::size_t kBlsConfig = 424;

// The units run with a logger that keeps its messages, so the calibration
// fallback's message can be taken back.
class RawUnits : public UnitHarness {
  protected:
    // Set in the constructor because googletest constructs the fixture before it calls SetUp, so
    // the choice is already made when set-up runs.
    RawUnits() { keep_messages = true; }

    // ---- defect pixel correction ----

    // The configuration before a unit runs: a two-point gain table with a
    // few column values and bytes between the fields, all of which a manual
    // setting keeps (the table mode word becomes 0), and manual fields that
    // differ from the record's.
    static Bytes dpcc_before() {
        Bytes c(kDpccConfig);
        // Word 0 is the table mode and word 4 the enable word. Mode starts at 1 and enable at 0,
        // so a manual setting has to change both to give the expected configuration.
        c.put<uint32_t>(0, 1).put<uint32_t>(4, 0).put<uint16_t>(8, 0x0808);
        // Byte 10 is a field and byte 11 lies between fields. The odd value at 11 shows up in the
        // compared bytes if a handler builds a fresh configuration instead of editing the one the
        // device reported.
        c.put<uint8_t>(10, 0x10).put<uint8_t>(11, 0x5A);
        // Two tables of 2048 16-bit entries lie back to back: 12 + 4096 = 4108, and the second
        // ends at 8204, where the eight-byte block starts.
        c.fill<uint16_t>(12, 2048, 0x0C0C).fill<uint16_t>(4108, 2048, 0x4108);
        // These two bytes sit between the last manual field, which ends at 8238 + 16 = 8254, and
        // the gain count at 8256.
        c.put<uint8_t>(8254, 0x5B).put<uint8_t>(8255, 0x5C);
        c.put<uint8_t>(8256, 2).put(8260, 1.0f).put(8264, 8.0f);
        // Marks the first column, the third column and the very last byte of the configuration. A
        // manual setting has to carry all three through, while a profile overwrites them.
        c.put<uint8_t>(8340, 0x71).put<uint16_t>(8580, 0x7272).put<uint8_t>(9339, 0x73);
        return c;
    }
    // Loads the starting configuration under the SetConfig entry. Tests call it again for each
    // case because the handlers themselves change what the device holds.
    void preset_dpcc(const Bytes& c) { preset_block(OrxCamDeviceDpccSetConfig, c); }
    // Every field of the record set to a value of its own: enable 3 (a
    // switch that is not just 1), tables counting up, byte blocks counting.
    void dpcc_record(uint32_t mode, uint8_t read_status = 0) {
        // Apart from the mode at 0, the switch at 4 and the read status at 8252, a record field
        // lands two bytes further on in the configuration: 6 goes to 8, 10 to 12, 8236 to 8238. A
        // wrong shift therefore shows as a byte difference.
        put<uint32_t>("DPCC", 0, mode);
        put<uint8_t>("DPCC", 4, 3);
        // Offsets 5 and 9 are bytes between fields. Their 0xEE must not turn up in the
        // configuration, whose expected image has no place for it.
        put<uint8_t>("DPCC", 5, 0xEE);
        put<uint16_t>("DPCC", 6, 0xA1A2);
        put<uint8_t>("DPCC", 8, 0xB3);
        put<uint8_t>("DPCC", 9, 0xEE);
        for (int i = 0; i < 2048; ++i) {
            // The tables run from 0x1000 to 0x17FF and from 0x9000 to 0x97FF, so no value occurs
            // in both and swapped or shifted tables cannot compare equal.
            put<uint16_t>("DPCC", 10 + 2 * i, static_cast<uint16_t>(0x1000 + i));
            put<uint16_t>("DPCC", 4106 + 2 * i, static_cast<uint16_t>(0x9000 + i));
        }
        for (int i = 0; i < 8; ++i) {
            put<uint8_t>("DPCC", 8202 + i, static_cast<uint8_t>(0xC0 + i));
        }
        put<uint32_t>("DPCC", 8210, 0xD3D2D1D0u);
        put<uint16_t>("DPCC", 8214, 0xE1E2);
        put<uint16_t>("DPCC", 8216, 0xE3E4);
        put<uint16_t>("DPCC", 8218, 0xE5E6);
        for (int i = 0; i < 16; ++i) {
            put<uint8_t>("DPCC", 8220 + i, static_cast<uint8_t>(0xF0 + i));
            put<uint8_t>("DPCC", 8236 + i, static_cast<uint8_t>(0x60 + i));
        }
        put<uint8_t>("DPCC", 8252, read_status);
    }
    // The record's fields at their configuration offsets.
    static Bytes& dpcc_manual_fields(Bytes& c, uint32_t enable) {
        // The record holds the switch in one byte but the configuration in a 32-bit word, so the
        // whole word is written here. The caller picks its value: 3 for what a manual setting
        // sends, 7 for what the statistics have to reduce to 1.
        c.put<uint32_t>(4, enable).put<uint16_t>(8, 0xA1A2).put<uint8_t>(10, 0xB3);
        for (int i = 0; i < 2048; ++i) {
            c.put<uint16_t>(12 + 2 * i, static_cast<uint16_t>(0x1000 + i));
            c.put<uint16_t>(4108 + 2 * i, static_cast<uint16_t>(0x9000 + i));
        }
        for (int i = 0; i < 8; ++i) {
            c.put<uint8_t>(8204 + i, static_cast<uint8_t>(0xC0 + i));
        }
        c.put<uint32_t>(8212, 0xD3D2D1D0u);
        c.put<uint16_t>(8216, 0xE1E2).put<uint16_t>(8218, 0xE3E4).put<uint16_t>(8220, 0xE5E6);
        for (int i = 0; i < 16; ++i) {
            c.put<uint8_t>(8222 + i, static_cast<uint8_t>(0xF0 + i));
            c.put<uint8_t>(8238 + i, static_cast<uint8_t>(0x60 + i));
        }
        return c;
    }
    static Bytes dpcc_manual_expected() {
        Bytes c = dpcc_before();
        // Only the mode word and the manual fields differ from the starting image. Gain count,
        // gains and columns stay, so switching back to table mode would still find the old table.
        c.put<uint32_t>(0, 0);
        return dpcc_manual_fields(c, 3);
    }

    // Profile `at` of "ADPCC" (1080 bytes apart from 16): gains at 0, then
    // the columns at 80, 200, 320 (16-bit), 440, 460, 580, 700, 820, 940,
    // 1060; gains 1, 2, 0 then non-zero ones the count must not reach.
    static constexpr std::array<std::array<std::size_t, 3>, 10> kDpccColumns{{
        // profile offset, configuration offset, bytes
        {80, 8340, 120},
        {200, 8460, 120},
        {320, 8580, 120},
        {440, 8700, 20},
        {460, 8720, 120},
        {580, 8840, 120},
        {700, 8960, 120},
        {820, 9080, 120},
        {940, 9200, 120},
        {1060, 9320, 20},
    }};
    // The index stored in the block and the profile that gets filled are separate arguments, so a
    // test can select an index outside the table while the data is still written inside it.
    void dpcc_profile(uint64_t selected, uint64_t at) {
        uint8_t* r = raw("ADPCC");
        uint8_t* p = r + 16 + at * 1080;
        // The unnamed entries are zero. The gain count stops at the first zero, so 1, 2, 0, 8, 16
        // counts as 2 points, yet 8 and 16 are still copied to the configuration.
        const float gains[20] = {1, 2, 0, 8, 16};
        std::memcpy(p, gains, sizeof gains);
        for (std::size_t k = 0; k < kDpccColumns.size(); ++k) {
            for (std::size_t i = 0; i < kDpccColumns[k][2]; ++i) {
                // Neighbouring columns differ by 16 at the same index, so a swapped column is
                // noticed. The largest value is 16 * 8 + 119 + 1 = 248, so the cast never wraps
                // and no byte is zero.
                p[kDpccColumns[k][0] + i] = static_cast<uint8_t>(16 * k + i + 1);
            }
        }
        // The selected index is a 64-bit value placed after the profiles, which end at 16 + 20 *
        // 1080 = 21616.
        poke(r, 21640, selected);
    }
    static Bytes dpcc_auto_expected() {
        Bytes c = dpcc_before();
        // The mode and the count are stated although the starting image already has them. The
        // enable word at 4 and the manual fields keep their starting values, because a profile
        // only replaces the table part.
        c.put<uint32_t>(0, 1).put<uint8_t>(8256, 2);
        const float gains[20] = {1, 2, 0, 8, 16};
        // All 20 gains are expected, not just the two counted ones: the handler copies the full
        // array and limits its use through the count.
        for (int i = 0; i < 20; ++i) {
            c.put(8260 + 4 * i, gains[i]);
        }
        for (std::size_t k = 0; k < kDpccColumns.size(); ++k) {
            for (std::size_t i = 0; i < kDpccColumns[k][2]; ++i) {
                c.put<uint8_t>(kDpccColumns[k][1] + i, static_cast<uint8_t>(16 * k + i + 1));
            }
        }
        return c;
    }

    // ---- black level ----

    // In table mode with one gain point (levels 10, 20, 30, 40) and manual
    // levels 100 to 103.
    static Bytes bls_before() {
        // Layout: mode at 0, point count at 4, 20 gains from 8, 20 sets of four levels from 88,
        // manual levels from 408. With a count of 1, the gain 4.0 at 12 and the level 50 at 104
        // belong to a second point that is not counted, but a manual setting must still keep them.
        Bytes c(kBlsConfig);
        c.put<uint32_t>(0, 1).put<uint8_t>(4, 1).put(8, 1.0f).put(12, 4.0f);
        c.put<uint32_t>(88, 10).put<uint32_t>(92, 20).put<uint32_t>(96, 30).put<uint32_t>(100, 40);
        c.put<uint32_t>(104, 50);
        for (uint32_t i = 0; i < 4; ++i) {
            c.put<uint32_t>(408 + 4 * i, 100 + i);
        }
        return c;
    }
    void preset_bls() { preset_block(OrxCamDeviceBlsSetConfig, bls_before()); }
    // The mode word goes to 0 and the four manual levels are replaced, while the gain table stays
    // as the device reported it. Passing 100 to 103 gives the expectation for a run that found no
    // levels and kept the device's own.
    static Bytes bls_manual(std::array<uint32_t, 4> levels) {
        Bytes c = bls_before();
        c.put<uint32_t>(0, 0);
        for (uint32_t i = 0; i < 4; ++i) {
            c.put<uint32_t>(408 + 4 * i, levels[i]);
        }
        return c;
    }
    // The record's own levels are 1 to 4, unlike those in the calibration, the profiles and the
    // starting configuration, so the levels in a call tell which source was used.
    void bls_record(uint32_t mode, uint8_t use_record, uint8_t read_status = 0) {
        put<uint32_t>("BLS", 0, mode);
        put<uint8_t>("BLS", 4, use_record);
        for (uint32_t i = 0; i < 4; ++i) {
            put<uint32_t>("BLS", 8 + 4 * i, 1 + i);
        }
        put<uint8_t>("BLS", 24, read_status);
    }
    // Profile `at` of "ABLS" (404 bytes apart from 16): 20 sets of four
    // levels at 0, gains at 320 (1, 2, 4, 8, then 0).
    void bls_profile(uint64_t selected, uint64_t at) {
        uint8_t* r = raw("ABLS");
        // Profile 19, for example, starts at 16 + 19 * 404 = 7692.
        uint8_t* p = r + 16 + at * 404;
        for (uint32_t i = 0; i < 80; ++i) {
            // Values from 0x10000 upwards need more than 16 bits, so a copy through a narrower
            // type would lose their top part and fail the comparison.
            poke(p, 4 * i, 0x10000u + i);
        }
        // The count ends at the zero, giving 4 points. The 32 after it shows that later gains are
        // copied but not counted.
        const float gains[20] = {1, 2, 4, 8, 0, 32};
        std::memcpy(p + 320, gains, sizeof gains);
        poke(r, 8120, selected);
    }
    static Bytes bls_auto_expected() {
        Bytes c = bls_before();
        // The order differs between the two layouts: a profile has its levels first and gains at
        // 320, the configuration has gains at 8 and levels at 88, so the block cannot be copied in
        // one piece. The manual levels at 408 stay 100 to 103.
        c.put<uint32_t>(0, 1).put<uint8_t>(4, 4);
        const float gains[20] = {1, 2, 4, 8, 0, 32};
        for (uint32_t i = 0; i < 20; ++i) {
            c.put(8 + 4 * i, gains[i]);
        }
        for (uint32_t i = 0; i < 80; ++i) {
            c.put<uint32_t>(88 + 4 * i, 0x10000u + i);
        }
        return c;
    }
    // The calibration record with its black-level section (pointer at 320):
    // element 0 holds levels 61 to 64 at 100, element 1 (120 bytes on) 71 to
    // 74; without an array the pointer is null.
    void calibration(uint8_t present, uint64_t count, bool array = true) {
        // Two elements of 120 bytes each. The second has levels of its own so that reading the
        // wrong element would show as 71 to 74.
        Bytes levels(240);
        for (uint32_t i = 0; i < 4; ++i) {
            levels.put<uint32_t>(100 + 4 * i, 61 + i).put<uint32_t>(120 + 100 + 4 * i, 71 + i);
        }
        // A count together with an empty array is possible on purpose, which lets a test ask
        // whether the handler checks the pointer as well as the count.
        calibration_section(320, array ? std::move(levels) : Bytes(0), count);
        calibration_present(present);
    }
};

// Mode 0 only disables the block. Mode 1 edits the reported configuration, writes it and then
// enables. Other values, here 2 and 9, take the profile and enable afterwards. The automatic
// handler called directly stops after SetConfig, which shows that the enabling belongs to the
// manual unit.
TEST_F(RawUnits, DefectPixelModesMakeTheirCallsOverTheReportedConfiguration) {
    const std::string get = "OrxCamDeviceDpccGetConfig(dev, out) = 0";
    const std::string enable = "OrxCamDeviceDpccEnable(dev) = 0";
    const std::string set_manual =
        "OrxCamDeviceDpccSetConfig(dev, " + dpcc_manual_expected().logged() + ") = 0";
    const std::string set_auto =
        "OrxCamDeviceDpccSetConfig(dev, " + dpcc_auto_expected().logged() + ") = 0";
    struct Case {
        UnitHandler handler;
        uint32_t mode;
        std::vector<std::string> calls;
    } cases[] = {
        {KalDriverUnits_defectPixelClusterCorrection_process,
         0,
         {"OrxCamDeviceDpccDisable(dev) = 0"}},
        {KalDriverUnits_defectPixelClusterCorrection_process, 1, {get, set_manual, enable}},
        {KalDriverUnits_defectPixelClusterCorrection_process, 2, {get, set_auto, enable}},
        {KalDriverUnits_defectPixelClusterCorrection_process, 9, {get, set_auto, enable}},
        {KalDriverUnits_autoDefectPixelClusterCorrection_process, 1, {get, set_auto}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("case " + std::to_string(&c - cases));
        preset_dpcc(dpcc_before());
        // The record is filled even when the profile is used, so manual values leaking into an
        // automatic configuration would be caught.
        dpcc_record(c.mode);
        // A profile from the middle of the table, at 16 + 7 * 1080 = 7576, so that a handler
        // ignoring the index would read other bytes.
        dpcc_profile(7, 7);
        EXPECT_EQ(c.handler(units), 0);
        EXPECT_TRUE(match_lines(calls(), c.calls));
        EXPECT_TRUE(traces().empty());
    }
}

TEST_F(RawUnits, DefectPixelStatisticsReadTheSameFieldsFromStatusAndConfiguration) {
    // The device holds the record's fields with the enable word 7, and is
    // enabled so the status's leading word is not zero either.
    Bytes held = dpcc_before();
    preset_dpcc(dpcc_manual_fields(held, 7));
    ASSERT_EQ(OrxCamDeviceDpccEnable(device()), 0);
    for (const uint8_t read_status : {uint8_t{1}, uint8_t{0}}) {
        SCOPED_TRACE("readStatus " + std::to_string(read_status));
        clear_calls();
        // Every field the statistics write starts out different.
        std::memset(raw("DPCC"), 0x99, 8256);
        // The mode and the read status are restored after the fill because they are the handler's
        // inputs. The read status decides between GetStatus and GetConfig.
        put<uint32_t>("DPCC", 0, 1);
        put<uint8_t>("DPCC", 8252, read_status);
        EXPECT_EQ(KalDriverUnits_defectPixelClusterCorrection_statistics(units), 0);
        EXPECT_TRUE(
            match_lines(calls(), {read_status ? "OrxCamDeviceDpccGetStatus(dev, out) = 0"
                                              : "OrxCamDeviceDpccGetConfig(dev, out) = 0"}));
        // The expected record: the values the device holds at the record's
        // offsets, the enable word as 1, bytes between the fields untouched.
        std::vector<uint8_t> expected(8256, 0x99);
        // The write takes its width from the value's type, which is why the calls below spell out
        // types such as uint8_t{1}.
        const auto at = [&](std::size_t offset, auto value) {
            poke(expected.data(), offset, value);
        };
        at(0, uint32_t{1});
        // The device's enable word 7 comes back as 1: the statistics store whether it is set, not
        // the value.
        at(4, uint8_t{1});
        at(6, uint16_t{0xA1A2});
        at(8, uint8_t{0xB3});
        for (int i = 0; i < 2048; ++i) {
            at(10 + 2 * i, static_cast<uint16_t>(0x1000 + i));
            at(4106 + 2 * i, static_cast<uint16_t>(0x9000 + i));
        }
        for (int i = 0; i < 8; ++i) {
            at(8202 + i, static_cast<uint8_t>(0xC0 + i));
        }
        at(8210, uint32_t{0xD3D2D1D0u});
        at(8214, uint16_t{0xE1E2});
        at(8216, uint16_t{0xE3E4});
        at(8218, uint16_t{0xE5E6});
        for (int i = 0; i < 16; ++i) {
            at(8220 + i, static_cast<uint8_t>(0xF0 + i));
            at(8236 + i, static_cast<uint8_t>(0x60 + i));
        }
        at(8252, read_status);
        const std::vector<uint8_t> actual(raw("DPCC"), raw("DPCC") + 8256);
        // Compared byte by byte with ASSERT so the test stops at the first difference and names
        // its offset. This also covers the bytes between fields, such as 5, 9 and 8253 to 8255,
        // which must still be 0x99.
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(actual[i], expected[i]) << "record byte " << i;
        }
    }
}

// In mode 1 the levels come from the record if bit 0 of its switch is set, otherwise from
// calibration element 0. If the calibration's present flag has bit 0 clear, its count is zero or
// its array is null, the device's own levels stay and a message is logged. SetConfig is made in
// each of these cases and the handler returns 0.
TEST_F(RawUnits, BlackLevelModesAndTheCalibrationFallback) {
    const std::string got = "OrxCamDeviceBlsGetConfig(dev, out) = 0";
    const auto set = [](const Bytes& c) {
        return "OrxCamDeviceBlsSetConfig(dev, " + c.logged() + ") = 0";
    };
    struct Case {
        const char* what;
        uint32_t mode;
        // Only bit 0 counts: 0xFE is non-zero but still means the calibration is used.
        uint8_t use_record;
        uint8_t present;  // calibration-present flag
        uint64_t count;   // black-level elements
        std::vector<std::string> calls;
        // Empty for the modes that use a profile, even with the calibration absent, since that
        // path does not look at it.
        std::vector<std::string> messages;
        bool array = true;  // the section's pointer set
    } cases[] = {
        {"record levels", 1, 1, 1, 2, {got, set(bls_manual({1, 2, 3, 4}))}, {}},
        {"switch 0xFE, bit 0 clear", 1, 0xFE, 1, 2, {got, set(bls_manual({61, 62, 63, 64}))}, {}},
        {"calibration element 0", 1, 0, 1, 2, {got, set(bls_manual({61, 62, 63, 64}))}, {}},
        {"calibration absent",
         1,
         0,
         0,
         2,
         {got, set(bls_manual({100, 101, 102, 103}))},
         {kCalibrationEmpty}},
        {"present flag in bit 0 only",
         1,
         0,
         0xFE,
         2,
         {got, set(bls_manual({100, 101, 102, 103}))},
         {kCalibrationEmpty}},
        {"present but the section empty",
         1,
         0,
         1,
         0,
         {got, set(bls_manual({100, 101, 102, 103}))},
         {kCalibrationEmpty}},
        {"present with a count but no array",
         1,
         0,
         1,
         2,
         {got, set(bls_manual({100, 101, 102, 103}))},
         {kCalibrationEmpty},
         false},
        // No off: 0 and every other value hand the block to the profiles,
        // and nothing enables it.
        {"unitMode 0", 0, 1, 1, 2, {got, set(bls_auto_expected())}, {}},
        {"unitMode 2", 2, 1, 1, 2, {got, set(bls_auto_expected())}, {}},
        {"unitMode 5", 5, 0, 0, 0, {got, set(bls_auto_expected())}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        preset_bls();
        bls_record(c.mode, c.use_record);
        // The last profile is selected, so the automatic cases also reach the end of the profile
        // table.
        bls_profile(19, 19);
        calibration(c.present, c.count, c.array);
        // Twice: the message goes to the logger once per call.
        for (int round = 0; round < 2; ++round) {
            clear_calls();
            EXPECT_EQ(KalDriverUnits_blackLevelSubtraction_process(units), 0);
            EXPECT_TRUE(match_lines(calls(), c.calls));
            // Comparing after each round catches both a message that is dropped the second time
            // and one that is logged twice.
            EXPECT_EQ(messages(), c.messages);
        }
        EXPECT_TRUE(traces().empty());
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(get<uint32_t>("BLS", 8 + 4 * i), 1 + i) << "process leaves the record";
        }
    }
}

// First the gain count at its limits, then profile indexes beyond the table.
TEST_F(RawUnits, AutomaticProfileEdges) {
    // Point counts at both ends of the profile table, for both blocks.
    struct Case {
        uint64_t profile;
        // With a zero first gain the count is 0 although 19 non-zero gains follow. Without any
        // zero the scan has to stop at the end of the array and report 20.
        bool first_zero;
        uint8_t count;
    } cases[] = {{0, true, 0}, {19, false, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE("profile " + std::to_string(c.profile));
        preset_bls();
        preset_dpcc(dpcc_before());
        bls_profile(c.profile, c.profile);
        dpcc_profile(c.profile, c.profile);
        // Points into the profile just filled, to replace its gains. They lie 320 bytes into a
        // black-level profile but at the start of a defect-pixel profile.
        float* bls_gains = reinterpret_cast<float*>(raw("ABLS") + 16 + c.profile * 404 + 320);
        float* dpcc_gains = reinterpret_cast<float*>(raw("ADPCC") + 16 + c.profile * 1080);
        Bytes bls = bls_auto_expected();
        Bytes dpcc = dpcc_auto_expected();
        bls.put<uint8_t>(4, c.count);
        dpcc.put<uint8_t>(8256, c.count);
        for (int i = 0; i < 20; ++i) {
            // Gains are multiples of 0.25, from 0.25 to 5.0, which a float holds exactly, so the
            // byte comparison is not disturbed by rounding.
            const float gain = c.first_zero && i == 0 ? 0.0f : 0.25f * static_cast<float>(i + 1);
            bls_gains[i] = dpcc_gains[i] = gain;
            bls.put(8 + 4 * i, gain);
            dpcc.put(8260 + 4 * i, gain);
        }
        EXPECT_EQ(KalDriverUnits_autoBlackLevelSubtraction_process(units), 0);
        EXPECT_EQ(KalDriverUnits_autoDefectPixelClusterCorrection_process(units), 0);
        EXPECT_TRUE(
            match_lines(calls(), {"OrxCamDeviceBlsGetConfig(dev, out) = 0",
                                  "OrxCamDeviceBlsSetConfig(dev, " + bls.logged() + ") = 0",
                                  "OrxCamDeviceDpccGetConfig(dev, out) = 0",
                                  "OrxCamDeviceDpccSetConfig(dev, " + dpcc.logged() + ") = 0"}));
    }
    // Profile index 20 (and past) is refused before any device call, also
    // when the manual unit hands over to the profiles.
    clear_traces();
    // 20 is the first index past the table. 1 << 32 has zeros in its low 32 bits, so a handler
    // that narrowed the index before checking it would accept it as profile 0.
    for (const uint64_t selected : {uint64_t{20}, uint64_t{1} << 32}) {
        // The data goes to profile 0 because there is no room in the table for the selected index.
        bls_profile(selected, 0);
        dpcc_profile(selected, 0);
        // Black-level mode 0 and defect-pixel mode 2 both lead to the profiles, so the two manual
        // handlers below meet the same refusal through their automatic counterparts.
        bls_record(0, 1);
        dpcc_record(2);
        clear_calls();
        EXPECT_EQ(KalDriverUnits_autoBlackLevelSubtraction_process(units),
                  KAL_STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(KalDriverUnits_autoDefectPixelClusterCorrection_process(units),
                  KAL_STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(KalDriverUnits_blackLevelSubtraction_process(units), KAL_STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(KalDriverUnits_defectPixelClusterCorrection_process(units),
                  KAL_STATUS_INVALID_ARGUMENT);
        // Not even GetConfig is made, so the index is checked before the device is touched.
        EXPECT_TRUE(calls().empty());
    }
    const auto refused = [](const char* source, const char* function) {
        return trace_line(source, 36, function, "invalid argument", KAL_STATUS_INVALID_ARGUMENT);
    };
    // The order follows the calls above. When a manual unit hands over, the automatic handler
    // traces first and the manual one then adds its own line, so four handler calls leave six
    // lines.
    const std::vector<std::string> once{
        refused(kAbls, kAblsProcess),
        refused(kAdpcc, kAdpccProcess),
        refused(kAbls, kAblsProcess),
        trace_line(kBls, 66, kBlsProcess, "invalid argument", KAL_STATUS_INVALID_ARGUMENT),
        refused(kAdpcc, kAdpccProcess),
        trace_line(kDpcc, 57, kDpccProcess, "invalid argument", KAL_STATUS_INVALID_ARGUMENT),
    };
    // The traces are not cleared between the two refused indexes, so the same six lines are
    // expected twice.
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(trace_texts(3), twice);
}

// Bit 0 of the read status picks the source: 0x81 reads the live status like 1, and 0x80 reads the
// configuration like 0.
TEST_F(RawUnits, BlackLevelStatisticsReadTheLiveOrTheManualLevels) {
    // In table mode the live levels are the gain point's (10 to 40), the
    // configuration's manual ones 100 to 103.
    preset_bls();
    struct Case {
        uint8_t read_status;
        const char* call;
        std::array<uint32_t, 4> levels;
    } cases[] = {
        {1, "OrxCamDeviceBlsGetStatus(dev, out) = 0", {10, 20, 30, 40}},
        {0x81, "OrxCamDeviceBlsGetStatus(dev, out) = 0", {10, 20, 30, 40}},
        {0, "OrxCamDeviceBlsGetConfig(dev, out) = 0", {100, 101, 102, 103}},
        {0x80, "OrxCamDeviceBlsGetConfig(dev, out) = 0", {100, 101, 102, 103}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("readStatus " + std::to_string(c.read_status));
        clear_calls();
        // The record is rewritten for each case, which puts its levels back to 1 to 4, so levels
        // left by the case before cannot pass for a fresh read.
        bls_record(1, 0x55, c.read_status);
        EXPECT_EQ(KalDriverUnits_blackLevelSubtraction_statistics(units), 0);
        EXPECT_TRUE(match_lines(calls(), {c.call}));
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(get<uint32_t>("BLS", 8 + 4 * i), c.levels[i]);
        }
        // The statistics replace the four levels only. Mode, switch and read status are inputs and
        // must come back unchanged.
        EXPECT_EQ(get<uint32_t>("BLS", 0), 1u);
        EXPECT_EQ(get<uint8_t>("BLS", 4), 0x55);
        EXPECT_EQ(get<uint8_t>("BLS", 24), c.read_status);
    }
}

// A fault at each step of the raw units: its trace line, the status passed
// through, and nothing after it.
TEST_F(RawUnits, AFailingStepIsTracedWithItsLineAndEndsTheHandler) {
    // These helpers fix the block and handler name, leaving the traced line and the status. A
    // fault in a profile path needs two of them, the automatic handler's line first and then the
    // caller's.
    const auto td = [](int line, int status) {
        return trace_line(kDpcc, line, kDpccProcess, device_text(status), status);
    };
    const auto tad = [](int line, int status) {
        return trace_line(kAdpcc, line, kAdpccProcess, device_text(status), status);
    };
    const auto tb = [](int line, int status) {
        return trace_line(kBls, line, kBlsProcess, device_text(status), status);
    };
    const auto tab = [](int line, int status) {
        return trace_line(kAbls, line, kAblsProcess, device_text(status), status);
    };
    const std::string dget = "OrxCamDeviceDpccGetConfig(dev, out) = 0";
    // The trailing * covers the configuration bytes and the result, so one pattern fits a
    // SetConfig that succeeds as well as one that is made to fail.
    const std::string dset = "OrxCamDeviceDpccSetConfig(dev, *";
    const std::string bget = "OrxCamDeviceBlsGetConfig(dev, out) = 0";
    const std::string bset = "OrxCamDeviceBlsSetConfig(dev, *";
    // A rule names a device call and the status it returns. A failed Enable gives the same trace
    // line in modes 1 and 2, since both end in the same step. A failed Disable is returned without
    // a trace line, hence its empty list.
    struct Case {
        UnitHandler handler;
        uint32_t mode;
        const char* rule;
        std::vector<std::string> calls;
        std::vector<std::string> traces;
    } cases[] = {
        {KalDriverUnits_defectPixelClusterCorrection_process,
         1,
         "OrxCamDeviceDpccGetConfig=-104",
         {"OrxCamDeviceDpccGetConfig(dev, out) = -104 injected"},
         {td(43, -104)}},
        {KalDriverUnits_defectPixelClusterCorrection_process,
         1,
         "OrxCamDeviceDpccSetConfig=-102",
         {dget, dset},
         {td(54, -102)}},
        {KalDriverUnits_defectPixelClusterCorrection_process,
         1,
         "OrxCamDeviceDpccEnable=-103",
         {dget, dset, "OrxCamDeviceDpccEnable(dev) = -103 injected"},
         {td(61, -103)}},
        {KalDriverUnits_defectPixelClusterCorrection_process,
         2,
         "OrxCamDeviceDpccGetConfig=-104",
         {"OrxCamDeviceDpccGetConfig(dev, out) = -104 injected"},
         {tad(42, -104), td(57, -104)}},
        {KalDriverUnits_defectPixelClusterCorrection_process,
         2,
         "OrxCamDeviceDpccSetConfig=-102",
         {dget, dset},
         {tad(66, -102), td(57, -102)}},
        {KalDriverUnits_defectPixelClusterCorrection_process,
         2,
         "OrxCamDeviceDpccEnable=-103",
         {dget, dset, "OrxCamDeviceDpccEnable(dev) = -103 injected"},
         {td(61, -103)}},
        {KalDriverUnits_defectPixelClusterCorrection_process,
         0,
         "OrxCamDeviceDpccDisable=-101",
         {"OrxCamDeviceDpccDisable(dev) = -101 injected"},
         {}},
        {KalDriverUnits_defectPixelClusterCorrection_statistics,
         1,
         "OrxCamDeviceDpccGetStatus=-106",
         {"OrxCamDeviceDpccGetStatus(dev, out) = -106 injected"},
         {trace_line(kDpcc, 83, kDpccStatistics, device_text(-106), -106)}},
        {KalDriverUnits_blackLevelSubtraction_process,
         1,
         "OrxCamDeviceBlsGetConfig=-104",
         {"OrxCamDeviceBlsGetConfig(dev, out) = -104 injected"},
         {tb(44, -104)}},
        {KalDriverUnits_blackLevelSubtraction_process,
         1,
         "OrxCamDeviceBlsSetConfig=-102",
         {bget, bset},
         {tb(60, -102)}},
        {KalDriverUnits_blackLevelSubtraction_process,
         0,
         "OrxCamDeviceBlsGetConfig=-104",
         {"OrxCamDeviceBlsGetConfig(dev, out) = -104 injected"},
         {tab(42, -104), tb(66, -104)}},
        {KalDriverUnits_blackLevelSubtraction_process,
         3,
         "OrxCamDeviceBlsSetConfig=-102",
         {bget, bset},
         {tab(66, -102), tb(66, -102)}},
        {KalDriverUnits_blackLevelSubtraction_statistics,
         1,
         "OrxCamDeviceBlsGetStatus=-106",
         {"OrxCamDeviceBlsGetStatus(dev, out) = -106 injected"},
         {trace_line(kBls, 83, kBlsStatistics, device_text(-106), -106)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rule) + " unitMode " + std::to_string(c.mode));
        // Removes the rule of the case before, so that the set-up runs without faults and only one
        // is in force per case.
        no_faults();
        preset_dpcc(dpcc_before());
        preset_bls();
        clear_traces();
        // Read status 1 sends the statistics cases to GetStatus, the call their rules make fail.
        // The mode goes into both records, so one loop serves both units.
        dpcc_record(c.mode, 1);
        dpcc_profile(1, 1);
        bls_record(c.mode, 1, 1);
        bls_profile(1, 1);
        // Set last, after the presets and records are in place, so that the fault meets the
        // handler under test.
        fail(c.rule);
        // The expected status is taken from the rule itself: from "OrxCamDeviceBlsSetConfig=-102"
        // the text after the equals sign gives -102.
        const int status = std::atoi(std::strchr(c.rule, '=') + 1);
        EXPECT_EQ(c.handler(units), status);
        EXPECT_TRUE(match_lines(calls(), c.calls));
        EXPECT_EQ(trace_texts(3), c.traces);
        // The device holds 0x0808 for this field and 10 or 100 for the first black level, so
        // copying anything out of a failed read would change the record.
        EXPECT_EQ(get<uint16_t>("DPCC", 6), 0xA1A2) << "a failed read leaves the record";
        EXPECT_EQ(get<uint32_t>("BLS", 8), 1u) << "a failed read leaves the record";
    }
}

TEST_F(RawUnits, BlackLevelCalibrationFailuresEndTheHandlerBeforeSetConfig) {
    preset_bls();
    // Manual mode with the switch clear, the path that needs the calibration and logs when it is
    // empty.
    bls_record(1, 0);
    // A logger that refuses the message: its status is traced and returned.
    calibration(0, 0);
    // With no logger the message cannot be delivered, and that status ends the handler. GetConfig
    // has already been made by then, but SetConfig must not follow.
    units->logger = nullptr;
    EXPECT_EQ(KalDriverUnits_blackLevelSubtraction_process(units), KAL_STATUS_INVALID_ARGUMENT);
    // Put back at once, because the units object is used again below.
    units->logger = logger;
    EXPECT_TRUE(match_lines(calls(), {"OrxCamDeviceBlsGetConfig(dev, out) = 0"}));
    EXPECT_EQ(trace_texts(3),
              (std::vector<std::string>{trace_line(kBls, 52, kBlsProcess, "invalid argument",
                                                   KAL_STATUS_INVALID_ARGUMENT)}));
    // Without a database (or without a units object) every handler stops
    // at its first step, before any device call.
    clear_calls();
    without_database([&] {
        // The null pointer goes through the same handlers and must give the same status and trace
        // lines as a missing database, so the check cannot rely on reading the object first.
        for (KalDriverUnits* object : {units, static_cast<KalDriverUnits*>(nullptr)}) {
            SCOPED_TRACE(object == nullptr ? "no units object" : "no database");
            // Cleared for each object, since the expected list holds exactly one line per handler.
            clear_traces();
            for (const UnitHandler handler :
                 {KalDriverUnits_blackLevelSubtraction_process,
                  KalDriverUnits_blackLevelSubtraction_statistics,
                  KalDriverUnits_autoBlackLevelSubtraction_process,
                  KalDriverUnits_defectPixelClusterCorrection_process,
                  KalDriverUnits_defectPixelClusterCorrection_statistics,
                  KalDriverUnits_autoDefectPixelClusterCorrection_process}) {
                EXPECT_EQ(handler(object), KAL_STATUS_INVALID_ARGUMENT);
            }
            EXPECT_TRUE(calls().empty());
            EXPECT_EQ(trace_texts(3),
                      (std::vector<std::string>{
                          trace_line(kBls, 34, kBlsProcess, "invalid argument", 2),
                          trace_line(kBls, 75, kBlsStatistics, "invalid argument", 2),
                          trace_line(kAbls, 31, kAblsProcess, "invalid argument", 2),
                          trace_line(kDpcc, 33, kDpccProcess, "invalid argument", 2),
                          trace_line(kDpcc, 75, kDpccStatistics, "invalid argument", 2),
                          trace_line(kAdpcc, 31, kAdpccProcess, "invalid argument", 2)}));
        }
    });
    // The one message attempted in this test met the null logger, and the handlers that stop at
    // their first step log nothing.
    EXPECT_TRUE(messages().empty());
}

// The wrappers take the driver instead of the units object. An inert driver gives status 0 with no
// device call, and clearing the flag on the same driver lets the handler run.
TEST_F(RawUnits, WrappersDoNothingForAnInertDriverAndRunTheirHandlerOtherwise) {
    using Wrapper = KalStatus (*)(KalDriver*);
    struct Case {
        Wrapper wrapper;
        const char* first_call;
    } cases[] = {
        {KalDriverDefectPixelClusterCorrection_process, "OrxCamDeviceDpccDisable(dev) = 0"},
        {KalDriverDefectPixelClusterCorrection_statistics,
         "OrxCamDeviceDpccGetConfig(dev, out) = 0"},
        {KalDriverBlackLevelSubtraction_process, "OrxCamDeviceBlsGetConfig(dev, out) = 0"},
        {KalDriverBlackLevelSubtraction_statistics, "OrxCamDeviceBlsGetConfig(dev, out) = 0"},
    };
    // Black-level mode 0 goes to the profiles, so a valid index has to be selected for the wrapper
    // to return 0.
    bls_profile(0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first_call);
        // Mode 0 makes the defect-pixel wrapper start with Disable and the black-level one with
        // the profile path's GetConfig, giving each a known first call.
        put<uint32_t>("DPCC", 0, 0);
        put<uint32_t>("BLS", 0, 0);
        clear_calls();
        driver->params.inert = 1;
        EXPECT_EQ(c.wrapper(driver), 0);
        EXPECT_TRUE(calls().empty());
        driver->params.inert = 0;
        EXPECT_EQ(c.wrapper(driver), 0);
        const auto lines = calls();
        // ASSERT rather than EXPECT, because the next line reads element 0 and an empty list has
        // none.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], c.first_call);
    }
}

}  // namespace
}  // namespace camflow_test
