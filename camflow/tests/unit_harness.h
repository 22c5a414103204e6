// The set-up of the unit tests: a driver initialised on injected input or on
// the simulated sensor (so the simulated device exists and its blocks hold
// their defaults), the call log and traces emptied, hand-built device
// structures to compare with what the log shows a unit passed, and the
// fixtures the unit families share: a logger that keeps the units'
// messages, calibration sections, block configurations held before a unit
// runs, injected frames, units without their database.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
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
    uint8_t* bytes() { return bytes_.data(); }

  private:
    std::vector<uint8_t> bytes_;
};

// Writes value at offset of a record's (or a structure's) raw bytes.
template <typename T>
void poke(uint8_t* bytes, std::size_t offset, T value) {
    std::memcpy(bytes + offset, &value, sizeof value);
}

class UnitHarness : public Harness {
  protected:
    KalDriverUnits* units = nullptr;
    KalCommonLogger* logger = nullptr;  // the units' logger, with keep_messages

    // How SetUp starts the driver; a family's fixture sets them in its
    // constructor.
    bool on_sensor = false;      // the simulated sensor in its mode 2, not injected frames
    bool keep_messages = false;  // the units get a logger that keeps their messages

    void SetUp() override {
        Harness::SetUp();
        if (keep_messages) {
            ASSERT_EQ(KalCommonLogger_open(nullptr, &logger), 0);
        }
        if (on_sensor) {
            sensor_input();
        } else {
            user_input();
        }
        opt->outputs[0].enable = 0;  // no display
        KalDriverParams p = params();
        p.logger = logger;
        ASSERT_EQ(KalDriver_open(&p, &driver), 0);
        ASSERT_EQ(KalDriver_init(driver), 0);
        units = driver->units;
        ASSERT_NE(units, nullptr);
        clear_calls();
        clear_traces();
    }
    void TearDown() override {
        Harness::TearDown();
        KalCommonLogger_close(&logger);  // after the driver that logs to it
    }

    // The units' simulated device.
    OrxCamDeviceHandle device() const { return static_cast<OrxCamDeviceHandle>(units->device); }

    // What the units logged since the last call, oldest first (with
    // keep_messages).
    std::vector<std::string> messages() {
        std::vector<std::string> texts;
        char* message = nullptr;
        while (KalCommonLogger_messageGet(logger, &message) == 0) {
            texts.emplace_back(message);
            std::free(message);
            message = nullptr;
        }
        return texts;
    }

    // Raw access to a database record by offset, as the descriptions give it.
    uint8_t* raw(const char* key) { return record<uint8_t>(key); }

    template <typename T>
    void put(const char* key, std::size_t offset, T value) {
        poke(raw(key), offset, value);
    }
    template <typename T>
    T get(const char* key, std::size_t offset) {
        T value{};
        std::memcpy(&value, raw(key) + offset, sizeof value);
        return value;
    }

    // The configuration a block holds before a unit runs, written with the
    // block's SetConfig; the call log is emptied afterwards.
    void preset_block(int32_t (*set_config)(OrxCamDeviceHandle, const void*), const Bytes& config) {
        ASSERT_EQ(set_config(device(), config.data().data()), 0);
        clear_calls();
    }

    // The "CLB" section whose pointer lies at `at` (its 64-bit count right
    // behind) pointed at a copy of elements that lives to the end of the
    // test; no elements give a null pointer.
    void calibration_section(std::size_t at, Bytes elements, uint64_t count) {
        Bytes& kept = sections_.insert_or_assign(at, std::move(elements)).first->second;
        put<uint8_t*>("CLB", at, kept.data().empty() ? nullptr : kept.bytes());
        put<uint64_t>("CLB", at + 8, count);
    }
    // The "CLB" record's calibration-present byte.
    void calibration_present(uint8_t flag) { put<uint8_t>("CLB", 466, flag); }

    // Feeds one frame through injected input 0 (64x32, sample i from
    // `sample`) and waits, 10 s at least, until `measured` tells that the
    // device has measured it.
    void inject_frame(const std::function<uint16_t(std::size_t)>& sample,
                      const std::function<bool()>& measured) {
        OrxCamBuffer* buffer = nullptr;
        ASSERT_EQ(OrxCamDeviceDeQueBuffer(device(), ORX_CAM_PATH_INPUT0, &buffer), 0);
        auto* samples = static_cast<uint16_t*>(buffer->data);
        for (std::size_t i = 0; i < 64 * 32; ++i) {
            samples[i] = sample(i);
        }
        ASSERT_EQ(OrxCamDeviceEnQueBuffer(device(), ORX_CAM_PATH_INPUT0, buffer), 0);
        for (int i = 0; i < 2000; ++i) {
            if (measured()) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        FAIL() << "the injected frame was not measured";
    }

    // Runs body with the units' database taken away (every query of a
    // handler fails), then gives it back.
    void without_database(const std::function<void()>& body) {
        const KalDatabase kept = units->database;
        units->database = nullptr;
        body();
        units->database = kept;
    }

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

    // The level-3 trace of a failing step.
    static std::string trace_line(const std::string& source, int line, const std::string& function,
                                  const std::string& text, int status) {
        return "kal_driver_c/source/units/driver_units_" + source + ":" + std::to_string(line) +
               ": " + function + "(): " + text + "(" + std::to_string(status) + ")\n";
    }

  private:
    std::map<std::size_t, Bytes> sections_;  // calibration sections, by pointer offset
};

}  // namespace camflow_test
