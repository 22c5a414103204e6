// The set-up of the unit tests: a driver initialised on injected input (so
// the simulated device exists and its blocks hold their defaults), the call
// log and traces emptied, and hand-built device structures to compare with
// what the log shows a unit passed.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"

namespace camflow_test {

// A device structure of `size` bytes built field by field from offsets
// typed from the block's description.
class Bytes {
  public:
    explicit Bytes(std::size_t size) : bytes_(size, 0) {}

    template <typename T>
    Bytes& put(std::size_t offset, T value) {
        EXPECT_LE(offset + sizeof value, bytes_.size()) << "fixture field past the structure";
        if (offset + sizeof value <= bytes_.size()) {
            std::memcpy(bytes_.data() + offset, &value, sizeof value);
        }
        return *this;
    }

    // The same value in `count` elements from offset, `stride` bytes apart.
    template <typename T>
    Bytes& fill(std::size_t offset, std::size_t count, T value, std::size_t stride = sizeof(T)) {
        for (std::size_t i = 0; i < count; ++i) {
            put(offset + i * stride, value);
        }
        return *this;
    }

    Bytes& raw(std::size_t offset, const void* data, std::size_t size) {
        EXPECT_LE(offset + size, bytes_.size());
        std::memcpy(bytes_.data() + offset, data, size);
        return *this;
    }

    // As the call log writes a structure passed in: "<size>:<hex>" with the
    // trailing zero bytes left out.
    std::string logged() const {
        std::size_t used = bytes_.size();
        while (used > 0 && bytes_[used - 1] == 0) {
            --used;
        }
        std::string text = std::to_string(bytes_.size()) + ":";
        char hex[3];
        for (std::size_t i = 0; i < used; ++i) {
            std::snprintf(hex, sizeof hex, "%02x", bytes_[i]);
            text += hex;
        }
        return text;
    }

    const std::vector<uint8_t>& data() const { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
};

class UnitHarness : public Harness {
  protected:
    KalDriverUnits* units = nullptr;

    void SetUp() override {
        Harness::SetUp();
        user_input();
        opt->outputs[0].enable = 0;  // no display
        open_driver();
        ASSERT_EQ(KalDriver_init(driver), 0);
        units = driver->units;
        ASSERT_NE(units, nullptr);
        clear_calls();
        clear_traces();
    }

    // Makes the device calls named in rules fail ("Name[@N]=status,...").
    void fail(const std::string& rules) {
        ::setenv("VELA_ISP_FAIL", rules.c_str(), 1);
        VelaIspSim_reset();
    }
    void no_faults() {
        ::unsetenv("VELA_ISP_FAIL");
        VelaIspSim_reset();
    }

    // Raw access to a database record by offset, as the descriptions give it.
    uint8_t* raw(const char* key) { return record<uint8_t>(key); }

    template <typename T>
    void put(const char* key, std::size_t offset, T value) {
        std::memcpy(raw(key) + offset, &value, sizeof value);
    }
    template <typename T>
    T get(const char* key, std::size_t offset) {
        T value{};
        std::memcpy(&value, raw(key) + offset, sizeof value);
        return value;
    }

    // The level-3 trace of a failing step.
    // The texts the status library gives the camera device's own statuses.
    static const char* device_text(int status) {
        switch (status) {
            case -101:
                return "device: unknown handle";
            case -102:
                return "device: invalid argument";
            case -103:
                return "device: call out of order";
            case -104:
                return "device: not found";
            case -105:
                return "device: still in use";
            case -106:
                return "device: no buffer in time";
            case -107:
                return "device: out of memory";
            case -108:
                return "device: buffer not dequeued from that path";
            case -109:
                return "device: not supported by that path or block";
            default:
                return "unknown status";
        }
    }

    static std::string trace_line(const std::string& source, int line, const std::string& function,
                                  const std::string& text, int status) {
        return "kal_driver_c/source/units/driver_units_" + source + ":" + std::to_string(line) +
               ": " + function + "(): " + text + "(" + std::to_string(status) + ")\n";
    }
};

}  // namespace camflow_test
