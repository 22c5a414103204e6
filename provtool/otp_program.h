// The session with the factory trusted application, the OTP programming
// command and the extraction of the OTP layout from a pack.
#pragma once

#include <cstddef>
#include <cstdint>

namespace provtool {

// The key-store file that the extracted layout is stored in; the full flow
// removes it at its end.
inline constexpr const char* kOtpLayoutFile = "otp_pack.bin";

// Opens the context and session unless open; 0 when open, 1 after its line.
int OTP_TZInitialize();

// Hands the layout file at path to the trusted application; 0 when it
// accepted it, 1 after the failing step's line. The session stays open.
int otp_program(const char* path);

// Stores every OTP-layout section of a checked pack (the last one wins) as
// the key-store file "otp_pack.bin" and keeps a copy in memory; 0, or -1
// when the copy cannot be made or the file cannot be written (after the
// writer's line).
int32_t otp_layout_extract(const uint8_t* image, std::size_t size);

// Hands the layout that otp_layout_extract kept in memory to the trusted
// application, as otp_program does with a file: 0 or 1. The file is never
// read back: a file left by an earlier run cannot stand in for this pack's
// layout.
int otp_program_extracted();

// Releases the in-memory layout copy.
void otp_layout_release();

}  // namespace provtool
