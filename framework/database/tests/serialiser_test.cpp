// The "MT" and "SS" records as JSON values: parsed from and written to the
// texts written here by hand.
#include <kal_json.h>

#include <cmath>
#include <cstdlib>

#include "database_fixture.h"

namespace {

class Serialiser : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(KalJsonReader_open(&reader_), KAL_STATUS_OK);
        const KalJsonWriterOptions options{6, {}};
        ASSERT_EQ(KalJsonWriter_open(&options, &writer_, 0), KAL_STATUS_OK);
    }
    void TearDown() override {
        KalJsonReader_close(&reader_);
        KalJsonWriter_close(&writer_);
    }

    KalJsonValue parse(const std::string& text) {
        KalJsonValue value = nullptr;
        EXPECT_EQ(KalJsonReader_parse(reader_, text.data(), text.data() + text.size(), &value),
                  KAL_STATUS_OK)
            << text;
        return value;
    }

    std::string stringify(KalJsonValue value) {
        char* text = nullptr;
        EXPECT_EQ(KalJsonWriter_stringify(writer_, value, &text), KAL_STATUS_OK);
        std::string result = text != nullptr ? text : "";
        std::free(text);
        return result;
    }

    KalJsonReader reader_ = nullptr;
    KalJsonWriter writer_ = nullptr;
};

TEST_F(Serialiser, MetaParseFillsTheRecord) {
    KalJsonValue value =
        parse(R"({"frameIndex": 4294967295, "groupA": [1.5, 2, 0, -1], "groupB": [0.25, "inf"]})");
    KalDatabaseMeta meta;
    std::memset(&meta, 0xAA, sizeof meta);
    ASSERT_EQ(KalDatabaseMeta_parse(value, &meta), KAL_STATUS_OK);
    EXPECT_EQ(meta.frameIndex, 4294967295U);
    EXPECT_EQ(meta.groupA[0], 1.5F);
    EXPECT_EQ(meta.groupA[1], 2.0F);
    EXPECT_EQ(meta.groupA[3], -1.0F);
    EXPECT_EQ(meta.groupB[0], 0.25F);
    EXPECT_TRUE(std::isinf(meta.groupB[1]));
    EXPECT_EQ(meta.groupB[2], 0.0F) << "what the text leaves out is zero";
    EXPECT_EQ(meta.groupB[3], 0.0F);
    KalJsonValue_delete(&value);
}

TEST_F(Serialiser, MetaParseRefusesMalformedSetsAndKeepsTheRecord) {
    const char* cases[] = {
        "[]",
        "null",
        "5",
        R"({"frameIndex": -1})",
        R"({"frameIndex": 4294967296})",
        R"({"frameIndex": 1.5})",
        R"({"frameindex": 1})",
        R"({"groupA": [1, 2, 3, 4, 5]})",
        R"({"groupA": ["x"]})",
        R"({"groupA": 1})",
        R"({"groupB": [1e300]})",
        R"({"frameIndex": 1, "extra": 0})",
    };
    for (const char* text : cases) {
        KalJsonValue value = parse(text);
        KalDatabaseMeta meta{7, {1, 2, 3, 4}, {5, 6, 7, 8}};
        EXPECT_EQ(KalDatabaseMeta_parse(value, &meta), KAL_STATUS_PARSE) << text;
        EXPECT_EQ(meta.frameIndex, 7U) << text;
        EXPECT_EQ(meta.groupA[0], 1.0F) << text;
        EXPECT_EQ(meta.groupB[3], 8.0F) << text;
        KalJsonValue_delete(&value);
    }
    KalDatabaseMeta meta{};
    EXPECT_EQ(KalDatabaseMeta_parse(nullptr, &meta), KAL_STATUS_INVALID_ARGUMENT);
}

TEST_F(Serialiser, MetaSerialiseWritesEveryValue) {
    const KalDatabaseMeta meta{12, {1.5F, 2.0F, 0.0F, -1.0F}, {0.1F, NAN, 0.0F, 0.0F}};
    KalJsonValue value = nullptr;
    ASSERT_EQ(KalJsonValue_create(KAL_JSON_EMPTY, &value), KAL_STATUS_OK);
    ASSERT_EQ(KalDatabaseMeta_serialize(&meta, value), KAL_STATUS_OK);
    EXPECT_EQ(stringify(value),
              R"({"frameIndex":12,"groupA":[1.5,2.0,0.0,-1.0],"groupB":[0.1,"nan",0.0,0.0]})");

    // What it writes, the parse reads back to the same bytes.
    KalDatabaseMeta back{};
    ASSERT_EQ(KalDatabaseMeta_parse(value, &back), KAL_STATUS_OK);
    EXPECT_EQ(back.frameIndex, 12U);
    EXPECT_EQ(back.groupB[0], 0.1F);
    EXPECT_TRUE(std::isnan(back.groupB[1]));
    KalJsonValue_delete(&value);

    // Into an object: the members are added; anything else is refused.
    value = parse(R"({"source": "raw"})");
    ASSERT_EQ(KalDatabaseMeta_serialize(&meta, value), KAL_STATUS_OK);
    EXPECT_EQ(stringify(value).rfind(R"({"source":"raw","frameIndex":12,)", 0), 0U);
    KalJsonValue_delete(&value);
    value = parse("[]");
    EXPECT_EQ(KalDatabaseMeta_serialize(&meta, value), KAL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(stringify(value), "[]");
    KalJsonValue_delete(&value);
}

TEST_F(Serialiser, SensorSerialiseWritesTheReportedModesAndNotItsOwnText) {
    KalDatabaseSensor sensor{};
    std::strcpy(sensor.name, "VSIM2M");
    sensor.modeIndex = 1;
    sensor.modeCount = 2;
    sensor.modes[0].width = 1920;
    sensor.modes[0].height = 1080;
    sensor.modes[0].frameRate = 30;
    sensor.modes[0].secondRaw = 1;
    sensor.modes[1].index = 1;
    sensor.modes[1].hdr = 1;
    sensor.modes[2].index = 2;  // beyond the count
    sensor.testPattern = 1;
    sensor.testPatternNumber = 3;
    std::strcpy(sensor.json, "{\"stale\":true}");
    KalJsonValue value = nullptr;
    ASSERT_EQ(KalJsonValue_create(KAL_JSON_EMPTY, &value), KAL_STATUS_OK);
    ASSERT_EQ(KalDatabaseSensor_serialize(&sensor, value), KAL_STATUS_OK);
    EXPECT_EQ(
        stringify(value),
        R"({"name":"VSIM2M","modeIndex":1,"modes":[)"
        R"({"index":0,"width":1920,"height":1080,"frameRate":30,"bitDepth":0,"bayerPattern":0,)"
        R"("dataType":0,"lanes":0,"binning":0,"hdr":0,"minExposureUs":0,"maxExposureUs":0,)"
        R"("maxGainMilli":0,"secondRaw":1},)"
        R"({"index":1,"width":0,"height":0,"frameRate":0,"bitDepth":0,"bayerPattern":0,)"
        R"("dataType":0,"lanes":0,"binning":0,"hdr":1,"minExposureUs":0,"maxExposureUs":0,)"
        R"("maxGainMilli":0,"secondRaw":0}],"testPattern":1,"testPatternNumber":3})");
    KalJsonValue_delete(&value);

    // A count beyond the table gives the whole table; a name without its
    // terminator cannot be written.
    sensor.modeCount = 99;
    ASSERT_EQ(KalJsonValue_create(KAL_JSON_EMPTY, &value), KAL_STATUS_OK);
    ASSERT_EQ(KalDatabaseSensor_serialize(&sensor, value), KAL_STATUS_OK);
    KalJsonValue modes = nullptr;
    ASSERT_EQ(KalJsonValue_objectGet(value, "modes", &modes), KAL_STATUS_OK);
    uint64_t size = 0;
    EXPECT_EQ(KalJsonValue_size(modes, &size), KAL_STATUS_OK);
    EXPECT_EQ(size, 12U);
    KalJsonValue_delete(&value);
    std::memset(sensor.name, 'N', sizeof sensor.name);
    ASSERT_EQ(KalJsonValue_create(KAL_JSON_EMPTY, &value), KAL_STATUS_OK);
    EXPECT_EQ(KalDatabaseSensor_serialize(&sensor, value), KAL_STATUS_OVERFLOW);
    EXPECT_EQ(stringify(value), "null") << "nothing written";
    KalJsonValue_delete(&value);
}

}  // namespace
