// Message output, the run log, the hex dump and the small file operations of
// the capture engine.
#pragma once

#include <cstdint>
#include <cstdio>

// Every engine message goes through here: "[sec.usec] name(line): text" on
// standard output and, while the run log is open, the same bytes in the log.
// A null name with line 0 prints the text bare (report blocks).
void vela_util_print(const char* name, int32_t line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The usual way to print: stamped with the calling function and line.
#define VELA_PRINT(...) vela_util_print(__func__, __LINE__, __VA_ARGS__)
// Stamped with an operation's public name, from a helper working for it.
#define VELA_PRINT_AS(name, ...) vela_util_print(name, __LINE__, __VA_ARGS__)
// Report lines without a prefix.
#define VELA_REPORT(...) vela_util_print(nullptr, 0, __VA_ARGS__)

// The --verbose flag: start-up details worth a line only when asked for.
void vela_util_set_verbose(bool verbose);
bool vela_util_verbose();

inline constexpr const char* kVelaVersion = "V0.87";
inline constexpr std::size_t kVelaPrintBufferSize = 10240;
inline constexpr const char* kVelaDefaultLogPath = "./csi_dump.log";
inline constexpr uint64_t kVelaLogSizeLimit = 10485760;

int32_t vela_util_show_version();
void vela_util_hexdump(const char* title, const void* data, int32_t length);

// Opens the run log (directory and file name may be null; the default is
// "./csi_dump.log"). 0 on success or when logging is off, -1 on failure.
int32_t vela_csi_util_init(const char* directory, const char* filename);
int32_t vela_csi_util_deinit();

FILE* vela_inout_open(const char* path, const char* mode);
int32_t vela_inout_write(FILE* file, const void* data, uint32_t length);
int32_t vela_inout_close(FILE* file);
uint64_t vela_inout_file_size(const char* path);

// Mode wrappers: the run log ("a+", "w+") and the capture file ("wb+").
FILE* vela_inout_open_append(const char* path);
FILE* vela_inout_open_truncate(const char* path);
FILE* vela_inout_open_binary(const char* path);
