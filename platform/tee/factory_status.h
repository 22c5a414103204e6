// Result codes of the factory trusted application beyond the standard ones.
#pragma once

#include <cstdint>

namespace vela_tee {

inline constexpr uint32_t kStatusFailure = 0xFF000001;
inline constexpr uint32_t kStatusOtpInvalidIdx = 0xFF000050;
inline constexpr uint32_t kStatusOtpReadonlyField = 0xFF000051;
inline constexpr uint32_t kStatusOtpWriteonlyField = 0xFF000052;

}  // namespace vela_tee
