// The register unit ("RGT"): one read or write of an ISP register (selector
// 0) or a sensor register (any other selector). Addresses and values are
// hexadecimal texts in the entry; a read writes the value back as text.
#include <cstring>

#include "camflow.h"
#include "orx_cam_device.h"
#include "trace.h"
#include "unit_wrapper.h"

namespace camflow {
namespace {

constexpr const char* kSource = "kal_driver_c/source/units/driver_units_register";
constexpr const char* kProcess2 = "KalDriverUnits_register_process2";
constexpr const char* kProcess = "KalDriverUnits_register_process";

namespace line {
// Reads and writes of each register kind have their own number, and so has the conversion back to
// text, so a failed conversion can be told from a failed device read.
constexpr int kIspRead = 41;
constexpr int kIspReadText = 45;
constexpr int kIspWrite = 52;
constexpr int kSensorRead = 62;
constexpr int kSensorReadText = 66;
constexpr int kSensorWrite = 73;
constexpr int kQuery = 88;
constexpr int kEntry = 93;
}  // namespace line

// The value of a hexadecimal field of size bytes (it may fill the field
// without a terminator); 0 for a malformed text, as the common library's
// plain conversion gives.
uint64_t hex_value(const char* text, std::size_t size) {
    // The size bounds the parse, so callers pass the size of the whole field. A malformed text
    // gives the same result as the text "0", and callers cannot tell the two apart.
    uint64_t value = 0;
    if (KalCommonConvert_hex2longChecked(text, size, &value) != 0) {
        return 0;
    }
    return value;
}

// Performs the single access the entry describes. A write leaves the entry unchanged; a read
// replaces its value text, and only after the device call succeeded.
KalStatus process2(KalDriverUnits* units, KalDatabaseRegister* entry) {
    auto device = static_cast<OrxCamDeviceHandle>(units->device);
    const uint64_t address = hex_value(entry->address, sizeof entry->address);
    // Only bit 0 decides: 1 and 3 are reads, 0 and 2 are writes.
    const bool read = (entry->read & 1u) != 0;
    if (entry->selector == 0) {
        if (read) {
            uint32_t value = 0;
            // ISP registers take 32-bit addresses and values, so higher bits of a longer
            // hexadecimal text are dropped.
            if (const KalStatus status =
                    OrxCamDeviceReadRegister(device, static_cast<uint32_t>(address), &value)) {
                return trace(kSource, line::kIspRead, kProcess2, status);
            }
            // Here the number is the input and the entry's value field receives the text.
            if (const KalStatus status = KalCommonConvert_hex2long_(value, entry->value)) {
                return trace(kSource, line::kIspReadText, kProcess2, status);
            }
            return 0;
        }
        const uint64_t value = hex_value(entry->value, sizeof entry->value);
        if (const KalStatus status = OrxCamDeviceWriteRegister(
                device, static_cast<uint32_t>(address), static_cast<uint32_t>(value))) {
            return trace(kSource, line::kIspWrite, kProcess2, status);
        }
        return 0;
    }
    OrxCamSensorRegister reg{};
    // Sensor addresses are 16 bits wide: the text "12345" selects register 0x2345.
    reg.address = static_cast<uint16_t>(address);
    if (read) {
        // The same structure carries the address in and the value out, so the address must be set
        // before this call.
        if (const KalStatus status = OrxCamDeviceSensorGetRegister(device, &reg)) {
            return trace(kSource, line::kSensorRead, kProcess2, status);
        }
        if (const KalStatus status = KalCommonConvert_hex2long_(reg.value, entry->value)) {
            return trace(kSource, line::kSensorReadText, kProcess2, status);
        }
        return 0;
    }
    // The value is cut to 16 bits like the address: "1FFFF" is written as 0xFFFF.
    reg.value = static_cast<uint16_t>(hex_value(entry->value, sizeof entry->value));
    if (const KalStatus status = OrxCamDeviceSensorSetRegister(device, &reg)) {
        return trace(kSource, line::kSensorWrite, kProcess2, status);
    }
    return 0;
}

// Runs the database's own entry, so the result of a read ends up in the stored record. A failure
// inside process2 is traced there and once more here, which shows that the access came through the
// record.
KalStatus process(KalDriverUnits* units) {
    void* record = nullptr;
    if (const KalStatus status = KalDatabase_query(units->database, "RGT", &record)) {
        return trace(kSource, line::kQuery, kProcess, status);
    }
    if (const KalStatus status = process2(units, static_cast<KalDatabaseRegister*>(record))) {
        return trace(kSource, line::kEntry, kProcess, status);
    }
    return 0;
}

}  // namespace
}  // namespace camflow

extern "C" {

// Runs an entry supplied by the caller, without a database query. Both pointers are checked first
// because process2 dereferences them at once.
KalStatus KalDriverUnits_register_process2(KalDriverUnits* units, KalDatabaseRegister* entry) {
    if (units == nullptr || entry == nullptr) {
        return camflow::trace(camflow::kSource, camflow::line::kIspRead, camflow::kProcess2,
                              KAL_STATUS_INVALID_ARGUMENT);
    }
    return camflow::guarded([&] { return camflow::process2(units, entry); });
}

// The check comes before process, which reads units->database straight away.
KalStatus KalDriverUnits_register_process(KalDriverUnits* units) {
    if (units == nullptr) {
        return camflow::trace(camflow::kSource, camflow::line::kQuery, camflow::kProcess,
                              KAL_STATUS_INVALID_ARGUMENT);
    }
    return camflow::guarded([&] { return camflow::process(units); });
}

KalStatus KalDriverRegister_process(KalDriver* driver) {
    return camflow::wrap_unit<KalDriverUnits_register_process>(driver);
}

}  // extern "C"
