// Values: roots and members, scalars of every kind, containers built and
// walked, and the ownership rules that keep a host from freeing twice.
#include <gtest/gtest.h>
#include <kal_json.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Exercises values without the reader: they are created, set, nested and deleted through the C
// calls, then judged by their getters and by their compact text. The text helper makes that text
// with a writer opened without flags, copies it into a string and frees the buffer, giving an
// empty string when none was made. A handle passed to a container is cleared on success, whereas a
// refused one must still be usable by the caller.
std::string text(KalJsonValue value) {
    KalJsonWriterOptions options{0, {}};
    KalJsonWriter writer = nullptr;
    KalJsonWriter_open(&options, &writer, 0);
    char* made = nullptr;
    EXPECT_EQ(KalJsonWriter_stringify(writer, value, &made), KAL_STATUS_OK);
    std::string result = made != nullptr ? made : "";
    std::free(made);
    KalJsonWriter_close(&writer);
    return result;
}

TEST(JsonValue, CreateGivesTheEmptyValueOfEachKind) {
    // Integer and unsigned zero both print as 0, so only the kind check tells them apart; the
    // floating zero keeps its fraction.
    const struct {
        uint32_t kind;
        const char* text;
    } cases[] = {
        {KAL_JSON_EMPTY, "null"}, {KAL_JSON_BOOLEAN, "false"}, {KAL_JSON_INTEGER, "0"},
        {KAL_JSON_UNSIGNED, "0"}, {KAL_JSON_NUMBER, "0.0"},    {KAL_JSON_TEXT, "\"\""},
        {KAL_JSON_ARRAY, "[]"},   {KAL_JSON_OBJECT, "{}"},
    };
    for (const auto& c : cases) {
        KalJsonValue value = nullptr;
        ASSERT_EQ(KalJsonValue_create(c.kind, &value), KAL_STATUS_OK);
        // 99 is none of the kinds in the table, so a call that left it unset would show.
        uint32_t kind = 99;
        EXPECT_EQ(KalJsonValue_kind(value, &kind), KAL_STATUS_OK);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(text(value), c.text);
        EXPECT_EQ(KalJsonValue_delete(&value), KAL_STATUS_OK);
        EXPECT_EQ(value, nullptr);
    }
    KalJsonValue value = nullptr;
    // 8 matches none of the kinds, and the output must be null after the refusal.
    EXPECT_EQ(KalJsonValue_create(8, &value), KAL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(value, nullptr);
}

TEST(JsonValue, ScalarsReadBackAndRefuseTheWrongKind) {
    KalJsonValue value = nullptr;
    // One handle serves the whole test: a set call changes the kind of the node in place, so the
    // handle stays good.
    ASSERT_EQ(KalJsonValue_create(KAL_JSON_EMPTY, &value), KAL_STATUS_OK);
    int64_t integer = 0;
    uint64_t unsigned_number = 0;
    double number = 0;
    int boolean = 0;
    const char* chars = nullptr;
    size_t length = 0;

    ASSERT_EQ(KalJsonValue_setInteger(value, -7), KAL_STATUS_OK);
    EXPECT_EQ(KalJsonValue_getInteger(value, &integer), KAL_STATUS_OK);
    EXPECT_EQ(integer, -7);
    // A number of the right sort that does not fit gives OVERFLOW; a value of the wrong sort, as
    // with getText below, gives INVALID_ARGUMENT.
    EXPECT_EQ(KalJsonValue_getUnsigned(value, &unsigned_number), KAL_STATUS_OVERFLOW);
    EXPECT_EQ(KalJsonValue_getNumber(value, &number), KAL_STATUS_OK);
    EXPECT_EQ(number, -7.0);
    EXPECT_EQ(KalJsonValue_getText(value, &chars, &length), KAL_STATUS_INVALID_ARGUMENT);

    ASSERT_EQ(KalJsonValue_setUnsigned(value, UINT64_MAX), KAL_STATUS_OK);
    EXPECT_EQ(KalJsonValue_getUnsigned(value, &unsigned_number), KAL_STATUS_OK);
    EXPECT_EQ(unsigned_number, UINT64_MAX);
    // 2^64 - 1 is above the signed maximum, so it is reported and not wrapped to -1.
    EXPECT_EQ(KalJsonValue_getInteger(value, &integer), KAL_STATUS_OVERFLOW);

    ASSERT_EQ(KalJsonValue_setNumber(value, 0.5), KAL_STATUS_OK);
    // A fraction is refused as an integer, not cut down to 0.
    EXPECT_EQ(KalJsonValue_getInteger(value, &integer), KAL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(KalJsonValue_getNumber(value, &number), KAL_STATUS_OK);
    EXPECT_EQ(number, 0.5);

    // Any non-zero int counts as true, so 42 reads back as 1.
    ASSERT_EQ(KalJsonValue_setBoolean(value, 42), KAL_STATUS_OK);
    EXPECT_EQ(KalJsonValue_getBoolean(value, &boolean), KAL_STATUS_OK);
    EXPECT_EQ(boolean, 1);
    EXPECT_EQ(text(value), "true");

    // Texts may hold NULs when their length is given; they must be UTF-8.
    ASSERT_EQ(KalJsonValue_setTextN(value, "a\0b", 3), KAL_STATUS_OK);
    EXPECT_EQ(KalJsonValue_getText(value, &chars, &length), KAL_STATUS_OK);
    EXPECT_EQ(length, 3U);
    // Compares four bytes for a length of three: the last is the NUL that follows the stored text.
    EXPECT_EQ(std::memcmp(chars, "a\0b", 4), 0);
    EXPECT_EQ(text(value), R"("a\u0000b")");
    // 0xC3 opens a two-byte sequence, but 0x28 cannot continue it. The check comes before the
    // assignment, so the earlier text survives.
    EXPECT_EQ(KalJsonValue_setText(value, "\xC3\x28"), KAL_STATUS_PARSE);
    EXPECT_EQ(KalJsonValue_getText(value, &chars, &length), KAL_STATUS_OK) << "kept as it was";
    EXPECT_EQ(length, 3U);

    ASSERT_EQ(KalJsonValue_setEmpty(value), KAL_STATUS_OK);
    EXPECT_EQ(text(value), "null");
    KalJsonValue_delete(&value);
}

TEST(JsonValue, ContainersTakeOverTheirChildren) {
    // Created empty on purpose of the test: the first objectSet turns it into an object.
    KalJsonValue object = nullptr;
    ASSERT_EQ(KalJsonValue_create(KAL_JSON_EMPTY, &object), KAL_STATUS_OK);
    KalJsonValue child = nullptr;
    ASSERT_EQ(KalJsonValue_create(KAL_JSON_ARRAY, &child), KAL_STATUS_OK);
    for (int i = 0; i < 3; ++i) {
        KalJsonValue element = nullptr;
        ASSERT_EQ(KalJsonValue_create(KAL_JSON_INTEGER, &element), KAL_STATUS_OK);
        KalJsonValue_setInteger(element, i);
        ASSERT_EQ(KalJsonValue_arrayAppend(child, &element), KAL_STATUS_OK);
        // The container owns the element now, so the caller's handle is cleared and must not be
        // deleted.
        EXPECT_EQ(element, nullptr);
    }
    // The array is moved in whole, with the three elements it already holds.
    ASSERT_EQ(KalJsonValue_objectSet(object, "list", &child), KAL_STATUS_OK);
    EXPECT_EQ(child, nullptr);
    KalJsonValue name = nullptr;
    ASSERT_EQ(KalJsonValue_create(KAL_JSON_TEXT, &name), KAL_STATUS_OK);
    KalJsonValue_setText(name, "cam");
    ASSERT_EQ(KalJsonValue_objectSet(object, "name", &name), KAL_STATUS_OK);
    EXPECT_EQ(text(object), R"({"list":[0,1,2],"name":"cam"})");

    // Walking: by key, by position, by index.
    KalJsonValue member = nullptr;
    ASSERT_EQ(KalJsonValue_objectGet(object, "list", &member), KAL_STATUS_OK);
    KalJsonValue element = nullptr;
    ASSERT_EQ(KalJsonValue_arrayAt(member, 2, &element), KAL_STATUS_OK);
    int64_t number = 0;
    EXPECT_EQ(KalJsonValue_getInteger(element, &number), KAL_STATUS_OK);
    EXPECT_EQ(number, 2);
    // Three elements have indexes 0 to 2, so 3 is the first one past the end.
    EXPECT_EQ(KalJsonValue_arrayAt(member, 3, &element), KAL_STATUS_NOT_FOUND);
    EXPECT_EQ(KalJsonValue_objectGet(object, "none", &member), KAL_STATUS_NOT_FOUND);
    const char* key = nullptr;
    ASSERT_EQ(KalJsonValue_objectAt(object, 1, &key, &member), KAL_STATUS_OK);
    EXPECT_STREQ(key, "name");
    EXPECT_EQ(KalJsonValue_objectAt(object, 2, &key, &member), KAL_STATUS_NOT_FOUND);

    // A member is never deleted on its own; a container is never put inside
    // itself, and a refused child stays the caller's.
    ASSERT_EQ(KalJsonValue_objectGet(object, "list", &member), KAL_STATUS_OK);
    // A copy is passed because delete may clear its argument; member stays as the handle to
    // compare with.
    KalJsonValue borrowed = member;
    EXPECT_EQ(KalJsonValue_delete(&borrowed), KAL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(borrowed, member);
    KalJsonValue self = object;
    // The list lies inside the object, so appending the object to it would close a loop.
    EXPECT_EQ(KalJsonValue_arrayAppend(member, &self), KAL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(self, object);
    EXPECT_EQ(KalJsonValue_objectSet(member, "x", &borrowed), KAL_STATUS_INVALID_ARGUMENT);
    KalJsonValue orphan = nullptr;
    ASSERT_EQ(KalJsonValue_create(KAL_JSON_TEXT, &orphan), KAL_STATUS_OK);
    // This refusal comes after the child has been released as a root, so it must be registered
    // again; the successful delete below shows that it was.
    EXPECT_EQ(KalJsonValue_objectSet(member, "x", &orphan), KAL_STATUS_INVALID_ARGUMENT)
        << "an array takes no keyed member";
    ASSERT_NE(orphan, nullptr);
    EXPECT_EQ(KalJsonValue_delete(&orphan), KAL_STATUS_OK);

    uint64_t size = 0;
    EXPECT_EQ(KalJsonValue_size(object, &size), KAL_STATUS_OK);
    // The refused calls above have left both members in place.
    EXPECT_EQ(size, 2U);
    EXPECT_EQ(KalJsonValue_delete(&object), KAL_STATUS_OK);
    EXPECT_EQ(KalJsonValue_delete(&object), KAL_STATUS_OK) << "a cleared handle is nothing to do";
}

}  // namespace
