// Buffers: the record layout filled in place, and the ownership flag that
// decides whether delete releases the data (ASan reports a leak or a double
// free when it gets this wrong).
#include <gtest/gtest.h>
#include <kal_common.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

TEST(CommonBuffer, FieldsFilledByOffsetAreTheRecordsFields) {
    KalCommonBuffer* buffer = nullptr;
    ASSERT_EQ(KalCommonBuffer_create(&buffer), KAL_STATUS_OK);
    ASSERT_NE(buffer, nullptr);
    auto* bytes = reinterpret_cast<unsigned char*>(buffer);
    for (std::size_t i = 0; i < 32; ++i) {
        EXPECT_EQ(bytes[i], 0u) << "byte " << i << " of a new buffer";
    }
    // Filled the way camflow fills it: data at 0, 64-bit length at 8, flag at 24.
    void* data = std::malloc(640);
    const uint64_t length = 640;
    std::memcpy(bytes + 0, &data, sizeof data);
    std::memcpy(bytes + 8, &length, sizeof length);
    bytes[24] = 1;
    EXPECT_EQ(buffer->data, data);
    EXPECT_EQ(buffer->length, 640u);
    EXPECT_EQ(buffer->owned, 1u);
    EXPECT_EQ(buffer->link, nullptr);
    EXPECT_EQ(KalCommonBuffer_delete(&buffer), KAL_STATUS_OK);  // data released with it
    EXPECT_EQ(buffer, nullptr);
}

TEST(CommonBuffer, DataWithoutTheFlagStaysTheCallers) {
    char kept[16] = "stays";
    KalCommonBuffer* buffer = nullptr;
    ASSERT_EQ(KalCommonBuffer_create(&buffer), KAL_STATUS_OK);
    buffer->data = kept;  // not from malloc: freeing it would crash
    buffer->length = sizeof kept;
    buffer->owned = 0;
    EXPECT_EQ(KalCommonBuffer_delete(&buffer), KAL_STATUS_OK);
    EXPECT_STREQ(kept, "stays");

    // Only bit 0 counts.
    ASSERT_EQ(KalCommonBuffer_create(&buffer), KAL_STATUS_OK);
    buffer->data = kept;
    buffer->owned = 0xFE;
    EXPECT_EQ(KalCommonBuffer_delete(&buffer), KAL_STATUS_OK);
}

TEST(CommonBuffer, ABufferInAQueueCannotBeDeleted) {
    KalCommonBufferQueue* queue = nullptr;
    ASSERT_EQ(KalCommonBufferQueue_open(nullptr, &queue), KAL_STATUS_OK);
    KalCommonBuffer* buffer = nullptr;
    ASSERT_EQ(KalCommonBuffer_create(&buffer), KAL_STATUS_OK);
    KalCommonBuffer* alias = buffer;
    ASSERT_EQ(KalCommonBufferQueue_outputPush(queue, &buffer), KAL_STATUS_OK);
    EXPECT_EQ(KalCommonBuffer_delete(&alias), KAL_STATUS_INVALID_ARGUMENT);
    EXPECT_NE(alias, nullptr);
    EXPECT_EQ(KalCommonBufferQueue_outputLength(queue), 1u);
    EXPECT_EQ(KalCommonBufferQueue_close(&queue), KAL_STATUS_OK);  // deletes it
}

TEST(CommonBuffer, NullArguments) {
    EXPECT_EQ(KalCommonBuffer_create(nullptr), KAL_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(KalCommonBuffer_delete(nullptr), KAL_STATUS_INVALID_ARGUMENT);
    KalCommonBuffer* none = nullptr;
    EXPECT_EQ(KalCommonBuffer_delete(&none), KAL_STATUS_OK);
}

extern "C" int kal_common_c_round_trip(void);

TEST(CommonBuffer, CCallerRoundTripsABufferThroughAQueue) {
    EXPECT_EQ(kal_common_c_round_trip(), 0);
}

}  // namespace
