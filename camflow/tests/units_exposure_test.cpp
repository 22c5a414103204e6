// Exposure units against the simulated device: the calls of each exposure
// control mode, the exact structures automatic exposure and its measurement
// block receive (device offsets typed from the block descriptions), the
// region conversions, the statistics read-backs with the exposure product,
// and a fault at every step with its trace.
#include <cmath>

#include "unit_harness.h"

namespace camflow_test {
namespace {

// The function names as the trace lines must carry them. The tests hand them to trace_line or join
// them into "file:line:function" strings, so a renamed handler has to be followed here.
constexpr const char* kEcProcess = "KalDriverUnits_exposureControl_2_process";
constexpr const char* kEcStatistics = "KalDriverUnits_exposureControl_2_statistics";
constexpr const char* kAeProcess = "KalDriverUnits_autoExposure_3_process";
constexpr const char* kAesProcess = "KalDriverUnits_autoExposureStatistics_2_process";
constexpr const char* kAesStatistics = "KalDriverUnits_autoExposureStatistics_2_statistics";

// Sensor "VSIM2M" in mode 2: exposure 10 to 8000 us, one line 29.6 us,
// analogue gain 1 to 16, digital 1 to 4.
constexpr float kLineUs = 29.6f;

// What an "AE_3" record carries and where the device's configuration takes
// it: {record offset, record width, configuration offset, configuration
// width, elements}.
struct AeField {
    std::size_t record;
    std::size_t record_width;
    std::size_t device;
    // Width 1 means packed bytes in the configuration, width 4 one word per element. A record
    // width of 1 with a device width of 4 is a byte widened to a word, with the upper three bytes
    // expected to be zero.
    std::size_t device_width;
    std::size_t count;
};
// Taken together the rows cover the configuration from byte 0 to 4291 with no gap: the last array
// starts at 196 and runs 1024 * 4 bytes, to 4292. The expected block therefore needs no 0xA5
// filler, and a member the unit forgets to write shows up as a difference. The row's index goes
// into its test values, so rows may be reordered but the record and the expectation must both use
// this table.
constexpr AeField kAeFields[] = {
    {12, 4, 8, 4, 1},     {16, 4, 28, 4, 1},    {20, 4, 24, 4, 1},    {24, 4, 12, 4, 1},
    {28, 4, 20, 4, 1},    {32, 4, 16, 4, 1},    {10, 1, 192, 4, 1},   {36, 4, 196, 4, 1024},
    {4132, 1, 188, 4, 1}, {4136, 4, 144, 4, 8}, {4168, 4, 176, 4, 1}, {4172, 4, 112, 4, 8},
    {4204, 4, 76, 4, 8},  {4236, 4, 108, 4, 1}, {4240, 4, 44, 4, 8},  {4276, 1, 32, 1, 8},
    {4796, 4, 0, 4, 1},   {4800, 4, 40, 4, 1},  {4804, 4, 4, 4, 1},   {4816, 4, 180, 4, 1},
    {4812, 4, 184, 4, 1},  // the pair goes in swapped
};

// A value per element that differs from every other element's: a word (the
// bits of a float or an integer), or a byte for the record's byte fields.
uint32_t ae_value(std::size_t field, std::size_t element, std::size_t width) {
    // The largest element is 1023, giving 1023 * 3 + 1 = 3070, which stays below the 0x10000
    // between fields, so no two words coincide. With 21 rows the words lie between 0x40000001 and
    // 0x40140001, ordinary floats a little above 2.0 and never a NaN, so they keep their bits when
    // copied as floats.
    const uint32_t v = 0x40000000u + static_cast<uint32_t>(field) * 0x10000u +
                       static_cast<uint32_t>(element) * 3u + 1u;
    // The byte fields are rows 6, 8 and 15, which gives 0x9E, 0xA8 and 0xCB to 0xD2: distinct,
    // different from the 0xA5 filler, and with the top bit set, so that a sign-extended byte would
    // not match the zero-extended word expected.
    return width == 1
               ? (0x80u + static_cast<uint32_t>(field) * 5u + static_cast<uint32_t>(element)) &
                     0xFFu
               : v;
}

// Fixture that fills the unit records by raw offset and builds, from the same values, the byte
// blocks and log lines the device should receive. The record writers and the expectation builders
// come in pairs; a value changed in one has to be changed in the other.
class UnitsExposure : public UnitHarness {
  protected:
    // The manual gain block: mode word 3, analogue 2.0 with limits 1..16 and
    // step 1/16, digital 1.5 with limits 1..4.
    static Bytes gain_block() {
        Bytes g(32);
        // put() writes the type of its argument, so the integer word names uint32_t while the
        // floats need no template argument. The eight members fill the 32 bytes completely.
        g.put<uint32_t>(0, 3).put(4, 2.0f).put(8, 1.0f).put(12, 16.0f).put(16, 0.0625f);
        g.put(20, 1.5f).put(24, 1.0f).put(28, 4.0f);
        return g;
    }
    // The manual exposure block: 5000 us within 10..8000, 168 lines.
    static Bytes exposure_block() {
        Bytes e(16);
        // The line count follows from the exposure: 5000 / 29.6 = 168.9, with the fraction
        // dropped. It has to agree with what the sensor works out, because the statistics test
        // expects the same 168 to be read back.
        e.put(0, 5000.0f).put(4, 10.0f).put(8, 8000.0f).put<uint32_t>(12, 168);
        return e;
    }
    // Record layout: the mode word at 0, the gain block at 4 to 35, the exposure block at 36 to
    // 51. The float at 52 is left alone here; it is where the statistics handler stores the
    // exposure product.
    void ec_record(uint32_t mode) {
        put<uint32_t>("EC_2", 0, mode);
        std::memcpy(raw("EC_2") + 4, gain_block().data().data(), 32);
        std::memcpy(raw("EC_2") + 36, exposure_block().data().data(), 16);
    }

    // The record's tuning over a device configuration whose every byte is
    // 0xA5, so that a word taken from a record byte must clear its upper
    // bytes; the call log is emptied afterwards.
    void ae_record() {
        Bytes held(4292);
        held.fill<uint8_t>(0, 4292, 0xA5);
        // Presets what OrxCamDeviceAeGetConfig hands back at the start of the unit, which is the
        // block the unit then overwrites member by member.
        preset_block(OrxCamDeviceAeSetConfig, held);
        // These three go to OrxCamDeviceAeSetMode and not into the configuration, so they are
        // missing from kAeFields. ae_mode_expected() holds the other side: the 16-bit values at
        // 4792 and 8 become the first and second word, the float at 4808 the third.
        put<uint16_t>("AE_3", 8, 0x0102);
        put<uint16_t>("AE_3", 4792, 0x0203);
        put<float>("AE_3", 4808, 0.75f);
        for (std::size_t f = 0; f < std::size(kAeFields); ++f) {
            const AeField& a = kAeFields[f];
            for (std::size_t i = 0; i < a.count; ++i) {
                const uint32_t v = ae_value(f, i, a.record_width);
                // For a width of 1 this copies the first byte of v, which is its value on a
                // little-endian machine; ae_value() has already limited it to 0xFF.
                std::memcpy(raw("AE_3") + a.record + i * a.record_width, &v, a.record_width);
            }
        }
        regions_record(3);
    }
    // Three regions at 4292 (20 bytes each) and a fourth past the count.
    void regions_record(uint8_t count) {
        // The count is a byte at 4284 and a float parameter follows at 4288. Four regions are
        // written whatever the count is, so a unit that reads past a count of 3 picks up the row
        // of nines.
        put<uint8_t>("AE_3", 4284, count);
        put<float>("AE_3", 4288, 0.5f);
        // Each row is four coordinates and a weight, chosen for the conversion to 16 bits: a
        // fraction is dropped (10.7 to 10, 65535.9 to 65535), a negative value becomes 0, and a
        // value too large keeps its low 16 bits (70000 - 65536 = 4464, 65536 to 0, 131071 to
        // 65535). It wraps at the top and does not clamp.
        const float regions[4][5] = {
            {70000.0f, 10.7f, -5.0f, 65535.9f, 0.25f},
            {1.0f, 2.0f, 3.0f, 4.0f, 1.5f},
            {65536.0f, 131071.0f, 100.0f, 200.0f, 2.0f},
            {9.0f, 9.0f, 9.0f, 9.0f, 9.0f},
        };
        std::memcpy(raw("AE_3") + 4292, regions, sizeof regions);
    }
    static Bytes roi_expected(uint8_t count) {
        // The device block is a count byte, a float at 4 and room for 25 entries of 12 bytes: 8 +
        // 25 * 12 = 308. Entries past the count stay zero.
        Bytes r(308);
        r.put<uint8_t>(0, count).put(4, 0.5f);
        const uint16_t coordinates[3][4] = {
            {4464, 10, 0, 65535}, {1, 2, 3, 4}, {0, 65535, 100, 200}};
        const float weights[3] = {0.25f, 1.5f, 2.0f};
        for (std::size_t i = 0; i < 3 && i < count; ++i) {
            for (std::size_t c = 0; c < 4; ++c) {
                // An entry is four 16-bit coordinates followed by the float weight at its offset
                // 8; entry 1 thus has its coordinates at 20 to 27 and its weight at 28.
                r.put(8 + 12 * i + 2 * c, coordinates[i][c]);
            }
            r.put(8 + 12 * i + 8, weights[i]);
        }
        return r;
    }
    static Bytes ae_config_expected() {
        Bytes c(4292);
        for (std::size_t f = 0; f < std::size(kAeFields); ++f) {
            const AeField& a = kAeFields[f];
            for (std::size_t i = 0; i < a.count; ++i) {
                const uint32_t v = ae_value(f, i, a.record_width);
                // A byte member keeps its neighbours packed, one byte apart. The other members are
                // compared as whole words, so a widened record byte is expected with zeros above
                // it even though the device held 0xA5 there.
                if (a.device_width == 1) {
                    c.put<uint8_t>(a.device + i, static_cast<uint8_t>(v));
                } else {
                    c.put<uint32_t>(a.device + 4 * i, v);
                }
            }
        }
        return c;
    }
    static Bytes ae_mode_expected() {
        Bytes m(12);
        m.put<uint32_t>(0, 0x0203).put<uint32_t>(4, 0x0102).put(8, 0.75f);
        return m;
    }

    // Window record values at 16, 20, 24, 28 with high halves that the
    // device's 16-bit window drops; configuration values at 8 and 12.
    void aes_record() {
        // The order differs between record and window: the value at 16 goes last in the device's
        // window, at offset 6, while those at 20, 24 and 28 go to 0, 2 and 4. For example
        // 0x00020011 at 20 arrives as 0x0011 at 0.
        put<uint32_t>("AES_2", 16, 0x00010005);
        put<uint32_t>("AES_2", 20, 0x00020011);
        put<uint32_t>("AES_2", 24, 0x00030022);
        put<uint32_t>("AES_2", 28, 0x00040033);
        put<uint16_t>("AES_2", 8, 0x0304);
        put<float>("AES_2", 12, 0.125f);
    }
    static std::vector<std::string> aes_calls() {
        Bytes window(8);
        window.put<uint16_t>(0, 0x11).put<uint16_t>(2, 0x22).put<uint16_t>(4, 0x33).put<uint16_t>(
            6, 0x05);
        Bytes config(12);
        // The two values change places on the way: the float at record offset 12 goes to 4 and the
        // 16-bit value at 8 is widened into the word at 8. The word at 0 stays zero.
        config.put(4, 0.125f).put<uint32_t>(8, 0x0304);
        // A logged block is its size, a colon and its bytes in hex with the zeros at the end left
        // out. The line with "12:" is thus a configuration of zeros, which the unit sets before
        // the real one.
        return {"OrxCamDeviceExpV2SetMeasureWindow(dev, " + window.logged() + ") = 0",
                "OrxCamDeviceExpV2SetConfig(dev, 12:) = 0",
                "OrxCamDeviceExpV2SetConfig(dev, " + config.logged() + ") = 0",
                "OrxCamDeviceExpV2Enable(dev) = 0"};
    }
    static std::vector<std::string> ae_calls() {
        return {"OrxCamDeviceAeGetConfig(dev, out) = 0",
                "OrxCamDeviceAeSetConfig(dev, " + ae_config_expected().logged() + ") = 0",
                "OrxCamDeviceAeSetMode(dev, " + ae_mode_expected().logged() + ") = 0",
                "OrxCamDeviceAeSetRoi(dev, " + roi_expected(3).logged() + ") = 0",
                "OrxCamDeviceAeEnable(dev) = 0",
                "OrxCamDeviceDgEnable(dev) = 0"};
    }
};

// The exposure-control unit needs the open sensor.
class UnitsExposureSensor : public UnitsExposure {
  protected:
    // Set while the object is constructed, so that it already holds when gtest calls SetUp().
    UnitsExposureSensor() { on_sensor = true; }
};

TEST_F(UnitsExposureSensor, EachModeMakesItsCalls) {
    // The automatic modes run the exposure unit first and its measurement block after it, six
    // calls and then four. The fault test relies on the same numbering, with the measurement calls
    // at 7 to 10.
    std::vector<std::string> automatic = ae_calls();
    for (const auto& line : aes_calls()) {
        automatic.push_back(line);
    }
    const std::vector<std::string> manual = {
        "OrxCamDeviceAeDisable(dev) = 0",
        "OrxCamDeviceSensorGetGain(dev, out) = 0",
        "OrxCamDeviceSensorSetGain(dev, " + gain_block().logged() + ") = 0",
        "OrxCamDeviceSensorGetExposureControl(dev, out) = 0",
        "OrxCamDeviceSensorSetExposureControl(dev, " + exposure_block().logged() + ") = 0",
    };
    struct Case {
        uint32_t mode;
        // Mode 0 must reach the device with no call at all, and 5 must behave exactly as 2.
        std::vector<std::string> calls;
    } cases[] = {{0, {}}, {1, manual}, {2, automatic}, {5, automatic}};
    for (const Case& c : cases) {
        SCOPED_TRACE("unitMode " + std::to_string(c.mode));
        clear_calls();
        // The three records are filled for each mode, also for those that use only some of them,
        // so a call made in the wrong mode would carry valid data and appear in the log.
        ec_record(c.mode);
        ae_record();
        aes_record();
        EXPECT_EQ(KalDriverUnits_exposureControl_2_process(units), 0);
        EXPECT_TRUE(match_lines(calls(), c.calls));
        EXPECT_TRUE(traces().empty());
    }
    // The manual blocks are what the sensor now runs with.
    OrxCamSensorGain gain{};
    OrxCamSensorExposure exposure{};
    // Read after modes 2 and 5 have run. Their call lists hold no sensor setter, so the values set
    // in mode 1 must still be there.
    ASSERT_EQ(OrxCamDeviceSensorGetGain(device(), &gain), 0);
    ASSERT_EQ(OrxCamDeviceSensorGetExposureControl(device(), &exposure), 0);
    EXPECT_EQ(gain.analogGain, 2.0f);
    EXPECT_EQ(gain.digitalGain, 1.5f);
    EXPECT_EQ(exposure.exposureUs, 5000.0f);
}

TEST_F(UnitsExposure, RegionCountsAndCoordinateConversions) {
    struct Case {
        uint8_t count;
        std::string roi;
    } cases[] = {
        {0, "308:000000000000003f"},  // no entries, the parameter still set
        {2, roi_expected(2).logged()},
        {3, roi_expected(3).logged()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("count " + std::to_string(c.count));
        ae_record();
        // Has to follow ae_record(), which itself writes a count of 3.
        regions_record(c.count);
        clear_calls();
        EXPECT_EQ(KalDriverUnits_autoExposure_3_process(units), 0);
        const auto lines = calls();
        // An assertion that stops the test, since lines[3] below would otherwise read past the end
        // of a shorter log.
        ASSERT_EQ(lines.size(), 6u);
        EXPECT_EQ(lines[3], "OrxCamDeviceAeSetRoi(dev, " + c.roi + ") = 0");
    }
    // A count of 30 becomes 25 entries: the record holds no more (25 equal
    // regions, each coordinate 1.0 to 4.0 and weight 0.5).
    ae_record();
    // 25 is where the record's space ends: 4292 + 25 * 20 = 4792, the offset of the 16-bit mode
    // value. A 26th entry would be read from the mode and tuning values and would also overrun the
    // 308-byte device block.
    put<uint8_t>("AE_3", 4284, 30);
    Bytes limited(308);
    limited.put<uint8_t>(0, 25).put(4, 0.5f);
    for (std::size_t i = 0; i < 25; ++i) {
        const float region[5] = {1.0f, 2.0f, 3.0f, 4.0f, 0.5f};
        std::memcpy(raw("AE_3") + 4292 + 20 * i, region, sizeof region);
        limited.put<uint16_t>(8 + 12 * i, 1).put<uint16_t>(10 + 12 * i, 2);
        limited.put<uint16_t>(12 + 12 * i, 3).put<uint16_t>(14 + 12 * i, 4).put(16 + 12 * i, 0.5f);
    }
    clear_calls();
    EXPECT_EQ(KalDriverUnits_autoExposure_3_process(units), 0);
    const auto lines = calls();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[3], "OrxCamDeviceAeSetRoi(dev, " + limited.logged() + ") = 0");
    // The excess count is cut down and not reported as an error, so the unit goes on to its next
    // call.
    EXPECT_EQ(lines[4], "OrxCamDeviceAeEnable(dev) = 0");
}

TEST_F(UnitsExposureSensor, StatisticsReadTheSensorBackWithTheExposureProduct) {
    // The manual mode is run first to give the sensor known gains and a known exposure to report.
    ec_record(1);
    ASSERT_EQ(KalDriverUnits_exposureControl_2_process(units), 0);
    clear_calls();
    // What the sensor reports: the manual gain block and the exposure block
    // with the line count the sensor works out.
    Bytes reported(48);
    reported.raw(0, gain_block().data().data(), 32);
    reported.put(32, 5000.0f).put(36, 10.0f).put(40, 8000.0f).put<uint32_t>(44, 168);
    struct Case {
        const char* rule;  // "" for none
        bool status_zero;  // the sensor status left as zero-filled
        // The product is exposure over line time, times both gains: 5000 / 29.6 * 2.0 * 1.5 is
        // about 506.76.
        float product;     // NaN: not a number expected
    } cases[] = {
        {"", false, 5000.0f / kLineUs * 2.0f * 1.5f},
        // A sensor that reports no line time: division by zero, stored as is.
        {"OrxCamDeviceSensorGetInfo=0", false, INFINITY},
        {"OrxCamDeviceSensorGetStatus=0,OrxCamDeviceSensorGetInfo=0", true, NAN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        // Overwrites the record behind the mode word, offsets 4 to 55, because ec_record() left
        // the very values that are expected back; without this a handler that stored nothing would
        // pass.
        std::memset(raw("EC_2") + 4, 0xEE, 52);
        if (*c.rule != '\0') {
            // A rule with the result 0 makes the call report success without filling its output.
            // The zeroed structure then gives 5000 / 0, infinity, and with the status also left at
            // zero 0 / 0, NaN.
            fail(c.rule);
        } else {
            no_faults();
        }
        clear_calls();
        EXPECT_EQ(KalDriverUnits_exposureControl_2_statistics(units), 0);
        // The trailing * lets one pattern match the log line both plain and with the mark that an
        // injected result adds.
        EXPECT_TRUE(match_lines(calls(), {"OrxCamDeviceSensorGetStatus(dev, out) = 0*",
                                          "OrxCamDeviceDgGetStatus(dev, out) = 0",
                                          "OrxCamDeviceSensorGetInfo(dev, out) = 0*",
                                          "OrxCamDeviceExpV2GetStatistics(dev, out) = 0"}));
        const Bytes expected = c.status_zero ? Bytes(48) : reported;
        EXPECT_EQ(0, std::memcmp(raw("EC_2") + 4, expected.data().data(), 48));
        const float product = get<float>("EC_2", 52);
        // NaN compares unequal to itself, so it needs its own check; infinity goes through the
        // ordinary comparison.
        if (std::isnan(c.product)) {
            EXPECT_TRUE(std::isnan(product)) << product;
        } else {
            EXPECT_FLOAT_EQ(product, c.product);
        }
        EXPECT_EQ(get<uint32_t>("EC_2", 0), 1u);
    }
}

// The handler makes its three sensor and gain reads before it stores anything, so a failure in any
// of them must leave bytes 4 to 55 at 0xEE and stop the calls there.
TEST_F(UnitsExposureSensor, AFailingStatusReadWritesNothingIntoTheRecord) {
    ec_record(1);
    ASSERT_EQ(KalDriverUnits_exposureControl_2_process(units), 0);
    struct Case {
        const char* rule;
        int line;
        std::size_t calls;
    } cases[] = {
        {"OrxCamDeviceSensorGetStatus=-103", 99, 1},
        {"OrxCamDeviceDgGetStatus=-101", 105, 2},
        {"OrxCamDeviceSensorGetInfo=-104", 111, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        std::memset(raw("EC_2") + 4, 0xEE, 52);
        put<uint32_t>("EC_2", 0, 1);
        clear_traces();
        clear_calls();
        fail(c.rule);
        // The expected return value is taken from the rule itself: "...=-103" gives -103. A rule
        // without '=' would make strchr return null, so each row must have one.
        const int status = std::atoi(std::strchr(c.rule, '=') + 1);
        EXPECT_EQ(KalDriverUnits_exposureControl_2_statistics(units), status);
        EXPECT_EQ(calls().size(), c.calls);
        for (std::size_t i = 4; i < 56; ++i) {
            ASSERT_EQ(raw("EC_2")[i], 0xEE) << "record byte " << i;
        }
        EXPECT_EQ(trace_texts(3),
                  (std::vector<std::string>{trace_line("exposure_control_2", c.line, kEcStatistics,
                                                       device_text(status), status)}));
    }
    // A failing measurement read comes after the sensor values are stored,
    // and is traced by both handlers.
    std::memset(raw("EC_2") + 4, 0xEE, 52);
    clear_traces();
    fail("OrxCamDeviceExpV2GetStatistics=-109");
    EXPECT_EQ(KalDriverUnits_exposureControl_2_statistics(units), -109);
    // Offset 36 is the start of the exposure block. Finding 5000 over the 0xEE filler shows that
    // the sensor values were written before the measurement read failed.
    EXPECT_EQ(get<float>("EC_2", 36), 5000.0f);
    // The inner handler traces first and the caller after it, both with the same status.
    EXPECT_EQ(
        trace_texts(3),
        (std::vector<std::string>{
            trace_line("auto_exposure_statistics_2", 78, kAesStatistics, device_text(-109), -109),
            trace_line("exposure_control_2", 124, kEcStatistics, device_text(-109), -109)}));
}

// Walks through the manual list and then the automatic one, failing one call per row. A step added
// to a unit shifts the call counts of the rows behind it, and moved source lines change the
// numbers in the trace strings.
TEST_F(UnitsExposureSensor, AFailingStepIsTracedWithItsLineAndStopsThere) {
    struct Case {
        const char* rule;
        uint32_t mode;
        std::size_t calls;  // made, the failing one included
        std::vector<std::string> traces;
    } cases[] = {
        {"OrxCamDeviceAeDisable=-103", 1, 1, {"exposure_control_2:48:" + std::string(kEcProcess)}},
        {"OrxCamDeviceSensorGetGain=-103",
         1,
         2,
         {"exposure_control_2:54:" + std::string(kEcProcess)}},
        {"OrxCamDeviceSensorSetGain=-102",
         1,
         3,
         {"exposure_control_2:58:" + std::string(kEcProcess)}},
        {"OrxCamDeviceSensorGetExposureControl=-103",
         1,
         4,
         {"exposure_control_2:64:" + std::string(kEcProcess)}},
        {"OrxCamDeviceSensorSetExposureControl=-102",
         1,
         5,
         {"exposure_control_2:68:" + std::string(kEcProcess)}},
        {"OrxCamDeviceAeGetConfig=-101",
         2,
         1,
         {"auto_exposure_3:44:" + std::string(kAeProcess),
          "exposure_control_2:75:" + std::string(kEcProcess)}},
        {"OrxCamDeviceAeSetConfig=-102",
         2,
         2,
         {"auto_exposure_3:71:" + std::string(kAeProcess),
          "exposure_control_2:75:" + std::string(kEcProcess)}},
        {"OrxCamDeviceAeSetMode=-102",
         2,
         3,
         {"auto_exposure_3:80:" + std::string(kAeProcess),
          "exposure_control_2:75:" + std::string(kEcProcess)}},
        {"OrxCamDeviceAeSetRoi=-102",
         2,
         4,
         {"auto_exposure_3:86:" + std::string(kAeProcess),
          "exposure_control_2:75:" + std::string(kEcProcess)}},
        {"OrxCamDeviceAeEnable=-103",
         2,
         5,
         {"auto_exposure_3:90:" + std::string(kAeProcess),
          "exposure_control_2:75:" + std::string(kEcProcess)}},
        {"OrxCamDeviceDgEnable=-103",
         2,
         6,
         {"auto_exposure_3:94:" + std::string(kAeProcess),
          "exposure_control_2:75:" + std::string(kEcProcess)}},
        {"OrxCamDeviceExpV2SetMeasureWindow=-102",
         2,
         7,
         {"auto_exposure_statistics_2:42:" + std::string(kAesProcess),
          "exposure_control_2:79:" + std::string(kEcProcess)}},
        {"OrxCamDeviceExpV2SetConfig@1=-102",
         2,
         8,
         {"auto_exposure_statistics_2:48:" + std::string(kAesProcess),
          "exposure_control_2:79:" + std::string(kEcProcess)}},
        {"OrxCamDeviceExpV2SetConfig@2=-102",
         2,
         9,
         {"auto_exposure_statistics_2:55:" + std::string(kAesProcess),
          "exposure_control_2:79:" + std::string(kEcProcess)}},
        {"OrxCamDeviceExpV2Enable=-103",
         2,
         10,
         {"auto_exposure_statistics_2:59:" + std::string(kAesProcess),
          "exposure_control_2:79:" + std::string(kEcProcess)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rule) + " unitMode " + std::to_string(c.mode));
        // The previous rule has to go before the records are filled: ae_record() presets the
        // device through OrxCamDeviceAeSetConfig, which is one of the calls made to fail here.
        no_faults();
        ec_record(c.mode);
        ae_record();
        aes_record();
        clear_traces();
        clear_calls();
        fail(c.rule);
        const int status = std::atoi(std::strchr(c.rule, '=') + 1);
        EXPECT_EQ(KalDriverUnits_exposureControl_2_process(units), status);
        const auto lines = calls();
        ASSERT_EQ(lines.size(), c.calls);
        // The injected call must be the last one logged, which shows that nothing was called after
        // the failure.
        EXPECT_NE(lines.back().find(" injected"), std::string::npos) << lines.back();
        std::vector<std::string> expected;
        for (const std::string& where : c.traces) {
            // Splits at the first two colons: in "auto_exposure_3:44:..." they are at 15 and 18,
            // so the file is the first 15 characters and the line number the 18 - 15 - 1 = 2
            // characters between them.
            const std::size_t colon = where.find(':');
            const std::size_t second = where.find(':', colon + 1);
            expected.push_back(trace_line(where.substr(0, colon),
                                          std::stoi(where.substr(colon + 1, second - colon - 1)),
                                          where.substr(second + 1), device_text(status), status));
        }
        EXPECT_EQ(trace_texts(3), expected);
    }
}

TEST_F(UnitsExposure, MeasurementStatisticsCopyTheCellsAndTheLowHalfOfTheMean) {
    aes_record();
    put<uint32_t>("AES_2", 16, 0);  // the whole frame
    put<uint32_t>("AES_2", 20, 0);
    put<uint32_t>("AES_2", 24, 0);
    put<uint32_t>("AES_2", 28, 0);
    // The measurement has to be configured and enabled before frames are injected, or there would
    // be no statistics to wait for.
    ASSERT_EQ(KalDriverUnits_autoExposureStatistics_2_process(units), 0);
    // A horizontal ramp, measured once the mean is no longer zero.
    inject_frame([](std::size_t i) { return static_cast<uint16_t>(300 + 60 * (i % 64)); },
                 [&] {
                     OrxCamExpV2Statistics s{};
                     return OrxCamDeviceExpV2GetStatistics(device(), &s) == 0 && s.mean != 0;
                 });
    OrxCamExpV2Statistics measured{};
    ASSERT_EQ(OrxCamDeviceExpV2GetStatistics(device(), &measured), 0);
    // With equal cells a handler that copied one cell everywhere, or in the wrong order, could
    // pass the loop below.
    ASSERT_NE(measured.cells[0], measured.cells[63]);  // a ramp, not one value

    // 4096 cells of 4 bytes and 4 bytes more: the cells end at 32 + 16384 = 16416, where the
    // 16-bit mean is stored, and the two bytes after it serve as a guard.
    std::memset(raw("AES_2") + 32, 0xEE, 16388);
    clear_calls();
    EXPECT_EQ(KalDriverUnits_autoExposureStatistics_2_statistics(units), 0);
    EXPECT_TRUE(match_lines(calls(), {"OrxCamDeviceExpV2GetStatistics(dev, out) = 0"}));
    for (std::size_t i = 0; i < 4096; ++i) {
        ASSERT_EQ(get<uint32_t>("AES_2", 32 + 4 * i), measured.cells[i]) << "cell " << i;
    }
    EXPECT_EQ(get<uint16_t>("AES_2", 16416), static_cast<uint16_t>(measured.mean));
    EXPECT_EQ(get<uint16_t>("AES_2", 16418), 0xEEEE);  // past the 16-bit value
    EXPECT_EQ(get<float>("AES_2", 12), 0.125f);        // configuration untouched

    // A failing read leaves the record as it was.
    std::memset(raw("AES_2") + 32, 0xEE, 16388);
    fail("OrxCamDeviceExpV2GetStatistics=-109");
    EXPECT_EQ(KalDriverUnits_autoExposureStatistics_2_statistics(units), -109);
    EXPECT_EQ(get<uint32_t>("AES_2", 32), 0xEEEEEEEEu);
    EXPECT_EQ(get<uint16_t>("AES_2", 16416), 0xEEEE);
    EXPECT_EQ(trace_texts(3),
              (std::vector<std::string>{trace_line("auto_exposure_statistics_2", 78, kAesStatistics,
                                                   device_text(-109), -109)}));
}

TEST_F(UnitsExposure, QueriesFailWithTheirOwnLineAndTheEmptyUnitDoesNothing) {
    using Handler = KalStatus (*)(KalDriverUnits*);
    struct Case {
        Handler handler;
        std::string trace;
    } cases[] = {
        {KalDriverUnits_exposureControl_2_process,
         trace_line("exposure_control_2", 38, kEcProcess, "invalid argument", 2)},
        {KalDriverUnits_exposureControl_2_statistics,
         trace_line("exposure_control_2", 93, kEcStatistics, "invalid argument", 2)},
        {KalDriverUnits_autoExposure_3_process,
         trace_line("auto_exposure_3", 36, kAeProcess, "invalid argument", 2)},
        {KalDriverUnits_autoExposureStatistics_2_process,
         trace_line("auto_exposure_statistics_2", 31, kAesProcess, "invalid argument", 2)},
        {KalDriverUnits_autoExposureStatistics_2_statistics,
         trace_line("auto_exposure_statistics_2", 72, kAesStatistics, "invalid argument", 2)},
    };
    // Without the database the handlers cannot find their records, so each fails at its own query,
    // before the first device call.
    without_database([&] {
        for (const Case& c : cases) {
            clear_traces();
            EXPECT_EQ(c.handler(units), KAL_STATUS_INVALID_ARGUMENT);
            EXPECT_EQ(trace_texts(3), std::vector<std::string>{c.trace});
            EXPECT_EQ(c.handler(nullptr), KAL_STATUS_INVALID_ARGUMENT);
        }
        // This unit returns 0 even without a database and for a null pointer, so it depends on
        // neither.
        EXPECT_EQ(KalDriverUnits_autoExposureMeasurement_2_process(units), 0);
        EXPECT_EQ(KalDriverUnits_autoExposureMeasurement_2_process(nullptr), 0);
    });
    EXPECT_TRUE(calls().empty());

    // The wrappers do nothing for an inert driver and reach the handler
    // otherwise.
    put<uint32_t>("EC_2", 0, 1);
    for (const uint32_t inert : {1u, 0u}) {
        SCOPED_TRACE("inert " + std::to_string(inert));
        driver->params.inert = inert;
        clear_calls();
        clear_traces();
        const KalStatus process = KalDriverExposureControl_2_process(driver);
        const KalStatus statistics = KalDriverExposureControl_2_statistics(driver);
        if (inert != 0) {
            EXPECT_EQ(process, 0);
            EXPECT_EQ(statistics, 0);
            EXPECT_TRUE(calls().empty());
        } else {
            // On injected input there is no sensor: both reach the device
            // and fail at the first sensor call.
            EXPECT_EQ(process, ORX_CAM_ERR_STATE);
            EXPECT_EQ(statistics, ORX_CAM_ERR_STATE);
            // The log holds both wrappers' calls in one sequence: the first two names are from
            // process, the last from statistics.
            EXPECT_EQ(call_names(), (std::vector<std::string>{"OrxCamDeviceAeDisable",
                                                              "OrxCamDeviceSensorGetGain",
                                                              "OrxCamDeviceSensorGetStatus"}));
        }
    }
    driver->params.inert = 0;
}

}  // namespace
}  // namespace camflow_test
