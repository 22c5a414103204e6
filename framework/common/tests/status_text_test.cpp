// Status texts: every status has its own constant text, camflow's two and the
// camera device's nine included; other values share one.
#include <gtest/gtest.h>
#include <kal_common.h>

#include <set>
#include <string>

namespace {

// Walks a table of status values and expected texts through KalCommonError_text, then probes
// values just outside the table for the shared fallback. The table carries the expected strings
// literally, so a changed text fails here until its row is changed too.
struct TextCase {
    KalStatus status;
    const char* text;
};

constexpr TextCase kTexts[] = {
    {KAL_STATUS_OK, "success"},
    {KAL_STATUS_FAILED, "operation failed"},
    {KAL_STATUS_INVALID_ARGUMENT, "invalid argument"},
    {KAL_STATUS_NOT_FOUND, "not found"},
    {KAL_STATUS_END, "end of session"},
    {KAL_STATUS_TIMEOUT, "timed out"},
    {KAL_STATUS_NO_MEMORY, "out of memory"},
    {KAL_STATUS_CLOSED, "closed"},
    {KAL_STATUS_IO, "input/output error"},
    {KAL_STATUS_PARSE, "malformed text"},
    {KAL_STATUS_FULL, "queue full"},
    {KAL_STATUS_UNSUPPORTED, "not supported in this state"},
    {KAL_STATUS_OVERFLOW, "value too large for its destination"},
    {-1, "file or display failure"},
    {13, "path type without buffer table"},
    // The camera device's statuses (orx_cam_types.h).
    {-101, "device: unknown handle"},
    {-102, "device: invalid argument"},
    {-103, "device: call out of order"},
    {-104, "device: not found"},
    {-105, "device: still in use"},
    {-106, "device: no buffer in time"},
    {-107, "device: out of memory"},
    {-108, "device: buffer not dequeued from that path"},
    {-109, "device: not supported by that path or block"},
};

TEST(CommonStatus, EveryStatusHasItsOwnText) {
    // Holds copies as std::string, so two rows count as equal by content and not by pointer.
    std::set<std::string> seen;
    for (const TextCase& c : kTexts) {
        SCOPED_TRACE(c.status);
        EXPECT_STREQ(KalCommonError_text(c.status), c.text);
        // insert reports false in second when the text is already present, so a text listed twice
        // fails on its second row.
        EXPECT_TRUE(seen.insert(c.text).second) << "text shared by two statuses";
    }
    // The values sit at the edges of the known ranges: -2 beside -1, 14 after 13, -100 and -110
    // around -101 to -109. 100 and 101 would expose a lost minus sign.
    for (KalStatus other : {-2, 14, 100, -100, -110, 101, INT32_MIN, INT32_MAX}) {
        EXPECT_STREQ(KalCommonError_text(other), "unknown status") << other;
    }
}

}  // namespace
