// The writer: its options word and the exact text it makes.
#include <gtest/gtest.h>
#include <kal_json.h>

#include <cstdlib>
#include <string>

namespace {

// Pins down the writer's output character by character, along with the options and values it
// refuses. Input comes from the parse helper, which closes its reader before returning, so values
// are shown to outlive the reader, or is built by hand where no text could give it. The stringify
// helper opens a writer for one call and closes it again. Values remain the test's own to delete,
// because writing does not take them over.
KalJsonValue parse(const std::string& text) {
    KalJsonReader reader = nullptr;
    EXPECT_EQ(KalJsonReader_open(&reader), KAL_STATUS_OK);
    KalJsonValue value = nullptr;
    EXPECT_EQ(KalJsonReader_parse(reader, text.data(), text.data() + text.size(), &value),
              KAL_STATUS_OK);
    KalJsonReader_close(&reader);
    return value;
}

std::string stringify(uint32_t flags, uint64_t parameter, KalJsonValue value) {
    KalJsonWriterOptions options{flags, {}};
    KalJsonWriter writer = nullptr;
    EXPECT_EQ(KalJsonWriter_open(&options, &writer, parameter), KAL_STATUS_OK);
    char* text = nullptr;
    EXPECT_EQ(KalJsonWriter_stringify(writer, value, &text), KAL_STATUS_OK);
    // The marker "<null>" keeps a missing text apart from the valid JSON text null.
    std::string result = text != nullptr ? text : "<null>";
    std::free(text);
    EXPECT_EQ(KalJsonWriter_close(&writer), KAL_STATUS_OK);
    EXPECT_EQ(writer, nullptr);
    return result;
}

TEST(JsonWriter, OptionsWordSixIsCompactAsciiAndEveryOtherWordIsChecked) {
    KalJsonWriterOptions options{6, {}};
    KalJsonWriter writer = nullptr;
    // The parameter is accepted though this word asks for no indent, and it then has no effect.
    EXPECT_EQ(KalJsonWriter_open(&options, &writer, 0x1234), KAL_STATUS_OK);
    ASSERT_NE(writer, nullptr);
    KalJsonWriter_close(&writer);

    // A single non-zero reserved byte is enough for refusal, even with good flags.
    options.reserved[15] = 1;
    EXPECT_EQ(KalJsonWriter_open(&options, &writer, 0), KAL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(writer, nullptr);
    // The fresh options also zero the reserved bytes again, so the unknown flag 8 alone causes the
    // refusal.
    options = KalJsonWriterOptions{8, {}};
    EXPECT_EQ(KalJsonWriter_open(&options, &writer, 0), KAL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(KalJsonWriter_open(nullptr, &writer, 0), KAL_STATUS_INVALID_ARGUMENT);
}

TEST(JsonWriter, TextsByOption) {
    KalJsonValue value = parse(R"({"b": [true, null, "x\u00e9"], "a": -3, "c": 0.1, "d": {}})");
    // Members stay in the order given; numbers in their shortest form.
    EXPECT_EQ(stringify(0, 0, value),
              "{\"b\":[true,null,\"x\xC3\xA9\"],\"a\":-3,\"c\":0.1,\"d\":{}}");
    EXPECT_EQ(stringify(6, 0, value), R"({"b":[true,null,"x\u00e9"],"a":-3,"c":0.1,"d":{}})");
    // Width 3 gives members 3 spaces and the array elements within them 6; the empty object stays
    // on one line as {}.
    EXPECT_EQ(stringify(KAL_JSON_WRITE_INDENT | KAL_JSON_WRITE_ASCII, 3, value),
              "{\n   \"b\": [\n      true,\n      null,\n      \"x\\u00e9\"\n   ],\n"
              "   \"a\": -3,\n   \"c\": 0.1,\n   \"d\": {}\n}");
    // Indent 0 means 2; more than 16 is 16.
    KalJsonValue small = parse("[1]");
    EXPECT_EQ(stringify(KAL_JSON_WRITE_INDENT, 0, small), "[\n  1\n]");
    EXPECT_EQ(stringify(KAL_JSON_WRITE_INDENT, 1000, small), "[\n" + std::string(16, ' ') + "1\n]");
    KalJsonValue_delete(&small);
    KalJsonValue_delete(&value);
}

TEST(JsonWriter, NumbersThatAreNotFiniteAreWrittenAsNull) {
    KalJsonValue value = nullptr;
    ASSERT_EQ(KalJsonValue_create(KAL_JSON_NUMBER, &value), KAL_STATUS_OK);
    // The division gives infinity, which the setter stores but JSON cannot spell.
    ASSERT_EQ(KalJsonValue_setNumber(value, 1.0 / 0.0), KAL_STATUS_OK);
    EXPECT_EQ(stringify(0, 0, value), "null");
    KalJsonValue_delete(&value);
}

TEST(JsonWriter, ValuesNestedDeeperThanTheReaderTakesAreRefused) {
    // Builds from the inside out: each pass wraps the current root in a new array. Append clears
    // root, which then takes over outer, so there is one root to delete at the end; nested(3) is
    // [[[]]].
    const auto nested = [](int depth) {
        KalJsonValue root = nullptr;
        EXPECT_EQ(KalJsonValue_create(KAL_JSON_ARRAY, &root), KAL_STATUS_OK);
        for (int i = 1; i < depth; ++i) {
            KalJsonValue outer = nullptr;
            EXPECT_EQ(KalJsonValue_create(KAL_JSON_ARRAY, &outer), KAL_STATUS_OK);
            EXPECT_EQ(KalJsonValue_arrayAppend(outer, &root), KAL_STATUS_OK);
            root = outer;
        }
        return root;
    };
    KalJsonValue deepest = nested(KAL_JSON_MAX_DEPTH);
    // The limit itself is still allowed, so every bracket must appear.
    EXPECT_EQ(stringify(0, 0, deepest),
              std::string(KAL_JSON_MAX_DEPTH, '[') + std::string(KAL_JSON_MAX_DEPTH, ']'));
    KalJsonValue_delete(&deepest);

    KalJsonValue tooDeep = nested(5000);
    KalJsonWriterOptions options{0, {}};
    KalJsonWriter writer = nullptr;
    ASSERT_EQ(KalJsonWriter_open(&options, &writer, 0), KAL_STATUS_OK);
    char* text = nullptr;
    // The refusal is a status with no text, and the value stays the caller's to delete.
    EXPECT_EQ(KalJsonWriter_stringify(writer, tooDeep, &text), KAL_STATUS_OVERFLOW);
    EXPECT_EQ(text, nullptr);
    KalJsonWriter_close(&writer);
    KalJsonValue_delete(&tooDeep);
}

TEST(JsonWriter, RefusesMissingArgumentsAndClearsTheText) {
    KalJsonWriterOptions options{0, {}};
    KalJsonWriter writer = nullptr;
    ASSERT_EQ(KalJsonWriter_open(&options, &writer, 0), KAL_STATUS_OK);
    // A junk pointer shows that text is cleared even when another argument is refused.
    char* text = reinterpret_cast<char*>(0x1);
    EXPECT_EQ(KalJsonWriter_stringify(writer, nullptr, &text), KAL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(text, nullptr);
    KalJsonWriter_close(&writer);
    EXPECT_EQ(KalJsonWriter_close(&writer), KAL_STATUS_OK);  // closing twice is harmless
}

}  // namespace
