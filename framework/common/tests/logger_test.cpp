// The message logger takes every block handed to it (ASan reports a leak or a
// double free if it does not) and delivers the text to its callback, its file
// or its kept list.
#include <gtest/gtest.h>
#include <kal_common.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A zero-filled 300-byte heap block holding text, as camflow hands it over.
char* message_block(const char* text) {
    // The zeroed block plus a copy of at most 299 bytes leaves byte 299 as zero, so a text of any
    // length ends in a terminator inside the block.
    char* block = static_cast<char*>(std::calloc(300, 1));
    std::strncpy(block, text, 299);
    return block;
}

// Gets back the user pointer that was set next to it in the attributes. The text is copied into a
// std::string, so what the test compares later does not depend on the message block, which the
// logger has released by then.
void collect(void* user, const char* message) {
    static_cast<std::vector<std::string>*>(user)->emplace_back(message);
}

// Rewinds first, because the writes leave the position at the end of the stream and a stream open
// for update needs a repositioning between writing and reading.
std::string read_all(FILE* file) {
    std::rewind(file);
    std::string text;
    int c = 0;
    // The result stays an int until it has been compared: as a char, a byte 0xFF could not be told
    // from EOF.
    while ((c = std::fgetc(file)) != EOF) {
        text.push_back(static_cast<char>(c));
    }
    return text;
}

TEST(CommonLogger, CallbackGetsEachTextAndTheBlockIsTaken) {
    std::vector<std::string> seen;
    // The fields in order are the callback, its user pointer, the file and the number of messages
    // to keep. This test sets the first two, the next ones set the file or the number alone.
    const KalCommonLoggerAttributes attributes{collect, &seen, nullptr, 0};
    KalCommonLogger* logger = nullptr;
    ASSERT_EQ(KalCommonLogger_open(&attributes, &logger), KAL_STATUS_OK);
    char* message = message_block("Calibration data section is empty");
    EXPECT_EQ(KalCommonLogger_messageSet(logger, &message), KAL_STATUS_OK);
    // messageSet gets the address of the pointer so that it can null it. That marks the block as
    // gone and lets the variable be used again for the next message.
    EXPECT_EQ(message, nullptr);
    message = message_block("second");
    EXPECT_EQ(KalCommonLogger_messageSet(logger, &message), KAL_STATUS_OK);
    EXPECT_EQ(seen, (std::vector<std::string>{"Calibration data section is empty", "second"}));
    // With a callback set and a keep count of 0 nothing goes to the kept list, so there is no
    // message to fetch even after two were delivered.
    char* none = nullptr;
    EXPECT_EQ(KalCommonLogger_messageGet(logger, &none), KAL_STATUS_NOT_FOUND);
    EXPECT_EQ(KalCommonLogger_close(&logger), KAL_STATUS_OK);
    EXPECT_EQ(logger, nullptr);
}

TEST(CommonLogger, FileGetsOneLinePerMessage) {
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const KalCommonLoggerAttributes attributes{nullptr, nullptr, file, 0};
    KalCommonLogger* logger = nullptr;
    ASSERT_EQ(KalCommonLogger_open(&attributes, &logger), KAL_STATUS_OK);
    // Three cases for the line end: a text without one, a text that brings its own, and an empty
    // text.
    for (const char* text : {"first", "ends with its own line end\n", ""}) {
        char* message = message_block(text);
        EXPECT_EQ(KalCommonLogger_messageSet(logger, &message), KAL_STATUS_OK);
    }
    // "first" gains a line end, the second text keeps its single one, and the empty text becomes a
    // bare line end, hence the two in a row at the end.
    EXPECT_EQ(read_all(file), "first\nends with its own line end\n\n");
    EXPECT_EQ(KalCommonLogger_close(&logger), KAL_STATUS_OK);
    // The stream stays the test's own: it is closed here, after the logger, so
    // KalCommonLogger_close must leave it open.
    std::fclose(file);
}

TEST(CommonLogger, KeptMessagesComeOutOldestFirstAndTheOldestAreDroppedWhenFull) {
    const KalCommonLoggerAttributes attributes{nullptr, nullptr, nullptr, 3};
    KalCommonLogger* logger = nullptr;
    ASSERT_EQ(KalCommonLogger_open(&attributes, &logger), KAL_STATUS_OK);
    for (const char* text : {"a", "b", "c", "d", "e"}) {
        char* message = message_block(text);
        ASSERT_EQ(KalCommonLogger_messageSet(logger, &message), KAL_STATUS_OK);
    }
    // Five messages into three places push out "a" and "b", which leaves "c", "d" and "e".
    EXPECT_EQ(KalCommonLogger_dropped(logger), 2u);
    for (const char* expected : {"c", "d"}) {
        char* message = nullptr;
        ASSERT_EQ(KalCommonLogger_messageGet(logger, &message), KAL_STATUS_OK);
        EXPECT_STREQ(message, expected);
        // messageGet hands the block over to the caller, who has to release it with free.
        std::free(message);
    }
    // "e" is still kept: close releases it.
    EXPECT_EQ(KalCommonLogger_close(&logger), KAL_STATUS_OK);
}

TEST(CommonLogger, OpenWithoutAttributesKeepsMessages) {
    KalCommonLogger* logger = nullptr;
    ASSERT_EQ(KalCommonLogger_open(nullptr, &logger), KAL_STATUS_OK);
    // With null attributes the default limit applies. Of the messages "0" to "69" the first six
    // are dropped, so the oldest one left is "6".
    for (int i = 0; i < 70; ++i) {
        // The temporary string lives until the end of this statement, long enough for
        // message_block to copy its text.
        char* message = message_block(std::to_string(i).c_str());
        ASSERT_EQ(KalCommonLogger_messageSet(logger, &message), KAL_STATUS_OK);
    }
    EXPECT_EQ(KalCommonLogger_dropped(logger), 6u);  // 64 kept
    char* message = nullptr;
    ASSERT_EQ(KalCommonLogger_messageGet(logger, &message), KAL_STATUS_OK);
    EXPECT_STREQ(message, "6");
    std::free(message);
    EXPECT_EQ(KalCommonLogger_close(&logger), KAL_STATUS_OK);
}

TEST(CommonLogger, BlockIsTakenAlsoWhenTheCallFails) {
    char* message = message_block("no logger");
    // Without a logger there is nowhere to deliver the text, yet the caller's pointer must still
    // end up null. A caller therefore never frees the block after a failed call.
    EXPECT_EQ(KalCommonLogger_messageSet(nullptr, &message), KAL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(message, nullptr);  // released, not leaked (ASan checks)

    // A read-only stream: the write fails, and the block is still released.
    FILE* read_only = std::fopen("/dev/null", "r");
    ASSERT_NE(read_only, nullptr);
    const KalCommonLoggerAttributes attributes{nullptr, nullptr, read_only, 0};
    KalCommonLogger* logger = nullptr;
    ASSERT_EQ(KalCommonLogger_open(&attributes, &logger), KAL_STATUS_OK);
    message = message_block("cannot be written");
    EXPECT_EQ(KalCommonLogger_messageSet(logger, &message), KAL_STATUS_IO);
    EXPECT_EQ(message, nullptr);
    // Two different nulls follow: a valid address that holds a null block, and no address at all.
    // Both are refused as arguments, before any write could give KAL_STATUS_IO.
    char* empty = nullptr;
    EXPECT_EQ(KalCommonLogger_messageSet(logger, &empty), KAL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(KalCommonLogger_messageSet(logger, nullptr), KAL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(KalCommonLogger_messageGet(nullptr, &empty), KAL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(KalCommonLogger_close(&logger), KAL_STATUS_OK);
    EXPECT_EQ(KalCommonLogger_close(&logger), KAL_STATUS_OK);  // a second close does nothing
    std::fclose(read_only);
}

}  // namespace
