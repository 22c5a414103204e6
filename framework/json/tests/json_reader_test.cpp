// The reader: what it takes, what it refuses, and the bytes it looks at.
#include <gtest/gtest.h>
#include <kal_json.h>

#include <string>

namespace {

// Checks which texts the JSON reader accepts and what tree it hands back. The fixture opens a
// fresh reader before each test and closes it afterwards, expecting close to clear the handle.
// Tests feed text through the parse helper, then walk the result with the KalJsonValue calls. A
// parsed value is a root that the test deletes itself, while handles fetched from inside it are
// borrowed and go with it.
class JsonReader : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(KalJsonReader_open(&reader_), KAL_STATUS_OK); }
    void TearDown() override {
        EXPECT_EQ(KalJsonReader_close(&reader_), KAL_STATUS_OK);
        EXPECT_EQ(reader_, nullptr);
    }

    KalStatus parse(const std::string& text, KalJsonValue* value) {
        // The end pointer is one past the last byte, so a NUL inside text would be passed on too
        // and not end it.
        return KalJsonReader_parse(reader_, text.data(), text.data() + text.size(), value);
    }

    KalJsonReader reader_ = nullptr;
};

TEST_F(JsonReader, RefusesMalformedText) {
    // The last two cases are about repeated names. In the final one the inner "a" and the outer
    // "a" belong to different objects and do not clash; the text is refused for the second "b" of
    // the outer object.
    const std::string cases[] = {
        "",
        " ",
        "{",
        "[1,]",
        "{\"a\" 1}",
        "nul",
        "1 2",
        "\"\xFF\"",
        "\"\\ud800\"",
        "01",
        "{\"a\":1,}",
        "'a'",
        "[1] x",
        "\"a\x01\"",
        R"({"a": 1, "a": 2})",
        R"([{"b": {"a": 1}, "a": {}, "b": 0}])",
    };
    for (const auto& text : cases) {
        // Starts as a non-null junk handle, so the null check below proves that a failed parse
        // clears the output.
        KalJsonValue value = reinterpret_cast<KalJsonValue>(0x1);
        EXPECT_EQ(parse(text, &value), KAL_STATUS_PARSE) << text;
        EXPECT_EQ(value, nullptr) << text;
    }
}

TEST_F(JsonReader, ReadsUpToButNotIncludingTheEnd) {
    const std::string text = "[1, 2]garbage";
    KalJsonValue value = nullptr;
    // The first six bytes are exactly "[1, 2]", so the end points at the "g" of garbage.
    ASSERT_EQ(KalJsonReader_parse(reader_, text.data(), text.data() + 6, &value), KAL_STATUS_OK);
    uint64_t size = 0;
    EXPECT_EQ(KalJsonValue_size(value, &size), KAL_STATUS_OK);
    EXPECT_EQ(size, 2U);
    KalJsonValue_delete(&value);
    // An end that lies before the start is a wrong argument, not malformed text.
    EXPECT_EQ(KalJsonReader_parse(reader_, text.data() + 6, text.data(), &value),
              KAL_STATUS_INVALID_ARGUMENT);
}

TEST_F(JsonReader, NestingIsLimited) {
    // nested(3) gives "[[[]]]", so depth counts the outermost array as 1.
    const auto nested = [](int depth) {
        return std::string(static_cast<size_t>(depth), '[') +
               std::string(static_cast<size_t>(depth), ']');
    };
    KalJsonValue value = nullptr;
    EXPECT_EQ(parse(nested(KAL_JSON_MAX_DEPTH), &value), KAL_STATUS_OK);
    KalJsonValue_delete(&value);
    EXPECT_EQ(parse(nested(KAL_JSON_MAX_DEPTH + 1), &value), KAL_STATUS_PARSE);
    EXPECT_EQ(parse(nested(100000), &value), KAL_STATUS_PARSE);
    EXPECT_EQ(value, nullptr);
}

// An object of many members is read in order, each member reachable by its
// name, and a name given again after all of them is still a duplicate.
TEST_F(JsonReader, LargeObjectsKeepTheirOrderAndFindALateDuplicate) {
    constexpr uint64_t kMembers = 100000;
    std::string text = "{";
    for (uint64_t i = 0; i < kMembers; ++i) {
        // The closing brace is left off, so the same text can be finished in two ways: plainly,
        // and with a repeated name.
        text += (i == 0 ? "\"k" : ",\"k") + std::to_string(i) + "\":" + std::to_string(i);
    }
    KalJsonValue value = nullptr;
    ASSERT_EQ(parse(text + "}", &value), KAL_STATUS_OK);
    uint64_t size = 0;
    ASSERT_EQ(KalJsonValue_size(value, &size), KAL_STATUS_OK);
    EXPECT_EQ(size, kMembers);
    // Visits 11 positions, from 0 to 99730; at each, the key and the number must both match the
    // position.
    for (uint64_t i = 0; i < kMembers; i += 9973) {
        const char* key = nullptr;
        KalJsonValue member = nullptr;
        ASSERT_EQ(KalJsonValue_objectAt(value, i, &key, &member), KAL_STATUS_OK);
        EXPECT_EQ(std::string(key), "k" + std::to_string(i));
        uint64_t number = 0;
        ASSERT_EQ(KalJsonValue_getUnsigned(member, &number), KAL_STATUS_OK);
        EXPECT_EQ(number, i);
    }
    KalJsonValue last = nullptr;
    EXPECT_EQ(KalJsonValue_objectGet(value, "k99999", &last), KAL_STATUS_OK);
    KalJsonValue_delete(&value);

    // Repeats the name at position 7 after all 100000 members.
    EXPECT_EQ(parse(text + ",\"k7\":0}", &value), KAL_STATUS_PARSE);
    EXPECT_EQ(value, nullptr);
}

// The reader keeps arrays of any length: only the tuning-file loader, which
// knows the longest array a record takes, leaves longer ones out.
TEST_F(JsonReader, LongArraysAreKeptWhole) {
    // Builds [[0],[1],...,[9999]], so each element holds its own index.
    std::string text = "[[0]";
    for (int i = 1; i < 10000; ++i) {
        text += ",[" + std::to_string(i) + "]";
    }
    KalJsonValue value = nullptr;
    ASSERT_EQ(parse(text + "]", &value), KAL_STATUS_OK);
    uint64_t size = 0;
    ASSERT_EQ(KalJsonValue_size(value, &size), KAL_STATUS_OK);
    EXPECT_EQ(size, 10000U);
    KalJsonValue element = nullptr;
    ASSERT_EQ(KalJsonValue_arrayAt(value, 9999, &element), KAL_STATUS_OK);
    // The handle is passed by value and also as the output, so it steps from the inner array to
    // its number.
    ASSERT_EQ(KalJsonValue_arrayAt(element, 0, &element), KAL_STATUS_OK);
    int64_t number = 0;
    EXPECT_EQ(KalJsonValue_getInteger(element, &number), KAL_STATUS_OK);
    EXPECT_EQ(number, 9999);
    KalJsonValue_delete(&value);
}

TEST_F(JsonReader, NumbersKeepTheirKind) {
    KalJsonValue value = nullptr;
    // 1e400 lies past the largest double, about 1.8e308, and spoils the whole array.
    ASSERT_EQ(parse("[-5, 18446744073709551615, 2.5, 1e400]", &value), KAL_STATUS_PARSE)
        << "a number beyond double is refused";
    ASSERT_EQ(parse("[-5, 18446744073709551615, 2.5]", &value), KAL_STATUS_OK);
    // 18446744073709551615 is 2^64 - 1, too big for a signed 64-bit integer, so it has to come
    // back as unsigned.
    const uint32_t kinds[] = {KAL_JSON_INTEGER, KAL_JSON_UNSIGNED, KAL_JSON_NUMBER};
    for (uint64_t i = 0; i < 3; ++i) {
        KalJsonValue element = nullptr;
        ASSERT_EQ(KalJsonValue_arrayAt(value, i, &element), KAL_STATUS_OK);
        uint32_t kind = 99;
        EXPECT_EQ(KalJsonValue_kind(element, &kind), KAL_STATUS_OK);
        EXPECT_EQ(kind, kinds[i]);
    }
    KalJsonValue_delete(&value);
}

}  // namespace
