// The units that drive no image block (sensor test pattern, ISP hardware id,
// register access, register dump, output, input), the calibration image, and
// the driver wrappers of every unit: exact device calls and structures
// (offsets typed from the descriptions), read-backs, failure traces per step,
// and the edges where a list, a text or a count could take a unit past its
// storage.
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <set>

#include "process.h"
#include "unit_harness.h"

namespace camflow_test {
namespace {

std::string hex_text(const char* text, std::size_t size) {
    return std::string(text, strnlen(text, size));
}

// A register entry of 28 bytes built from its description: address text at
// 0 (10 bytes), read switch at 10, selector at 12, value text at 16 (12).
struct Entry {
    std::array<uint8_t, 28> bytes{};

    static Entry make(const char* address, bool read, uint32_t selector, const char* value) {
        Entry e;
        std::memcpy(e.bytes.data(), address, strnlen(address, 10));
        e.bytes[10] = read ? 1 : 0;
        poke(e.bytes.data(), 12, selector);
        std::memcpy(e.bytes.data() + 16, value, strnlen(value, 12));
        return e;
    }
    std::string value() const {
        return hex_text(reinterpret_cast<const char*>(bytes.data() + 16), 12);
    }
};

// A driver fed by the simulated sensor, so that sensor calls reach an open
// sensor.
class SensorUnits : public UnitHarness {
  protected:
    SensorUnits() { on_sensor = true; }

    // The "RGT" record set to an entry, and the entry read back.
    void set_register(const Entry& e) { std::memcpy(raw("RGT"), e.bytes.data(), 28); }
    Entry register_record() {
        Entry e;
        std::memcpy(e.bytes.data(), raw("RGT"), 28);
        return e;
    }
    // The "DUMP" record pointed at entries owned by the test.
    void set_dump(void* entries, uint64_t count) {
        put<void*>("DUMP", 0, entries);
        put<uint64_t>("DUMP", 8, count);
    }
};

TEST_F(SensorUnits, TestPatternWidensTheSwitchByteAndThePatternNumber) {
    // Byte 10853 lies between the two fields and must reach neither word.
    struct Case {
        uint8_t on;
        uint16_t number;
        int status;
    } cases[] = {{1, 2, 0}, {0x81, 3, 0}, {0, 0, 0}, {1, 0x0104, ORX_CAM_ERR_ARGUMENT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.on) + "/" + std::to_string(c.number));
        clear_calls();
        put<uint8_t>("SS", 10852, c.on);
        put<uint8_t>("SS", 10853, 0x5A);
        put<uint16_t>("SS", 10854, c.number);
        Bytes pattern(8);
        pattern.put<uint32_t>(0, c.on).put<uint32_t>(4, c.number);
        EXPECT_EQ(KalDriverUnits_sensor_process(units), c.status);
        EXPECT_TRUE(match_lines(calls(), {"OrxCamDeviceSensorSetTestPattern(dev, " +
                                          pattern.logged() + ") = " + std::to_string(c.status)}));
    }
}

TEST_F(SensorUnits, SensorWrapperRunsOnlyForTheSensorInput) {
    put<uint8_t>("SS", 10852, 1);
    put<uint16_t>("SS", 10854, 1);
    for (const uint32_t mode : {0u, 1u, 3u, 0x102u, 2u}) {
        SCOPED_TRACE(mode);
        clear_calls();
        put<uint32_t>("IPT", 128, mode);
        EXPECT_EQ(KalDriverSensor_process(driver), 0);
        if (mode == 2) {
            EXPECT_TRUE(
                match_lines(calls(), {"OrxCamDeviceSensorSetTestPattern(dev, 8:0100000001) = 0"}));
        } else {
            EXPECT_TRUE(calls().empty());
        }
    }
    // A failing test pattern is the wrapper's status too.
    fail("OrxCamDeviceSensorSetTestPattern=-105");
    EXPECT_EQ(KalDriverSensor_process(driver), -105);
}

TEST_F(SensorUnits, IspUnitStoresTheHardwareIdAtItsOffsetOnly) {
    std::memset(raw("ISP"), 0xEE, 28);
    EXPECT_EQ(KalDriverIsp_process(driver), 0);
    EXPECT_TRUE(match_lines(calls(), {"OrxCamDeviceGetHardwareId(dev, out) = 0"}));
    EXPECT_EQ(get<uint32_t>("ISP", 24), 0x2A1F0300u);
    for (std::size_t i = 0; i < 24; ++i) {
        EXPECT_EQ(raw("ISP")[i], 0xEE) << i;
    }
}

TEST_F(SensorUnits, OutputQueriesOnlyAndInputDoesNothing) {
    EXPECT_EQ(KalDriverUnits_output_process(units), 0);
    EXPECT_EQ(KalDriverUnits_input_process(units), 0);
    EXPECT_EQ(KalDriverInput_process(driver), 0);
    EXPECT_TRUE(calls().empty());
    // The output wrapper never reaches its handler, so a missing record is
    // no failure there.
    fakes().refused_keys = {"OPT"};
    EXPECT_EQ(KalDriverOutput_process(driver), 0);
    EXPECT_TRUE(traces().empty());
    EXPECT_EQ(KalDriverUnits_output_process(units), KAL_STATUS_NOT_FOUND);
    EXPECT_EQ(trace_texts(3), (std::vector<std::string>{trace_line(
                                  "output", 25, "KalDriverUnits_output_process", "not found", 3)}));
}

TEST_F(SensorUnits, RegisterAccessesOfBothKinds) {
    // Register values the device holds before: ISP 0x0040 and sensor 0x0100.
    ASSERT_EQ(OrxCamDeviceWriteRegister(device(), 0x40, 0xCAFE0042u), 0);
    OrxCamSensorRegister preset{0x0100, 0x00A5};
    ASSERT_EQ(OrxCamDeviceSensorSetRegister(device(), &preset), 0);
    clear_calls();
    struct Case {
        const char* name;
        Entry entry;
        std::string call;
        std::string value;  // the entry's value text afterwards
    } cases[] = {
        {"ISP read", Entry::make("0x40", true, 0, "junk"),
         "OrxCamDeviceReadRegister(dev, 64, out) = 0", "0xCAFE0042"},
        // An address filling its 10 bytes ends there, not at the switch
        // byte behind it.
        {"ISP read, address filling its field", Entry::make("0x00000040", true, 0, ""),
         "OrxCamDeviceReadRegister(dev, 64, out) = 0", "0xCAFE0042"},
        {"ISP read of the id", Entry::make("0", true, 0, ""),
         "OrxCamDeviceReadRegister(dev, 0, out) = 0", "0x2A1F0300"},
        {"ISP write", Entry::make("0X44", false, 0, "0xfffffffe"),
         "OrxCamDeviceWriteRegister(dev, 68, 4294967294) = 0", "0xfffffffe"},
        // Only the low 16 bits of the address reach the sensor structure.
        {"sensor read", Entry::make("0x10100", true, 7, "junk"),
         "OrxCamDeviceSensorGetRegister(dev, 4:0001) = 0", "0xA5"},
        {"sensor read of the chip id", Entry::make("0x0", true, 0x80000000u, ""),
         "OrxCamDeviceSensorGetRegister(dev, 4:) = 0", "0x5632"},
        // A value wider than 16 bits: its low 16 bits are written.
        {"sensor write", Entry::make("0x100", false, 1, "0x12345"),
         "OrxCamDeviceSensorSetRegister(dev, 4:00014523) = 0", "0x12345"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear_calls();
        set_register(c.entry);
        EXPECT_EQ(KalDriverRegister_process(driver), 0);
        EXPECT_TRUE(match_lines(calls(), {c.call}));
        const Entry after = register_record();
        EXPECT_EQ(after.value(), c.value);
        // Address, switch and selector are left alone.
        EXPECT_EQ(0, std::memcmp(after.bytes.data(), c.entry.bytes.data(), 16));
        EXPECT_TRUE(traces().empty());
    }
    // What the writes left in the device.
    uint32_t isp = 0;
    ASSERT_EQ(OrxCamDeviceReadRegister(device(), 0x44, &isp), 0);
    EXPECT_EQ(isp, 0xFFFFFFFEu);
    OrxCamSensorRegister sensor{0x0100, 0};
    ASSERT_EQ(OrxCamDeviceSensorGetRegister(device(), &sensor), 0);
    EXPECT_EQ(sensor.value, 0x2345);
}

TEST_F(SensorUnits, RegisterTextsStayInsideTheirFields) {
    // Two entries side by side in a dump list. The first reads the widest
    // value a register holds into a value field full of 'Z'; the second's
    // address follows right behind that field and must keep its bytes.
    ASSERT_EQ(OrxCamDeviceWriteRegister(device(), 0x48, 0xFFFFFFFFu), 0);
    // The second entry's value fills all 12 bytes without a terminator and
    // the third entry's address ("34") follows it: the write takes only the
    // field's own digits (0x12), not 0x1234.
    Entry entries[3] = {Entry::make("0x48", true, 0, "ZZZZZZZZZZZZ"),
                        Entry::make("0x4C", false, 0, "0x0000000012"),
                        Entry::make("34", true, 0, "")};
    std::memcpy(entries[1].bytes.data() + 16, "0x0000000012", 12);
    static_assert(sizeof(Entry) == 28);
    set_dump(entries, 3);
    clear_calls();
    EXPECT_EQ(KalDriverUnits_dump_process(units), 0);
    EXPECT_TRUE(match_lines(calls(), {"OrxCamDeviceReadRegister(dev, 72, out) = 0",
                                      "OrxCamDeviceWriteRegister(dev, 76, 18) = 0",
                                      "OrxCamDeviceReadRegister(dev, 52, out) = 0"}));
    EXPECT_EQ(entries[0].value(), "0xFFFFFFFF");
    EXPECT_EQ(entries[0].bytes[27], 'Z');  // the field's last byte is not written
    EXPECT_EQ(hex_text(reinterpret_cast<const char*>(entries[1].bytes.data()), 10), "0x4C");
    EXPECT_EQ(entries[2].value(), "0x0");
}

TEST_F(SensorUnits, DumpListEdges) {
    Entry entries[3] = {Entry::make("0x50", false, 0, "0x1"), Entry::make("0x52", false, 0, "0x2"),
                        Entry::make("0x54", false, 0, "0x3")};
    // No entries: nothing to do, whether or not the list has storage.
    for (void* storage : {static_cast<void*>(nullptr), static_cast<void*>(entries)}) {
        clear_calls();
        set_dump(storage, 0);
        EXPECT_EQ(KalDriverDump_process(driver), 0);
        EXPECT_TRUE(calls().empty());
        EXPECT_TRUE(traces().empty());
    }
    // A count without entries is refused before any device call.
    set_dump(nullptr, 3);
    EXPECT_EQ(KalDriverDump_process(driver), KAL_STATUS_INVALID_ARGUMENT);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(trace_texts(3),
              (std::vector<std::string>{
                  trace_line("dump", 34, "KalDriverUnits_dump_process", "invalid argument", 2)}));
    // The second of three fails (an unaligned register): the first is done,
    // the third is not, the second's status is returned.
    clear_traces();
    clear_calls();
    set_dump(entries, 3);
    EXPECT_EQ(KalDriverDump_process(driver), ORX_CAM_ERR_ARGUMENT);
    EXPECT_TRUE(match_lines(calls(), {"OrxCamDeviceWriteRegister(dev, 80, 1) = 0",
                                      "OrxCamDeviceWriteRegister(dev, 82, 2) = -102"}));
    EXPECT_EQ(
        trace_texts(3),
        (std::vector<std::string>{
            trace_line("register", 52, "KalDriverUnits_register_process2", device_text(-102), -102),
            trace_line("dump", 37, "KalDriverUnits_dump_process", device_text(-102), -102)}));
}

TEST_F(SensorUnits, AFailingStepIsTracedWithItsLineAndStatus) {
    struct Case {
        const char* name;
        KalStatus (*handler)(KalDriverUnits*);
        const char* refused;  // a record the database does not have, or null
        const char* rule;     // a failing device call, or null
        Entry entry;          // the "RGT" entry
        std::vector<std::string> traced;
        int status;
    } cases[] = {
        {"SS query",
         KalDriverUnits_sensor_process,
         "SS",
         nullptr,
         {},
         {trace_line("sensor", 29, "KalDriverUnits_sensor_process", "not found", 3)},
         3},
        {"test pattern",
         KalDriverUnits_sensor_process,
         nullptr,
         "OrxCamDeviceSensorSetTestPattern=-103",
         {},
         {trace_line("sensor", 37, "KalDriverUnits_sensor_process", device_text(-103), -103)},
         -103},
        {"ISP query",
         KalDriverUnits_isp_process,
         "ISP",
         nullptr,
         {},
         {trace_line("isp", 27, "KalDriverUnits_isp_process", "not found", 3)},
         3},
        {"hardware id",
         KalDriverUnits_isp_process,
         nullptr,
         "OrxCamDeviceGetHardwareId=-101",
         {},
         {trace_line("isp", 33, "KalDriverUnits_isp_process", device_text(-101), -101)},
         -101},
        {"RGT query",
         KalDriverUnits_register_process,
         "RGT",
         nullptr,
         {},
         {trace_line("register", 88, "KalDriverUnits_register_process", "not found", 3)},
         3},
        {"DUMP query",
         KalDriverUnits_dump_process,
         "DUMP",
         nullptr,
         {},
         {trace_line("dump", 31, "KalDriverUnits_dump_process", "not found", 3)},
         3},
        {"ISP register read",
         KalDriverUnits_register_process,
         nullptr,
         "OrxCamDeviceReadRegister=-104",
         Entry::make("0x8", true, 0, "keep"),
         {trace_line("register", 41, "KalDriverUnits_register_process2", device_text(-104), -104),
          trace_line("register", 93, "KalDriverUnits_register_process", device_text(-104), -104)},
         -104},
        {"ISP register write",
         KalDriverUnits_register_process,
         nullptr,
         "OrxCamDeviceWriteRegister=-104",
         Entry::make("0x8", false, 0, "keep"),
         {trace_line("register", 52, "KalDriverUnits_register_process2", device_text(-104), -104),
          trace_line("register", 93, "KalDriverUnits_register_process", device_text(-104), -104)},
         -104},
        {"sensor register read",
         KalDriverUnits_register_process,
         nullptr,
         "OrxCamDeviceSensorGetRegister=-104",
         Entry::make("0x8", true, 1, "keep"),
         {trace_line("register", 62, "KalDriverUnits_register_process2", device_text(-104), -104),
          trace_line("register", 93, "KalDriverUnits_register_process", device_text(-104), -104)},
         -104},
        {"sensor register write",
         KalDriverUnits_register_process,
         nullptr,
         "OrxCamDeviceSensorSetRegister=-104",
         Entry::make("0x8", false, 1, "keep"),
         {trace_line("register", 73, "KalDriverUnits_register_process2", device_text(-104), -104),
          trace_line("register", 93, "KalDriverUnits_register_process", device_text(-104), -104)},
         -104},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        no_faults();
        fakes().refused_keys.clear();
        clear_traces();
        set_register(c.entry);
        set_dump(nullptr, 0);
        if (c.refused != nullptr) {
            fakes().refused_keys = {c.refused};
        }
        if (c.rule != nullptr) {
            fail(c.rule);
        }
        EXPECT_EQ(c.handler(units), c.status);
        EXPECT_EQ(trace_texts(3), c.traced);
        if (c.refused == nullptr && c.handler == KalDriverUnits_register_process) {
            EXPECT_EQ(register_record().value(), "keep");  // unchanged by a failed access
        }
    }
    // A null units object or entry is refused with a trace, not followed.
    fakes().refused_keys.clear();
    no_faults();
    clear_traces();
    Entry entry = Entry::make("0x8", true, 0, "");
    EXPECT_EQ(
        KalDriverUnits_register_process2(nullptr, reinterpret_cast<KalDatabaseRegister*>(&entry)),
        KAL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(KalDriverUnits_register_process2(units, nullptr), KAL_STATUS_INVALID_ARGUMENT);
    for (auto* handler :
         {KalDriverUnits_sensor_process, KalDriverUnits_isp_process, KalDriverUnits_output_process,
          KalDriverUnits_dump_process, KalDriverUnits_register_process}) {
        EXPECT_EQ(handler(nullptr), KAL_STATUS_INVALID_ARGUMENT);
    }
    EXPECT_EQ(trace_texts(3).size(), 7u);
}

// Every driver wrapper of the units, by name.
struct Wrapper {
    const char* name;
    KalStatus (*run)(KalDriver*);
};
#define CAMFLOW_WRAPPER(name) \
    Wrapper {                 \
#name, name           \
    }
constexpr Wrapper kWrappers[] = {
    CAMFLOW_WRAPPER(KalDriverSensor_process),
    CAMFLOW_WRAPPER(KalDriver2DNoiseReduction_3_process),
    CAMFLOW_WRAPPER(KalDriver2DNoiseReduction_3_statistics),
    CAMFLOW_WRAPPER(KalDriver3DNoiseReduction_1_2_process),
    CAMFLOW_WRAPPER(KalDriver3DNoiseReduction_1_2_statistics),
    CAMFLOW_WRAPPER(KalDriverAutoFocusMeasurement_process),
    CAMFLOW_WRAPPER(KalDriverAutoFocusMeasurement_statistics),
    CAMFLOW_WRAPPER(KalDriverColorCorrectionMatrix_process),
    CAMFLOW_WRAPPER(KalDriverColorCorrectionMatrix_statistics),
    CAMFLOW_WRAPPER(KalDriverColorNoiseReduction_process),
    CAMFLOW_WRAPPER(KalDriverColorNoiseReduction_statistics),
    CAMFLOW_WRAPPER(KalDriverCompand_1_1_process),
    CAMFLOW_WRAPPER(KalDriverDefectPixelClusterCorrection_process),
    CAMFLOW_WRAPPER(KalDriverDefectPixelClusterCorrection_statistics),
    CAMFLOW_WRAPPER(KalDriverDeMosaic_1_1_process),
    CAMFLOW_WRAPPER(KalDriverDeMosaic_1_1_statistics),
    CAMFLOW_WRAPPER(KalDriverEdgeEnhance_process),
    CAMFLOW_WRAPPER(KalDriverEdgeEnhance_statistics),
    CAMFLOW_WRAPPER(KalDriverExposureControl_2_process),
    CAMFLOW_WRAPPER(KalDriverExposureControl_2_statistics),
    CAMFLOW_WRAPPER(KalDriverFocusControl_process),
    CAMFLOW_WRAPPER(KalDriverFocusControl_statistics),
    CAMFLOW_WRAPPER(KalDriverGammaCorrection_process),
    CAMFLOW_WRAPPER(KalDriverGammaCorrection_statistics),
    CAMFLOW_WRAPPER(KalDriverGlobalWideDynamicRange_process),
    CAMFLOW_WRAPPER(KalDriverGlobalWideDynamicRange_statistics),
    CAMFLOW_WRAPPER(KalDriverInput_process),
    CAMFLOW_WRAPPER(KalDriverIsp_process),
    CAMFLOW_WRAPPER(KalDriverLensShadingCorrection_process),
    CAMFLOW_WRAPPER(KalDriverOutput_process),
    CAMFLOW_WRAPPER(KalDriverBlackLevelSubtraction_process),
    CAMFLOW_WRAPPER(KalDriverBlackLevelSubtraction_statistics),
    CAMFLOW_WRAPPER(KalDriverWhiteBalance_process),
    CAMFLOW_WRAPPER(KalDriverWhiteBalance_statistics),
    CAMFLOW_WRAPPER(KalDriverWideDynamicRange_3_1_process),
    CAMFLOW_WRAPPER(KalDriverWideDynamicRange_3_1_statistics),
    CAMFLOW_WRAPPER(KalDriverRegister_process),
    CAMFLOW_WRAPPER(KalDriverDump_process),
    CAMFLOW_WRAPPER(KalDriver_pipeline),
};
#undef CAMFLOW_WRAPPER

TEST_F(SensorUnits, AnInertDriverMakesNoDatabaseOrDeviceCall) {
    // A driver that was working (its units and records in place, a sensor
    // input) and is then made inert: any record query would be refused and
    // traced, any device call logged, so silence proves nothing was called.
    const std::set<std::string> every_key = {
        "IPT",   "OPT",  "RPT",     "SS",       "CLB",      "DVC",       "MT",    "TL",      "ISP",
        "RGT",   "DUMP", "2DNR_3",  "A2DNR_3",  "3DNR_1_2", "A3DNR_1_2", "BLS",   "ABLS",    "DPCC",
        "ADPCC", "CNR",  "EC_2",    "AE_3",     "AES_2",    "WB",        "AWB_3", "CCM",     "FC",
        "AFM",   "AF_3", "CPD_1_1", "DMSC_1_1", "EE",       "GC",        "GWDR",  "WDR_3_1", "LSC"};
    fakes().refused_keys = every_key;
    // Only bit 0 of the flag counts.
    for (const uint8_t inert : {uint8_t{1}, uint8_t{0x81}, uint8_t{0xFF}}) {
        SCOPED_TRACE("inert " + std::to_string(inert));
        driver->params.inert = inert;
        for (const Wrapper& w : kWrappers) {
            SCOPED_TRACE(w.name);
            EXPECT_EQ(w.run(driver), 0);
        }
        EXPECT_TRUE(calls().empty());
        EXPECT_TRUE(traces().empty());
    }
    // The same driver, with bit 0 clear, does reach the database: the checks
    // above would have seen it.
    for (const uint8_t inert : {uint8_t{0}, uint8_t{0xFE}}) {
        SCOPED_TRACE("inert " + std::to_string(inert));
        clear_traces();
        driver->params.inert = inert;
        EXPECT_EQ(KalDriverIsp_process(driver), KAL_STATUS_NOT_FOUND);
        EXPECT_FALSE(traces().empty());
    }
    driver->params.inert = 0;
}

// ---- Calibration ----

// The calibration image's bytes, by the offsets of its description.
const uint8_t* image_bytes(const KalDriverUnits* units) {
    return reinterpret_cast<const uint8_t*>(&units->calibration);
}
template <typename T>
T image_at(const KalDriverUnits* units, std::size_t offset) {
    T value{};
    std::memcpy(&value, image_bytes(units) + offset, sizeof value);
    return value;
}

// Section-1 elements (120 bytes, pointer at 256) hold a name of 50 bytes at
// 0, a label of 50 at 50, a value at 100, a point array at 104 and its count
// at 112 (64-bit); section-8 elements (pointer at 384) are 216 bytes.
class CalibrationUnit : public UnitHarness {
  protected:
    std::vector<uint8_t> points;  // 56 bytes each: name 50 at 0, float at 52

    bool image_is_empty() const {
        const std::vector<uint8_t> zero(1040, 0);
        return std::memcmp(image_bytes(units), zero.data(), 1040) == 0;
    }
};

TEST_F(CalibrationUnit, Section1CountKeepsItsLow8BitsAndTextsKeepTheirWidth) {
    Bytes section1(300 * 120);
    for (std::size_t i = 0; i < 300; ++i) {
        const std::string name = "element " + std::to_string(i);
        section1.raw(i * 120, name.data(), name.size());
        section1.put<uint32_t>(i * 120 + 100, 1000u + static_cast<uint32_t>(i));
    }
    // Element 0: a name of 50 bytes without terminator (the label follows
    // right behind), and a label with bytes after its terminator that must
    // not be carried over.
    section1.fill<uint8_t>(0, 50, 'N').raw(50, "lab\0after", 9);
    points.assign(2 * 56, 0);
    std::memcpy(points.data(), "p0", 2);
    poke(points.data(), 56 + 52, 0.5f);
    section1.put<void*>(104, points.data()).put<uint64_t>(112, 2);
    calibration_section(256, std::move(section1), 300);

    // Header text 0 fills its 50 bytes; the record's trailer text at 416.
    std::memset(raw("CLB"), 'H', 50);
    std::memcpy(raw("CLB") + 50, "second", 7);
    std::memset(raw("CLB") + 416, 'T', 50);

    ASSERT_EQ(KalDriverUnits_calibration_process(units), 0);
    EXPECT_EQ(image_at<uint8_t>(units, 264), 44);
    const auto* image1 = image_at<const uint8_t*>(units, 256);
    ASSERT_NE(image1, nullptr);
    for (int i = 0; i < 44; ++i) {
        const uint8_t* e = image1 + i * 120;
        if (i != 0) {
            EXPECT_EQ(hex_text(reinterpret_cast<const char*>(e), 50),
                      "element " + std::to_string(i));
        }
        uint32_t value = 0;
        std::memcpy(&value, e + 100, 4);
        EXPECT_EQ(value, 1000u + static_cast<uint32_t>(i));
    }
    // Element 44 is not copied.
    uint32_t value44 = 1;
    std::memcpy(&value44, image1 + 44 * 120 + 100, 4);
    EXPECT_EQ(value44, 0u);
    EXPECT_EQ(image1[44 * 120], 0);

    // Texts: 50 bytes stay 50 bytes without terminator; a shorter one is
    // padded with zeros.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image1), 50), std::string(50, 'N'));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image1) + 50, 9),
              std::string("lab\0\0\0\0\0\0", 9));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image_bytes(units)), 50),
              std::string(50, 'H'));
    EXPECT_EQ(hex_text(reinterpret_cast<const char*>(image_bytes(units)) + 50, 50), "second");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image_bytes(units)) + 984, 50),
              std::string(50, 'T'));

    // The points of element 0: count 2 (8 bits at 112), name and float.
    EXPECT_EQ(image1[112], 2);
    const uint8_t* image_points = nullptr;
    std::memcpy(&image_points, image1 + 104, 8);
    ASSERT_NE(image_points, nullptr);
    EXPECT_EQ(hex_text(reinterpret_cast<const char*>(image_points), 50), "p0");
    float copied = 0;
    std::memcpy(&copied, image_points + 56 + 52, 4);
    EXPECT_EQ(copied, 0.5f);
    // Storage of its own, not the record's.
    EXPECT_NE(image_points, points.data());

    // A second process gives the same image (and frees the first: the leak
    // checker of the sanitizer build would see it otherwise).
    ASSERT_EQ(KalDriverUnits_calibration_process(units), 0);
    EXPECT_EQ(image_at<uint8_t>(units, 264), 44);
    EXPECT_EQ(KalDriverUnits_calibration_clean(units), 0);
    EXPECT_TRUE(image_is_empty());
}

// Runs body where a huge allocation fails by returning null. Under the
// address sanitizer that takes allocator_may_return_null=1, which only
// counts when the program starts: the test then runs again in a child with
// that option and reports its result.
#if defined(__SANITIZE_ADDRESS__)
#define CAMFLOW_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CAMFLOW_ASAN 1
#endif
#endif

bool huge_allocations_fail_softly() {
#ifdef CAMFLOW_ASAN
    const char* options = std::getenv("ASAN_OPTIONS");
    return options != nullptr && std::strstr(options, "allocator_may_return_null=1") != nullptr;
#else
    return true;
#endif
}

TEST_F(CalibrationUnit, CountsThatCannotBeAllocatedAreRefusedAndThePartialImageCleaned) {
    if (!huge_allocations_fail_softly()) {
        const char* inherited = std::getenv("ASAN_OPTIONS");
        std::string options = "ASAN_OPTIONS=";
        options += inherited != nullptr ? std::string(inherited) + ":" : "";
        options += "allocator_may_return_null=1";
        char self[PATH_MAX] = {};
        ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        vela_test::ProcessOptions po;
        po.env = {options};
        const auto result = vela_test::run_program(
            {self, std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name()},
            po);
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_NE(result.out.find("[  PASSED  ] 1 test."), std::string::npos) << result.out;
        return;
    }
    constexpr uint64_t kHuge = uint64_t{1} << 60;
    points.assign(56, 0);
    // Element 1 of section 1 points at `point_count` points.
    const auto section1 = [&](uint64_t point_count) {
        Bytes elements(2 * 120);
        elements.put<void*>(120 + 104, points.data()).put(120 + 112, point_count);
        return elements;
    };
    struct Case {
        const char* name;
        uint64_t section1_count;
        uint64_t point_count;  // of section-1 element 1
        uint64_t section8_count;
    } cases[] = {
        {"section 1", kHuge + 2, 1, 1},
        {"points of a section-1 element", 2, kHuge, 1},
        {"section 8 after the others", 2, 1, kHuge},
        {"section 8, every byte of memory", 2, 1, UINT64_MAX / 216},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear_traces();
        calibration_section(256, section1(c.point_count), c.section1_count);
        calibration_section(384, Bytes(216), c.section8_count);
        EXPECT_EQ(KalDriverUnits_calibration_process(units), KAL_STATUS_NO_MEMORY);
        EXPECT_TRUE(image_is_empty());
        EXPECT_EQ(trace_texts(3).size(), 1u);
        EXPECT_EQ(
            trace_texts(3).at(0).rfind("kal_driver_c/source/units/driver_units_calibration:", 0),
            0u);
        EXPECT_NE(
            trace_texts(3).at(0).find("KalDriverUnits_calibration_process(): out of memory(6)"),
            std::string::npos);
    }
    // The same record with counts that fit is taken whole afterwards.
    calibration_section(256, section1(1), 2);
    calibration_section(384, Bytes(216), 1);
    EXPECT_EQ(KalDriverUnits_calibration_process(units), 0);
    EXPECT_EQ(image_at<uint8_t>(units, 264), 2);
    EXPECT_EQ(image_at<uint16_t>(units, 960), 1);
}

}  // namespace
}  // namespace camflow_test
