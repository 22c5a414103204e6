// KalCommonError_text: one constant text per status.
#include <kal_common.h>

#include <array>
#include <cstddef>

namespace {

// Indexed by status, 0 to 12.
constexpr std::array<const char*, 13> kTexts = {
    "success",
    "operation failed",
    "invalid argument",
    "not found",
    "end of session",
    "timed out",
    "out of memory",
    "closed",
    "input/output error",
    "malformed text",
    "queue full",
    "not supported in this state",
    "value too large for its destination",
};

// camflow's own statuses.
constexpr KalStatus kFileOrDisplayFailure = -1;
// One past the last index of kTexts, which ends at 12, so it needs its own test below.
constexpr KalStatus kPathWithoutBuffers = 13;
constexpr const char* kFileOrDisplayText = "file or display failure";
constexpr const char* kPathWithoutBuffersText = "path type without buffer table";
constexpr const char* kUnknownText = "unknown status";

// The camera device's statuses, -101 to -109, which camflow passes up
// unchanged.
constexpr KalStatus kFirstDeviceStatus = -101;
// Indexed by distance below -101: -101 is entry 0 and -109 is entry 8. A new text goes at the end,
// and the range test follows the array's size.
constexpr std::array<const char*, 9> kDeviceTexts = {
    "device: unknown handle",
    "device: invalid argument",
    "device: call out of order",
    "device: not found",
    "device: still in use",
    "device: no buffer in time",
    "device: out of memory",
    "device: buffer not dequeued from that path",
    "device: not supported by that path or block",
};

}  // namespace

// Returns a pointer to constant text for every status, never null, so callers can print it
// directly and must not free it.
extern "C" const char* KalCommonError_text(KalStatus status) {
    if (status >= 0 && static_cast<std::size_t>(status) < kTexts.size()) {
        return kTexts[static_cast<std::size_t>(status)];
    }
    if (status == kFileOrDisplayFailure) {
        return kFileOrDisplayText;
    }
    if (status == kPathWithoutBuffers) {
        return kPathWithoutBuffersText;
    }
    // The lower bound is -101 - 9 = -110 and is excluded, so -109 is the last device status and
    // -110 gets the unknown text.
    if (status <= kFirstDeviceStatus &&
        status > kFirstDeviceStatus - static_cast<KalStatus>(kDeviceTexts.size())) {
        // For example, -103 gives index 2, "device: call out of order".
        return kDeviceTexts[static_cast<std::size_t>(kFirstDeviceStatus - status)];
    }
    return kUnknownText;
}
