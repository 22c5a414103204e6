// The one wrapper every exported function goes through: it counts the call,
// fails it when VELA_ISP_FAIL asks, runs it otherwise, writes its line to the
// call log and never lets an exception out. Arguments are described for the
// log by their C types (see call_log.h for the forms).
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>

#include "call_log.h"
#include "faults.h"
#include "orx_cam_types.h"

namespace isp_sim::wrap {

// A structure passed in whose size the C type does not tell (void*).
struct In {
    const void* data;
    std::size_t size;
};
// A pointer the call writes through.
struct Out {
    const void* pointer;
};
// A word that stands for an argument ("buf" for a device buffer).
struct Token {
    const char* text;
};

inline void hex_bytes(std::string& line, const void* data, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::size_t used = size;
    while (used > 0 && bytes[used - 1] == 0) {
        --used;
    }
    line += std::to_string(size);
    line += ':';
    for (std::size_t i = 0; i < used; ++i) {
        line += kDigits[bytes[i] >> 4];
        line += kDigits[bytes[i] & 15];
    }
}

inline void describe(std::string& line, OrxCamDeviceHandle handle) {
    line += "dev";
    line += std::to_string(reinterpret_cast<uintptr_t>(handle));
}
inline void describe(std::string& line, const In& in) {
    if (in.data == nullptr) {
        line += "null";
    } else {
        hex_bytes(line, in.data, in.size);
    }
}
inline void describe(std::string& line, const Out& out) {
    line += out.pointer == nullptr ? "null" : "out";
}
inline void describe(std::string& line, const Token& token) {
    line += token.text;
}
inline void describe(std::string& line, const char* text) {
    if (text == nullptr) {
        line += "null";
        return;
    }
    line += '"';
    for (std::size_t i = 0; text[i] != '\0' && i < 64; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            line += escaped;
        } else {
            line += static_cast<char>(c);
        }
    }
    line += '"';
}
inline void describe(std::string& line, float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    line += text;
}
template <typename T>
requires std::is_integral_v<T>
void describe(std::string& line, T value) {
    line += std::to_string(static_cast<int64_t>(value));
}
// A typed structure passed in: its bytes.
template <typename T>
requires(!std::is_void_v<T> && !std::is_same_v<T, char>) void describe(std::string& line,
                                                                       const T* value) {
    describe(line, In{value, sizeof(T)});
}
// A typed pointer the call writes through.
template <typename T>
requires(!std::is_const_v<T> && !std::is_same_v<T, char>) void describe(std::string& line,
                                                                        T* value) {
    describe(line, Out{value});
}

template <typename Body, typename... Args>
int32_t invoke(const char* name, Body&& body, const Args&... args) noexcept {
    try {
        const auto fault = faults::on_call(name);
        const bool logging = call_log::enabled();
        std::string line;
        if (logging) {
            line = name;
            line += '(';
            const char* separator = "";
            ((line += separator, describe(line, args), separator = ", "), ...);
            line += ')';
        }
        const int32_t status = fault ? *fault : body();
        if (logging) {
            line += " = ";
            line += std::to_string(status);
            if (fault) {
                line += " injected";
            }
            call_log::write(line);
        }
        return status;
    } catch (...) {
        return ORX_CAM_ERR_NO_MEMORY;
    }
}

}  // namespace isp_sim::wrap

// Defines one exported function: its name, its parameters, the arguments to
// log and the call that does the work.
#define ISP_EXPORT(name, params, log_args, work)                                              \
    extern "C" int32_t name params {                                                          \
        return isp_sim::wrap::invoke(#name,                                                   \
                                     [&]() -> int32_t { return work; } ISP_UNPAREN log_args); \
    }
#define ISP_UNPAREN(...) __VA_OPT__(, ) __VA_ARGS__
