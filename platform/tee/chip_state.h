// Everything the simulated chip remembers: fuse words, the programmed OTP
// layout, the public item block and the fixed ids. Kept as a small text file
// so that a test can write a chip by hand and read it back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vela_tee {

inline constexpr std::size_t kOtpWordCount = 206;  // word indices 0..205
inline constexpr std::size_t kLayoutSize = 1280;
inline constexpr std::size_t kItemBlockSize = 256;
inline constexpr std::size_t kIdSize = 8;

struct ChipState {
    uint8_t jtag_status = 0;
    uint8_t chip_rev = 0;
    std::array<uint8_t, kIdSize> nds_id{};
    std::array<uint8_t, kIdSize> soc_uid{};
    std::array<uint8_t, kItemBlockSize> items{};
    std::array<uint32_t, kOtpWordCount> otp{};
    uint32_t layout_programs = 0;  // accepted layout programming commands
    std::array<uint8_t, kLayoutSize> layout{};
};

// The chip as it leaves the chip factory.
ChipState chip_default();

// Parses the text form over a default chip: keys not given keep their default.
// On failure `error` names the line. Returns true on success.
bool chip_parse(std::string_view text, ChipState& chip, std::string& error);

// The text form, every key written out.
std::string chip_format(const ChipState& chip);

}  // namespace vela_tee
