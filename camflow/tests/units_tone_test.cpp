// Tone and image units against the simulated device: the calls each mode
// makes, the exact configuration each SetConfig receives (device offsets
// typed from the block descriptions, every field the record does not carry
// as the device reported it), the read-backs with their conversions, the
// demosaic order with its calibration fallback, and the failure traces.
#include <cmath>
#include <functional>
#include <limits>

#include "unit_harness.h"

namespace camflow_test {
namespace {

using Process = KalStatus (*)(KalDriverUnits*);

// The unit tests' driver, with a message logger that keeps what the units
// log (the calibration fallback's message).
class ToneUnits : public UnitHarness {
  protected:
    // The flag is set in the constructor because GoogleTest constructs the fixture before it runs
    // SetUp(), so the choice is already made when the harness prepares the test.
    ToneUnits() { keep_messages = true; }
};

// ---- The standard units: gamma, global and local WDR, companding, edge
// enhancement, lens shading. Each gives a device configuration that differs
// from the block's defaults, the record's manual values, and the structure
// SetConfig must receive, built from the offsets of the block description.

using SetConfig = int32_t (*)(OrxCamDeviceHandle, const void*);

// One row per unit, shared by all the modes of the first test. The record is filled through
// record(), the device is preloaded with device_before(), and expected() is what the device must
// receive once the two are merged in manual mode.
struct StandardCase {
    // Selects the unit's raw record in the harness. It differs from the block word: "WDR_3_1" goes
    // with "Wdr", and "GWDR" with "GWdr".
    const char* key;
    const char* block;  // the device functions' block word
    Process process;
    const char* selector;  // "1, " for the curve set of Cpd, else ""
    SetConfig set_config;
    // Built anew on each call, so a case that edits its bytes cannot disturb another mode's run.
    std::function<Bytes()> device_before;
    std::function<void(uint8_t*)> record;  // fills the raw record
    std::function<Bytes()> expected;
};

// Device layout of 48 bytes: a switch word at 0, a float at 4, 17 curve points of 16 bits at 8 to
// 41, two bytes at 42 and 43, a word at 44. The values differ from those of gc_record, so a field
// the handler forgets to write shows up in the comparison.
Bytes gc_before() {
    Bytes c(48);
    c.put<uint32_t>(0, 0xFFFFFFFFu).put(4, 1.5f).fill<uint16_t>(8, 17, 0x0101);
    c.put<uint8_t>(42, 0xAB).put<uint8_t>(43, 0xCD);  // not in the record: kept
    // All bits are set so that the 16-bit record value must be widened with zeros: after 0x1234 is
    // written the whole word has to read 0x00001234, not 0xFFFF1234.
    c.put<uint32_t>(44, 0xFFFFFFFFu);
    return c;
}
// Record offsets are not the device's. The curve starts at 4 instead of 8, and the values behind
// it come in another order: 38 goes to device word 44, byte 40 to device word 0, and the float at
// 44 to device 4.
void gc_record(uint8_t* r) {
    for (uint16_t i = 0; i < 17; ++i) {
        // Steps of 3 give each point its own value, 0x1000 up to 0x1030, so a shifted or repeated
        // point is noticed.
        poke<uint16_t>(r, 4 + 2 * i, static_cast<uint16_t>(0x1000 + 3 * i));
    }
    poke<uint16_t>(r, 38, 0x1234);
    poke<uint8_t>(r, 40, 7);
    poke<float>(r, 44, 2.4f);
}
// Starts from the reported configuration and overwrites just what the record carries, which leaves
// 0xAB and 0xCD at 42 and 43 in place. A handler that began from a zeroed structure would fail on
// those two bytes.
Bytes gc_expected() {
    Bytes c = gc_before();
    c.put<uint32_t>(0, 7).put(4, 2.4f).put<uint32_t>(44, 0x1234);
    for (uint16_t i = 0; i < 17; ++i) {
        c.put<uint16_t>(8 + 2 * i, static_cast<uint16_t>(0x1000 + 3 * i));
    }
    return c;
}

// Device layout of 80 bytes: a word at 0, 16-bit values at 4 and 6, a float at 8, 33 curve points
// at 12 to 77, and two trailing bytes that must survive the manual update.
Bytes gwdr_before() {
    Bytes c(80);
    c.put<uint32_t>(0, 0xFFFFFFFFu).put<uint16_t>(4, 0x7777).put<uint16_t>(6, 0x6666);
    c.put(8, 0.5f).fill<uint16_t>(12, 33, 0x0202);
    c.put<uint8_t>(78, 0xEE).put<uint8_t>(79, 0xEF);  // not in the record: kept
    return c;
}
// The record keeps its curve at 4 to 69 and the scalars behind it. The two 16-bit values swap
// their order on the way: record 76 lands at device 6, and record 80 at device 4.
void gwdr_record(uint8_t* r) {
    for (uint16_t i = 0; i < 33; ++i) {
        poke<uint16_t>(r, 4 + 2 * i, static_cast<uint16_t>(0x2000 + 5 * i));
    }
    poke<float>(r, 72, 0.75f);
    poke<uint16_t>(r, 76, 0x0A0B);
    // The top bit of this byte is set, so a sign extension on the way to the 32-bit device word
    // would give 0xFFFFFF91 instead of the expected 0x91.
    poke<uint8_t>(r, 78, 0x91);
    poke<uint16_t>(r, 80, 0x0C0D);
}
Bytes gwdr_expected() {
    Bytes c = gwdr_before();
    c.put<uint32_t>(0, 0x91).put<uint16_t>(4, 0x0C0D).put<uint16_t>(6, 0x0A0B).put(8, 0.75f);
    for (uint16_t i = 0; i < 33; ++i) {
        c.put<uint16_t>(12 + 2 * i, static_cast<uint16_t>(0x2000 + 5 * i));
    }
    return c;
}

// The whole configuration is three bytes, and the record supplies all three, so nothing of these
// values may remain after a manual update.
Bytes wdr_before() {
    Bytes c(3);
    c.put<uint8_t>(0, 0xF1).put<uint8_t>(1, 0xF2).put<uint8_t>(2, 0xF3);
    return c;
}
void wdr_record(uint8_t* r) {
    // A 16-bit record field feeds a single device byte. The high half, 0x12, is dropped, and the
    // test fails if it spills into a neighbouring byte.
    poke<uint16_t>(r, 4, 0x1234);  // only 0x34 reaches the device
    poke<uint8_t>(r, 6, 0x56);
    poke<uint8_t>(r, 7, 0x78);
}
// The bytes change places: record 7 goes to device 0, the low byte of record 4 to device 1, and
// record 6 to device 2. Three different values make a wrong order visible.
Bytes wdr_expected() {
    Bytes c(3);
    c.put<uint8_t>(0, 0x78).put<uint8_t>(1, 0x34).put<uint8_t>(2, 0x56);
    return c;
}

// Two curves of 64 words fill bytes 0 to 511, followed by one word at 512.
Bytes cpd_before() {
    Bytes c(516);
    c.fill<uint32_t>(0, 128, 0x0F0F0F0Fu).put<uint32_t>(512, 0xFFFFFFFFu);
    return c;
}
// Both curves sit 24 bytes further on than in the device structure: 0 becomes 24, 256 becomes 280,
// and the word at 512 becomes a byte at 536. The different bases and steps, 1 and 7, keep the
// curves from being mistaken for each other.
void cpd_record(uint8_t* r) {
    for (uint32_t i = 0; i < 64; ++i) {
        poke<uint32_t>(r, 24 + 4 * i, 0x10000 + i);
        poke<uint32_t>(r, 280 + 4 * i, 0x20000 + 7 * i);
    }
    poke<uint8_t>(r, 536, 3);
}
// Built from an empty structure and not from cpd_before(), because the record covers all 516 bytes
// and nothing reported by the device is left over.
Bytes cpd_expected() {
    Bytes c(516);
    for (uint32_t i = 0; i < 64; ++i) {
        c.put<uint32_t>(4 * i, 0x10000 + i).put<uint32_t>(256 + 4 * i, 0x20000 + 7 * i);
    }
    c.put<uint32_t>(512, 3);
    return c;
}

// The record covers just the last 16 bytes, 408 to 423, of the 424. The large middle part
// therefore tests the rule that a manual update must carry the reported configuration along.
Bytes ee_before() {
    Bytes c(424);
    c.put<uint32_t>(0, 1);
    for (uint32_t i = 4; i < 408; ++i) {
        // Neighbouring bytes differ by 13 modulo 256, so a copy that is off by one byte does not
        // match. The pattern starts at 53 for i = 4 and repeats after 256 bytes.
        c.put<uint8_t>(i, static_cast<uint8_t>(i * 13 + 1));  // not in the record: kept
    }
    c.put<uint32_t>(408, 0xFFFFFFFFu).put<uint16_t>(412, 0xFFFF).put<uint16_t>(414, 0xFFFF);
    c.fill<uint8_t>(416, 8, 0xFF);
    return c;
}
// The layout from 4 to 19 is the device's 408 to 423 moved down by 404, with the same widths and
// the same order.
void ee_record(uint8_t* r) {
    poke<uint32_t>(r, 4, 0x01020304);
    poke<uint16_t>(r, 8, 0x0506);
    poke<uint16_t>(r, 10, 0x0708);
    for (uint8_t i = 0; i < 8; ++i) {
        poke<uint8_t>(r, 12 + i, static_cast<uint8_t>(0xA0 + i));
    }
}
Bytes ee_expected() {
    Bytes c = ee_before();
    // Word 0 was preset to 1 and must arrive as 0, although no record value is set for it. This is
    // the one place where the handler changes a reported field by itself.
    c.put<uint32_t>(0, 0).put<uint32_t>(408, 0x01020304).put<uint16_t>(412, 0x0506);
    c.put<uint16_t>(414, 0x0708);
    for (uint8_t i = 0; i < 8; ++i) {
        c.put<uint8_t>(416 + i, static_cast<uint8_t>(0xA0 + i));
    }
    return c;
}

// Lens shading: four tables of 17 by 17, table after table, row after row,
// then eight x sizes and eight y sizes.
uint16_t shading(int table, int row, int column) {
    // Gives each of the 1156 entries its own value. A column adds at most 16, below the row step
    // of 40, and a table spans at most 657, below the table step of 1000. The last entry is 3000 +
    // 640 + 16 + 1 = 3657, well inside 16 bits.
    return static_cast<uint16_t>(1000 * table + 40 * row + column + 1);
}
// The four tables take 4 * 17 * 17 = 1156 entries, or 2312 bytes. The 16 sizes add 32 bytes, which
// gives the 2344 in all.
Bytes lsc_before() {
    Bytes c(2344);
    c.fill<uint16_t>(0, 1156, 0x0400).fill<uint16_t>(2312, 16, 0x0909);
    return c;
}
void lsc_record(uint8_t* r) {
    for (int table = 0; table < 4; ++table) {
        for (int row = 0; row < 17; ++row) {
            for (int column = 0; column < 17; ++column) {
                // A row is 17 * 2 = 34 bytes and a table 17 * 34 = 578. The leading 4 skips the
                // mode word of the record; for example table 1, row 2, column 3 is at 4 + 578 + 68
                // + 6 = 656.
                poke<uint16_t>(r, 4 + 578 * table + 34 * row + 2 * column,
                               shading(table, row, column));
            }
        }
    }
    for (uint16_t i = 0; i < 8; ++i) {
        // The x sizes take 2316 to 2331 and the y sizes 2332 to 2347. Their high bytes, 1 and 2,
        // tell the two groups apart if they are swapped.
        poke<uint16_t>(r, 2316 + 2 * i, static_cast<uint16_t>(0x100 + i));
        poke<uint16_t>(r, 2332 + 2 * i, static_cast<uint16_t>(0x200 + i));
    }
}
// The record fills the structure completely, so an empty one is the right start. Offsets are the
// record's less 4, and shading() is shared with lsc_record so that both sides agree on each entry.
Bytes lsc_expected() {
    Bytes c(2344);
    for (int table = 0; table < 4; ++table) {
        for (int row = 0; row < 17; ++row) {
            for (int column = 0; column < 17; ++column) {
                c.put<uint16_t>(578 * table + 34 * row + 2 * column, shading(table, row, column));
            }
        }
    }
    for (uint16_t i = 0; i < 8; ++i) {
        c.put<uint16_t>(2312 + 2 * i, static_cast<uint16_t>(0x100 + i));
        c.put<uint16_t>(2328 + 2 * i, static_cast<uint16_t>(0x200 + i));
    }
    return c;
}

// Cpd's curve set 1.
int32_t cpd_set_config(OrxCamDeviceHandle device, const void* config) {
    // Binds the curve set so that Cpd fits the two-argument SetConfig type. The 1 must agree with
    // the selector "1, " in the table of cases, since the preset and the handler have to work on
    // the same set.
    return OrxCamDeviceCpdSetConfig(device, 1, config);
}

// The selector is pasted into the expected call text in front of the configuration, so it carries
// its own comma and space, and stays empty for blocks whose functions take the device alone.
std::vector<StandardCase> standard_cases() {
    return {
        {"GC", "Gc", KalDriverUnits_gammaCorrection_process, "", OrxCamDeviceGcSetConfig, gc_before,
         gc_record, gc_expected},
        {"GWDR", "GWdr", KalDriverUnits_globalWideDynamicRange_process, "",
         OrxCamDeviceGWdrSetConfig, gwdr_before, gwdr_record, gwdr_expected},
        {"WDR_3_1", "Wdr", KalDriverUnits_wideDynamicRange_3_1_process, "",
         OrxCamDeviceWdrSetConfig, wdr_before, wdr_record, wdr_expected},
        {"CPD_1_1", "Cpd", KalDriverUnits_compand_1_1_process, "1, ", cpd_set_config, cpd_before,
         cpd_record, cpd_expected},
        {"EE", "Ee", KalDriverUnits_edgeEnhance_process, "", OrxCamDeviceEeSetConfig, ee_before,
         ee_record, ee_expected},
        {"LSC", "Lsc", KalDriverUnits_lensShadingCorrection_process, "", OrxCamDeviceLscSetConfig,
         lsc_before, lsc_record, lsc_expected},
    };
}

// Cpd switches its expansion; the others the block itself.
std::string switch_call(const StandardCase& u, bool on) {
    // Held as a std::string so that the comparison below looks at the characters and not at the
    // pointers.
    const std::string block = u.block;
    if (block == "Cpd") {
        return std::string("OrxCamDeviceCpdExpand") + (on ? "Enable" : "Disable");
    }
    return "OrxCamDevice" + block + (on ? "Enable" : "Disable");
}

class ToneStandard : public ToneUnits {
  protected:
    // Puts the unit's device state in place through the same SetConfig the handler uses. It has to
    // run before process(), since manual mode reads this configuration back and merges the record
    // into it.
    void preset(const StandardCase& u) { preset_block(u.set_config, u.device_before()); }
};

TEST_F(ToneStandard, EachModeMakesItsCallsWithTheRecordsFieldsOverTheReportedConfiguration) {
    for (const StandardCase& u : standard_cases()) {
        const std::string prefix = std::string("OrxCamDevice") + u.block;
        // Computed once per unit because the manual result does not depend on the loop over the
        // modes. The logged form of the bytes lets one text comparison check the complete
        // structure.
        const std::string manual_set =
            prefix + "SetConfig(dev, " + u.selector + u.expected().logged() + ") = 0";
        // 0 and 1 have their own paths, while 2 and 5 stand for the remaining values, which must
        // behave alike.
        for (const uint32_t mode : {0u, 1u, 2u, 5u}) {
            SCOPED_TRACE(std::string(u.key) + " unitMode " + std::to_string(mode));
            preset(u);
            // The record functions write from offset 4 upward, so the mode word at 0 set next does
            // not collide with them. The manual values are present in all four modes, which shows
            // that the modes other than 1 leave them unused.
            u.record(raw(u.key));
            put<uint32_t>(u.key, 0, mode);
            std::vector<std::string> expected;
            if (mode == 0) {
                expected = {switch_call(u, false) + "(dev) = 0"};
            } else if (mode == 1) {
                // The order matters: the read must come first because its result is the base for
                // the write, and the block is switched on after its new configuration has been
                // set.
                expected = {prefix + "GetConfig(dev, " + u.selector + "out) = 0", manual_set,
                            switch_call(u, true) + "(dev) = 0"};
            } else {
                // No automatic handler: the block runs on as it is.
                expected = {switch_call(u, true) + "(dev) = 0"};
            }
            EXPECT_EQ(u.process(units), 0);
            EXPECT_TRUE(match_lines(calls(), expected));
            EXPECT_TRUE(traces().empty());
        }
    }
}

TEST_F(ToneStandard, AFailingStepIsTracedWithItsLineAndEndsTheHandler) {
    struct Case {
        const char* key;
        Process process;
        const char* source;
        const char* function;
        // Written as function=status. The named device call is made to return that status, and the
        // same number is later taken out of this text as the expected result.
        const char* rule;
        uint32_t mode;
        // The source line the handler's trace must report. Moving code in a unit's source changes
        // this number, so the table has to be updated together with the handlers.
        int line;  // 0: returned without a trace
        // The last entry is the failing call itself. Any further call by the handler would make
        // the list too long, which is how the test shows that the handler stopped there. An entry
        // ending in * leaves the rest of the logged text unchecked.
        std::vector<std::string> calls;
    } cases[] = {
        {"GC",
         KalDriverUnits_gammaCorrection_process,
         "gamma_correction",
         "KalDriverUnits_gammaCorrection_process",
         "OrxCamDeviceGcGetConfig=-104",
         1,
         43,
         {"OrxCamDeviceGcGetConfig(dev, out) = -104 injected"}},
        {"GWDR",
         KalDriverUnits_globalWideDynamicRange_process,
         "global_wide_dynamic_range",
         "KalDriverUnits_globalWideDynamicRange_process",
         "OrxCamDeviceGWdrSetConfig=-102",
         1,
         54,
         {"OrxCamDeviceGWdrGetConfig(dev, out) = 0", "OrxCamDeviceGWdrSetConfig(dev, *"}},
        {"WDR_3_1",
         KalDriverUnits_wideDynamicRange_3_1_process,
         "wide_dynamic_range_3_1",
         "KalDriverUnits_wideDynamicRange_3_1_process",
         "OrxCamDeviceWdrEnable=-103",
         1,
         61,
         {"OrxCamDeviceWdrGetConfig(dev, out) = 0", "OrxCamDeviceWdrSetConfig(dev, *",
          "OrxCamDeviceWdrEnable(dev) = -103 injected"}},
        {"CPD_1_1",
         KalDriverUnits_compand_1_1_process,
         "compand_1_1",
         "KalDriverUnits_compand_1_1_process",
         "OrxCamDeviceCpdGetConfig=-109",
         1,
         43,
         {"OrxCamDeviceCpdGetConfig(dev, 1, out) = -109 injected"}},
        {"CPD_1_1",
         KalDriverUnits_compand_1_1_process,
         "compand_1_1",
         "KalDriverUnits_compand_1_1_process",
         "OrxCamDeviceCpdExpandEnable=-103",
         2,
         61,
         {"OrxCamDeviceCpdExpandEnable(dev) = -103 injected"}},
        {"EE",
         KalDriverUnits_edgeEnhance_process,
         "edge_enhance",
         "KalDriverUnits_edgeEnhance_process",
         "OrxCamDeviceEeSetConfig=-102",
         1,
         54,
         {"OrxCamDeviceEeGetConfig(dev, out) = 0", "OrxCamDeviceEeSetConfig(dev, *"}},
        {"LSC",
         KalDriverUnits_lensShadingCorrection_process,
         "lens_shading_correction",
         "KalDriverUnits_lensShadingCorrection_process",
         "OrxCamDeviceLscEnable=-101",
         3,
         61,
         {"OrxCamDeviceLscEnable(dev) = -101 injected"}},
        {"LSC",
         KalDriverUnits_lensShadingCorrection_process,
         "lens_shading_correction",
         "KalDriverUnits_lensShadingCorrection_process",
         "OrxCamDeviceLscDisable=-101",
         0,
         0,
         {"OrxCamDeviceLscDisable(dev) = -101 injected"}},
        {"GC",
         KalDriverUnits_gammaCorrection_process,
         "gamma_correction",
         "KalDriverUnits_gammaCorrection_process",
         "OrxCamDeviceGcDisable=-105",
         0,
         0,
         {"OrxCamDeviceGcDisable(dev) = -105 injected"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rule) + " unitMode " + std::to_string(c.mode));
        // Faults, calls and traces of the previous case are dropped first. A rule left over from
        // an earlier row could otherwise stop the handler at the wrong step.
        no_faults();
        clear_calls();
        clear_traces();
        put<uint32_t>(c.key, 0, c.mode);
        fail(c.rule);
        // Reads the status behind the equals sign, so "OrxCamDeviceGcGetConfig=-104" gives -104.
        // Every rule in the table must contain an '=', as strchr would return null without one.
        const int status = std::atoi(std::strchr(c.rule, '=') + 1);
        EXPECT_EQ(c.process(units), status);
        EXPECT_TRUE(match_lines(calls(), c.calls));
        std::vector<std::string> expected;
        if (c.line != 0) {
            expected.push_back(
                trace_line(c.source, c.line, c.function, device_text(status), status));
        }
        EXPECT_EQ(trace_texts(3), expected);
    }
}

TEST_F(ToneStandard, StatisticsReadTheConfigurationBackWithItsConversions) {
    // Gamma: a switch word of 5 is stored as 1, the word at 44 as its low 16
    // bits. Global WDR: the word 0x105 at 0 as its low byte 5.
    Bytes gc(48);
    // 5 and 0x00054321 are chosen because a plain copy would show: the byte at record 40 must
    // become 1 and not 5, and the 16-bit value at 38 must become 0x4321 with the 5 above it cut
    // off.
    gc.put<uint32_t>(0, 5).put(4, 1.8f).put<uint32_t>(44, 0x00054321);
    for (uint16_t i = 0; i < 17; ++i) {
        gc.put<uint16_t>(8 + 2 * i, static_cast<uint16_t>(50 * i));
    }
    ASSERT_EQ(OrxCamDeviceGcSetConfig(device(), gc.data().data()), 0);
    Bytes gwdr(80);
    // The switch word follows another rule here than in gamma. 0x105 keeps its low byte, 5, and is
    // not reduced to 1.
    gwdr.put<uint32_t>(0, 0x105).put<uint16_t>(4, 0x4444).put<uint16_t>(6, 0x6666).put(8, 0.25f);
    for (uint16_t i = 0; i < 33; ++i) {
        gwdr.put<uint16_t>(12 + 2 * i, static_cast<uint16_t>(30 * i + 1));
    }
    ASSERT_EQ(OrxCamDeviceGWdrSetConfig(device(), gwdr.data().data()), 0);
    Bytes ee(424);
    ee.put<uint32_t>(408, 0xCAFEF00D).put<uint16_t>(412, 0x1111).put<uint16_t>(414, 0x2222);
    // Eight different bytes written at once. They are read back below as one 64-bit value too, so
    // the check covers the order of all eight.
    ee.put<uint64_t>(416, 0x0807060504030201ull);
    ASSERT_EQ(OrxCamDeviceEeSetConfig(device(), ee.data().data()), 0);
    // The three SetConfig calls above are setup. They are removed so that the list compared later
    // holds the reads alone.
    clear_calls();
    // Three different modes, so that a statistics call that wrote to word 0 of its record would be
    // noticed, whatever mode it wrote.
    put<uint32_t>("GC", 0, 2);
    put<uint32_t>("GWDR", 0, 3);
    put<uint32_t>("EE", 0, 1);

    EXPECT_EQ(KalDriverUnits_gammaCorrection_statistics(units), 0);
    EXPECT_EQ(get<uint8_t>("GC", 40), 1);
    EXPECT_EQ(get<float>("GC", 44), 1.8f);
    EXPECT_EQ(get<uint16_t>("GC", 38), 0x4321);
    EXPECT_EQ(get<uint16_t>("GC", 4), 0);
    // The last of the 17 points, 50 * 16 = 800. Together with the first point it pins both the
    // start and the length of the copied curve.
    EXPECT_EQ(get<uint16_t>("GC", 4 + 2 * 16), 800);

    EXPECT_EQ(KalDriverUnits_globalWideDynamicRange_statistics(units), 0);
    EXPECT_EQ(get<uint8_t>("GWDR", 78), 5);
    EXPECT_EQ(get<uint16_t>("GWDR", 80), 0x4444);
    EXPECT_EQ(get<uint16_t>("GWDR", 76), 0x6666);
    EXPECT_EQ(get<float>("GWDR", 72), 0.25f);
    EXPECT_EQ(get<uint16_t>("GWDR", 4), 1);
    // The last of the 33 points, 30 * 32 + 1 = 961.
    EXPECT_EQ(get<uint16_t>("GWDR", 4 + 2 * 32), 961);

    EXPECT_EQ(KalDriverUnits_edgeEnhance_statistics(units), 0);
    EXPECT_EQ(get<uint32_t>("EE", 4), 0xCAFEF00Du);
    EXPECT_EQ(get<uint16_t>("EE", 8), 0x1111);
    EXPECT_EQ(get<uint16_t>("EE", 10), 0x2222);
    EXPECT_EQ(get<uint64_t>("EE", 12), 0x0807060504030201ull);

    // The unit modes are the host's, never read back.
    EXPECT_EQ(get<uint32_t>("GC", 0), 2u);
    EXPECT_EQ(get<uint32_t>("GWDR", 0), 3u);
    EXPECT_EQ(get<uint32_t>("EE", 0), 1u);
    EXPECT_TRUE(match_lines(calls(), {"OrxCamDeviceGcGetConfig(dev, out) = 0",
                                      "OrxCamDeviceGWdrGetConfig(dev, out) = 0",
                                      "OrxCamDeviceEeGetConfig(dev, out) = 0"}));

    // A switch word of 0 comes back as 0; a failed read leaves the record.
    gc.put<uint32_t>(0, 0);
    ASSERT_EQ(OrxCamDeviceGcSetConfig(device(), gc.data().data()), 0);
    EXPECT_EQ(KalDriverUnits_gammaCorrection_statistics(units), 0);
    EXPECT_EQ(get<uint8_t>("GC", 40), 0);
    // 9 is a value the conversion cannot produce, since it stores 0 or 1. Finding it unchanged
    // after the failed read proves that the record was not touched.
    put<uint8_t>("GC", 40, 9);
    fail("OrxCamDeviceGcGetConfig=-104");
    EXPECT_EQ(KalDriverUnits_gammaCorrection_statistics(units), -104);
    EXPECT_EQ(get<uint8_t>("GC", 40), 9);
    EXPECT_EQ(trace_texts(3),
              (std::vector<std::string>{trace_line("gamma_correction", 83,
                                                   "KalDriverUnits_gammaCorrection_statistics",
                                                   device_text(-104), -104)}));
}

TEST_F(ToneStandard, WdrStatisticsClearTheManualValuesWithoutAskingTheDevice) {
    // The device gets non-zero values and is switched on, so the zeros expected below cannot have
    // come from reading it.
    ASSERT_EQ(OrxCamDeviceWdrSetConfig(device(), wdr_before().data().data()), 0);
    ASSERT_EQ(OrxCamDeviceWdrEnable(device()), 0);
    clear_calls();
    put<uint32_t>("WDR_3_1", 0, 1);
    // Sets the four bytes at 4 to 7, which hold all the manual values: the 16-bit one at 4 and the
    // bytes at 6 and 7. One 32-bit read then shows whether all of them were cleared.
    put<uint32_t>("WDR_3_1", 4, 0xFFFFFFFFu);
    EXPECT_EQ(KalDriverUnits_wideDynamicRange_3_1_statistics(units), 0);
    EXPECT_EQ(get<uint32_t>("WDR_3_1", 4), 0u);
    EXPECT_EQ(get<uint32_t>("WDR_3_1", 0), 1u);
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(traces().empty());

    // Without a database the query fails and is traced.
    without_database([&] {
        // The handler makes no device call here, so the status comes from the failed query itself
        // and is returned unchanged.
        EXPECT_EQ(KalDriverUnits_wideDynamicRange_3_1_statistics(units),
                  KAL_STATUS_INVALID_ARGUMENT);
    });
    EXPECT_EQ(trace_texts(3),
              (std::vector<std::string>{trace_line(
                  "wide_dynamic_range_3_1", 75, "KalDriverUnits_wideDynamicRange_3_1_statistics",
                  "invalid argument", KAL_STATUS_INVALID_ARGUMENT)}));
}

// ---- Demosaic.

constexpr const char* kDmsc = "demosaic_1_1";
constexpr const char* kDmscProcess = "KalDriverUnits_deMosaic_1_1_process";
constexpr const char* kDmscStatistics = "KalDriverUnits_deMosaic_1_1_statistics";

class Demosaic : public ToneUnits {
  protected:
    // The device's configuration before the unit runs; bytes 2 and 3 are in
    // no record field.
    Bytes device_before() {
        // The configuration is 40 bytes long. Its values are unlike those of the record and the
        // calibration, so the comparison tells from which of the three sources each field was
        // taken.
        Bytes c(40);
        c.put<uint16_t>(0, 0x7E7E).put<uint8_t>(2, 0x5A).put<uint8_t>(3, 0x5B);
        c.put<uint32_t>(4, 0xFFFFFFFFu).put<uint32_t>(8, 0xFFFFFFFFu);
        c.put<uint32_t>(12, 0xA1).put<uint32_t>(16, 0xA2).put<uint32_t>(20, 0xA3);
        c.put<uint32_t>(24, 0xA4).put(28, 9.5f).put(32, -9.5f);
        c.put<int16_t>(36, -77).put<int16_t>(38, 77);
        return c;
    }
    // Traces are cleared as well, so that a case which loops over several runs sees the traces of
    // its own run alone.
    void preset() {
        preset_block(OrxCamDeviceDmscSetConfig, device_before());
        clear_traces();
    }
    // The three switch bytes vary with the case, while the other values are fixed. Most 16-bit
    // values at the end are named after their offset, 0x0836 for 36, which makes a mix-up easy to
    // read in a failure message.
    void manual_record(uint32_t mode, uint8_t cac, uint8_t filter, uint8_t use_record) {
        put<uint32_t>("DMSC_1_1", 0, mode);
        put<uint8_t>("DMSC_1_1", 4, cac);
        put<uint8_t>("DMSC_1_1", 5, filter);
        put<uint8_t>("DMSC_1_1", 6, use_record);
        // The threshold, 0x21, is the 33 that the expected SetThreshold call shows. It travels by
        // its own device call and is not part of the configuration structure.
        put<uint8_t>("DMSC_1_1", 7, 0x21);
        put<uint32_t>("DMSC_1_1", 8, 0x11111111);
        put<uint32_t>("DMSC_1_1", 12, 0x22222222);
        put<uint32_t>("DMSC_1_1", 16, 0x33333333);
        put<uint32_t>("DMSC_1_1", 20, 0x44444444);
        put<float>("DMSC_1_1", 24, 1.25f);
        put<int16_t>("DMSC_1_1", 28, -300);
        put<int16_t>("DMSC_1_1", 30, 300);
        put<float>("DMSC_1_1", 32, 2.75f);
        put<uint16_t>("DMSC_1_1", 36, 0x0836);
        put<uint16_t>("DMSC_1_1", 38, 0x0838);
        put<uint16_t>("DMSC_1_1", 40, 0x0840);
    }
    // Record 36, 38 and 40 over a configuration.
    static Bytes& with_values(Bytes& c) {
        // These three values come from the record whichever source supplies the rest. The first
        // two cross over, record 36 to device 8 and record 38 to device 4, and both are widened
        // from 16 to 32 bits, so the preset 0xFFFFFFFF must become 0x00000836 and 0x00000838. The
        // argument itself is changed, and the returned reference is to that same object.
        return c.put<uint32_t>(8, 0x0836).put<uint32_t>(4, 0x0838).put<uint16_t>(0, 0x0840);
    }
    // The four words move up by 4, from record 8 to 23 to device 12 to 27. The floats and the
    // signed pair change order: record 24 goes to 28, record 32 to 32, and the pair at 28 and 30
    // to 36 and 38.
    Bytes from_record() {
        Bytes c = device_before();
        c.put<uint32_t>(12, 0x11111111).put<uint32_t>(16, 0x22222222);
        c.put<uint32_t>(20, 0x33333333).put<uint32_t>(24, 0x44444444);
        c.put(28, 1.25f).put(32, 2.75f).put<int16_t>(36, -300).put<int16_t>(38, 300);
        return with_values(c);
    }

    // The calibration record's demosaic section (pointer at 352): one
    // element of 148 bytes.
    void calibration(bool present, uint64_t count, float at116 = -3.7f, float at120 = 70000.9f) {
        // Count and presence are set independently, so a test can have a section that exists but
        // is empty, or a record that is absent although its section has an element. The integer
        // values carry their own offset, 0xC124 for 124.
        Bytes element(148);
        element.put(116, at116).put(120, at120).put<uint32_t>(124, 0xC124);
        element.put<uint32_t>(128, 0xC128).put(132, 13.2f).put<uint32_t>(136, 0xC136);
        element.put<uint32_t>(140, 0xC140).put(144, 14.4f);
        calibration_section(352, std::move(element), count);
        calibration_present(present ? 1 : 0);
    }
    // The element's order is unrelated to the device's: 136, 124, 140 and 128 supply the words at
    // 12, 16, 20 and 24, and the floats at 144 and 132 go to 28 and 32. The defaults are the
    // converted forms of the defaults of calibration(): -3.7 becomes -3, and 70000.9 becomes 70000
    // - 65536 = 4464.
    Bytes from_calibration(int16_t at36 = -3, int16_t at38 = 4464) {
        Bytes c = device_before();
        c.put<uint32_t>(12, 0xC136).put<uint32_t>(16, 0xC124);
        c.put<uint32_t>(20, 0xC140).put<uint32_t>(24, 0xC128);
        c.put(28, 14.4f).put(32, 13.2f).put<int16_t>(36, at36).put<int16_t>(38, at38);
        return with_values(c);
    }
    // The fixed sequence of manual mode: read, the two switches, the merged configuration, the
    // threshold, and the enable last, when everything else is in place.
    std::vector<std::string> manual_calls(bool cac, bool filter, const Bytes& set) {
        return {"OrxCamDeviceDmscGetConfig(dev, out) = 0",
                std::string("OrxCamDeviceDmscCac") + (cac ? "Enable" : "Disable") + "(dev) = 0",
                std::string("OrxCamDeviceDmscFlt") + (filter ? "Enable" : "Disable") + "(dev) = 0",
                "OrxCamDeviceDmscSetConfig(dev, " + set.logged() + ") = 0",
                "OrxCamDeviceDmscSetThreshold(dev, 33) = 0",
                "OrxCamDeviceDmscEnable(dev) = 0"};
    }
};

TEST_F(Demosaic, ManualRunsInItsOrderWithTheValuesFromTheRecordOrTheCalibration) {
    struct Case {
        const char* name;
        uint8_t cac, filter, use_record;
        bool present;
        uint64_t count;
        // Together with logged this names the source of the values: the record, else the
        // calibration when logged is false, else the device's own values with the message
        // expected.
        bool from_record;  // else: from calibration when present and counted, else kept
        bool logged;
    } cases[] = {
        {"record values, both switches on", 1, 1, 1, true, 1, true, false},
        {"switch bytes use bit 0 only", 2, 3, 3, true, 1, true, false},
        {"calibration element 0", 0, 1, 0, true, 2, false, false},
        {"all switches clear, calibration absent", 0, 0, 0, false, 1, false, true},
        {"calibration present but its section empty", 1, 0, 0, true, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        preset();
        // The result is dropped on purpose: the call is made so that messages kept from an earlier
        // case do not count for this one.
        messages();
        manual_record(1, c.cac, c.filter, c.use_record);
        calibration(c.present, c.count);
        Bytes set = device_before();
        if (c.from_record) {
            set = from_record();
        } else if (!c.logged) {
            set = from_calibration();
        } else {
            // The fallback without calibration is not a failure. The reported values stay, the
            // three record values are still laid over them, and the handler goes on to the end
            // with status 0.
            with_values(set);
        }
        EXPECT_EQ(KalDriverUnits_deMosaic_1_1_process(units), 0);
        // The masks repeat the bit 0 rule for the expected switch calls, so the value 2 expects
        // Disable and 3 expects Enable.
        EXPECT_TRUE(match_lines(calls(), manual_calls(c.cac & 1, c.filter & 1, set)));
        EXPECT_EQ(messages(), c.logged
                                  ? std::vector<std::string>{"Calibration data section is empty"}
                                  : std::vector<std::string>{});
        EXPECT_TRUE(traces().empty());
    }
    // Off disables; any other mode only enables.
    for (const uint32_t mode : {0u, 2u, 7u}) {
        // The record holds complete manual values with all switches on, yet one call is expected.
        // This shows that the modes other than 1 neither read nor write the configuration.
        preset();
        manual_record(mode, 1, 1, 1);
        EXPECT_EQ(KalDriverUnits_deMosaic_1_1_process(units), 0);
        EXPECT_TRUE(match_lines(calls(), {mode == 0 ? "OrxCamDeviceDmscDisable(dev) = 0"
                                                    : "OrxCamDeviceDmscEnable(dev) = 0"}));
    }
}

// The conversion goes in two steps, first to a 32-bit integer with saturation and then down to the
// low 16 bits. C++ leaves an out-of-range float-to-integer cast undefined, so these results hold
// only as long as the handler handles NaN and large values explicitly; a plain cast to int16_t
// would not guarantee them.
TEST_F(Demosaic, CalibrationFloatsBecomeSigned16BitValuesAsTheTargetConvertsThem) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float value;
        int16_t expected;
    } cases[] = {
        {-3.7f, -3},                       // toward zero
        {3.99f, 3},                        // toward zero
        {70000.9f, 4464},                  // 70000 cut to its low 16 bits
        {-32769.0f, 32767},                // 0xFFFF7FFF cut
        {nan, 0},           {3.0e9f, -1},  // the largest int32, 0x7FFFFFFF, cut
        {-3.0e9f, 0},                      // the smallest, 0x80000000, cut
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        preset();
        // All switch bytes are 0, so the use of the record's values is off and the calibration
        // element is the source.
        manual_record(1, 0, 0, 0);
        calibration(true, 1, c.value, -c.value);
        EXPECT_EQ(KalDriverUnits_deMosaic_1_1_process(units), 0);
        OrxCamDmscConfig read{};
        ASSERT_EQ(OrxCamDeviceDmscGetConfig(device(), &read), 0);
        int16_t at36 = 0;
        // Copied out by bytes because the value is addressed by its offset and not by a member of
        // the structure; memcpy avoids any alignment or aliasing trouble.
        std::memcpy(&at36, reinterpret_cast<const uint8_t*>(&read) + 36, 2);
        EXPECT_EQ(at36, c.expected);
    }
}

TEST_F(Demosaic, StatisticsReadTheConfigurationAndThresholdButNotTheSwitches) {
    Bytes c(40);
    // The two words have bits set above the low 16, so the read-back must cut them: 0x00050607 at
    // device 8 becomes 0x0607 in record 36, and 0x00020304 at device 4 becomes 0x0304 in record
    // 38. This is the same crossing as in the manual direction.
    c.put<uint16_t>(0, 0x0100).put<uint32_t>(4, 0x00020304).put<uint32_t>(8, 0x00050607);
    c.put<uint32_t>(12, 0xD12).put<uint32_t>(16, 0xD16).put<uint32_t>(20, 0xD20);
    c.put<uint32_t>(24, 0xD24).put(28, 2.8f).put(32, 3.2f).put<int16_t>(36, -36);
    c.put<int16_t>(38, 38);
    ASSERT_EQ(OrxCamDeviceDmscSetConfig(device(), c.data().data()), 0);
    ASSERT_EQ(OrxCamDeviceDmscSetThreshold(device(), 0x99), 0);
    clear_calls();
    // Fills the record with other values first, so each field checked below must really have been
    // overwritten, and the switch bytes have something to keep.
    manual_record(1, 1, 1, 1);
    EXPECT_EQ(KalDriverUnits_deMosaic_1_1_statistics(units), 0);
    EXPECT_TRUE(match_lines(calls(), {"OrxCamDeviceDmscGetConfig(dev, out) = 0",
                                      "OrxCamDeviceDmscGetThreshold(dev, out) = 0"}));
    EXPECT_EQ(get<uint32_t>("DMSC_1_1", 8), 0xD12u);
    EXPECT_EQ(get<uint32_t>("DMSC_1_1", 12), 0xD16u);
    EXPECT_EQ(get<uint32_t>("DMSC_1_1", 16), 0xD20u);
    EXPECT_EQ(get<uint32_t>("DMSC_1_1", 20), 0xD24u);
    EXPECT_EQ(get<float>("DMSC_1_1", 24), 2.8f);
    EXPECT_EQ(get<int16_t>("DMSC_1_1", 28), -36);
    EXPECT_EQ(get<int16_t>("DMSC_1_1", 30), 38);
    EXPECT_EQ(get<float>("DMSC_1_1", 32), 3.2f);
    EXPECT_EQ(get<uint16_t>("DMSC_1_1", 36), 0x0607);
    EXPECT_EQ(get<uint16_t>("DMSC_1_1", 38), 0x0304);
    EXPECT_EQ(get<uint16_t>("DMSC_1_1", 40), 0x0100);
    EXPECT_EQ(get<uint8_t>("DMSC_1_1", 7), 0x99);
    EXPECT_EQ(get<uint8_t>("DMSC_1_1", 4), 1);  // the switches stay the host's
    EXPECT_EQ(get<uint8_t>("DMSC_1_1", 5), 1);
    EXPECT_EQ(get<uint8_t>("DMSC_1_1", 6), 1);
    // Either read failing leaves the record as it was.
    for (const char* rule :
         {"OrxCamDeviceDmscGetConfig=-104", "OrxCamDeviceDmscGetThreshold=-106"}) {
        SCOPED_TRACE(rule);
        no_faults();
        clear_traces();
        // Restores the known values, since the successful read above replaced them.
        manual_record(1, 1, 0, 1);
        fail(rule);
        const int status = std::atoi(std::strchr(rule, '=') + 1);
        EXPECT_EQ(KalDriverUnits_deMosaic_1_1_statistics(units), status);
        EXPECT_EQ(get<uint32_t>("DMSC_1_1", 8), 0x11111111u);
        EXPECT_EQ(get<uint16_t>("DMSC_1_1", 40), 0x0840);
        EXPECT_EQ(get<uint8_t>("DMSC_1_1", 7), 0x21);
        const int line = status == -104 ? 130 : 134;
        EXPECT_EQ(trace_texts(3), (std::vector<std::string>{trace_line(
                                      kDmsc, line, kDmscStatistics, device_text(status), status)}));
    }
}

TEST_F(Demosaic, AFailingStepIsTracedWithItsLineAndEndsTheHandler) {
    // The name hides the harness's get<T>() for the rest of this test, so record fields cannot be
    // read with it here.
    const std::string get = "OrxCamDeviceDmscGetConfig(dev, out) = 0";
    struct Case {
        const char* rule;
        uint32_t mode;
        // With 1 the Enable variants are called and the values come from the record. With 0 the
        // Disable variants are called and the calibration path is taken, which adds no device call
        // to the expected list.
        uint8_t switches;  // the three switch bytes' value
        // Enable and Disable of one switch share a line, as do the enable of manual mode and that
        // of mode 2, so the handler is expected to reach them through common code.
        int line;
        std::vector<std::string> calls;
    } cases[] = {
        {"OrxCamDeviceDmscGetConfig=-104",
         1,
         1,
         67,
         {"OrxCamDeviceDmscGetConfig(dev, out) = -104 injected"}},
        {"OrxCamDeviceDmscCacEnable=-103",
         1,
         1,
         73,
         {get, "OrxCamDeviceDmscCacEnable(dev) = -103 injected"}},
        {"OrxCamDeviceDmscCacDisable=-103",
         1,
         0,
         73,
         {get, "OrxCamDeviceDmscCacDisable(dev) = -103 injected"}},
        {"OrxCamDeviceDmscFltEnable=-105",
         1,
         1,
         101,
         {get, "OrxCamDeviceDmscCacEnable(dev) = 0",
          "OrxCamDeviceDmscFltEnable(dev) = -105 injected"}},
        {"OrxCamDeviceDmscFltDisable=-105",
         1,
         0,
         101,
         {get, "OrxCamDeviceDmscCacDisable(dev) = 0",
          "OrxCamDeviceDmscFltDisable(dev) = -105 injected"}},
        {"OrxCamDeviceDmscSetConfig=-102",
         1,
         1,
         106,
         {get, "OrxCamDeviceDmscCacEnable(dev) = 0", "OrxCamDeviceDmscFltEnable(dev) = 0",
          "OrxCamDeviceDmscSetConfig(dev, *"}},
        {"OrxCamDeviceDmscSetThreshold=-102",
         1,
         1,
         109,
         {get, "OrxCamDeviceDmscCacEnable(dev) = 0", "OrxCamDeviceDmscFltEnable(dev) = 0",
          "OrxCamDeviceDmscSetConfig(dev, *",
          "OrxCamDeviceDmscSetThreshold(dev, 33) = -102 injected"}},
        {"OrxCamDeviceDmscEnable=-101",
         1,
         1,
         112,
         {get, "OrxCamDeviceDmscCacEnable(dev) = 0", "OrxCamDeviceDmscFltEnable(dev) = 0",
          "OrxCamDeviceDmscSetConfig(dev, *", "OrxCamDeviceDmscSetThreshold(dev, 33) = 0",
          "OrxCamDeviceDmscEnable(dev) = -101 injected"}},
        {"OrxCamDeviceDmscEnable=-101", 2, 1, 112, {"OrxCamDeviceDmscEnable(dev) = -101 injected"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rule) + " unitMode " + std::to_string(c.mode));
        no_faults();
        // Has to come before fail(): the preset itself calls SetConfig, which one of the rules
        // makes fail.
        preset();
        manual_record(c.mode, c.switches, c.switches, c.switches);
        fail(c.rule);
        const int status = std::atoi(std::strchr(c.rule, '=') + 1);
        EXPECT_EQ(KalDriverUnits_deMosaic_1_1_process(units), status);
        EXPECT_TRUE(match_lines(calls(), c.calls));
        EXPECT_EQ(trace_texts(3), (std::vector<std::string>{trace_line(
                                      kDmsc, c.line, kDmscProcess, device_text(status), status)}));
    }

    // A logger that refuses the calibration message ends the handler after
    // the aberration switch, traced at the fallback's line.
    no_faults();
    // The calibration is consulted between the two switches. That is why the call list below ends
    // with the first switch and holds neither the filter nor the configuration write.
    preset();
    manual_record(1, 0, 0, 0);
    calibration(false, 0);
    units->logger = nullptr;
    EXPECT_EQ(KalDriverUnits_deMosaic_1_1_process(units), KAL_STATUS_INVALID_ARGUMENT);
    // Put back before the checks, so that the null pointer lasts for that one handler call and
    // does not reach later code that uses the units object.
    units->logger = logger;
    EXPECT_TRUE(match_lines(calls(), {get, "OrxCamDeviceDmscCacDisable(dev) = 0"}));
    EXPECT_EQ(trace_texts(3),
              (std::vector<std::string>{trace_line(kDmsc, 82, kDmscProcess, "invalid argument",
                                                   KAL_STATUS_INVALID_ARGUMENT)}));
}

// ---- Every wrapper of the family, and the two automatic tone handlers.

TEST_F(ToneUnits, WrappersDoNothingForAnInertDriverAndReachTheirHandlerOtherwise) {
    struct Wrapper {
        const char* name;
        KalStatus (*call)(KalDriver*);
        // Compared with the first name alone, because some handlers go on to further calls: the
        // demosaic statistics read the threshold after the configuration.
        const char* first_call;  // the device call its handler makes first, modes set below
    } wrappers[] = {
        {"GammaCorrection_process", KalDriverGammaCorrection_process, "OrxCamDeviceGcDisable"},
        {"GammaCorrection_statistics", KalDriverGammaCorrection_statistics,
         "OrxCamDeviceGcGetConfig"},
        {"GlobalWideDynamicRange_process", KalDriverGlobalWideDynamicRange_process,
         "OrxCamDeviceGWdrDisable"},
        {"GlobalWideDynamicRange_statistics", KalDriverGlobalWideDynamicRange_statistics,
         "OrxCamDeviceGWdrGetConfig"},
        {"WideDynamicRange_3_1_process", KalDriverWideDynamicRange_3_1_process,
         "OrxCamDeviceWdrDisable"},
        {"Compand_1_1_process", KalDriverCompand_1_1_process, "OrxCamDeviceCpdExpandDisable"},
        {"EdgeEnhance_process", KalDriverEdgeEnhance_process, "OrxCamDeviceEeDisable"},
        {"EdgeEnhance_statistics", KalDriverEdgeEnhance_statistics, "OrxCamDeviceEeGetConfig"},
        {"DeMosaic_1_1_process", KalDriverDeMosaic_1_1_process, "OrxCamDeviceDmscDisable"},
        {"DeMosaic_1_1_statistics", KalDriverDeMosaic_1_1_statistics, "OrxCamDeviceDmscGetConfig"},
        {"LensShadingCorrection_process", KalDriverLensShadingCorrection_process,
         "OrxCamDeviceLscDisable"},
    };
    for (const auto& w : wrappers) {
        SCOPED_TRACE(w.name);
        // The inert run comes first and must return 0 without a device call. The same wrapper is
        // then run again with the flag cleared, so the flag is the one difference between the two.
        driver->params.inert = 1;
        clear_calls();
        EXPECT_EQ(w.call(driver), 0);
        EXPECT_TRUE(calls().empty());
        driver->params.inert = 0;
        EXPECT_EQ(w.call(driver), 0);
        const auto names = call_names();
        // Stops the test if nothing was called, since names[0] on an empty vector would be
        // undefined.
        ASSERT_FALSE(names.empty());
        EXPECT_EQ(names[0], w.first_call);
    }
    // The statistics of "WDR_3_1" reach the record, not the device.
    put<uint32_t>("WDR_3_1", 4, 0x01010101);
    driver->params.inert = 1;
    EXPECT_EQ(KalDriverWideDynamicRange_3_1_statistics(driver), 0);
    EXPECT_EQ(get<uint32_t>("WDR_3_1", 4), 0x01010101u);
    driver->params.inert = 0;
    EXPECT_EQ(KalDriverWideDynamicRange_3_1_statistics(driver), 0);
    EXPECT_EQ(get<uint32_t>("WDR_3_1", 4), 0u);

    // Without a units object every handler refuses, traced, before any call.
    clear_calls();
    clear_traces();
    for (const Process handler :
         {KalDriverUnits_gammaCorrection_process, KalDriverUnits_gammaCorrection_statistics,
          KalDriverUnits_globalWideDynamicRange_process,
          KalDriverUnits_globalWideDynamicRange_statistics,
          KalDriverUnits_wideDynamicRange_3_1_process,
          KalDriverUnits_wideDynamicRange_3_1_statistics, KalDriverUnits_compand_1_1_process,
          KalDriverUnits_edgeEnhance_process, KalDriverUnits_edgeEnhance_statistics,
          KalDriverUnits_deMosaic_1_1_process, KalDriverUnits_deMosaic_1_1_statistics,
          KalDriverUnits_lensShadingCorrection_process}) {
        // The handlers are called directly here, not through their wrappers, so the null check
        // tested is the one in the handler.
        EXPECT_EQ(handler(nullptr), KAL_STATUS_INVALID_ARGUMENT);
    }
    EXPECT_TRUE(calls().empty());
    // One trace for each of the 12 handlers in the list above. A handler added to the list needs
    // this number raised as well.
    EXPECT_EQ(trace_texts(3).size(), 12u);

    // The automatic tone handlers return 0 at once, with or without units.
    clear_traces();
    clear_calls();
    EXPECT_EQ(KalDriverUnits_autoGlobalToneMapping_process(units), 0);
    EXPECT_EQ(KalDriverUnits_autoWideDynamicRange_5_2_1_process(units), 0);
    // Unlike the handlers above, these two accept null and return 0 without a trace, so they must
    // not look at their argument first.
    EXPECT_EQ(KalDriverUnits_autoGlobalToneMapping_process(nullptr), 0);
    EXPECT_EQ(KalDriverUnits_autoWideDynamicRange_5_2_1_process(nullptr), 0);
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(traces().empty());
}

}  // namespace
}  // namespace camflow_test
