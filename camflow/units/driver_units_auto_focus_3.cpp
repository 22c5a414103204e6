// Automatic focus ("AF_3"): the record's focus mode (16-bit, passed as a
// word), its values over the reported automatic-focus configuration, its
// region index, then the block enabled. Run by the focus-control unit when it
// is automatic, or by the host.
#include "unit_engine.h"

namespace camflow::units {
namespace {

using Record = KalDatabaseAutoFocus3;

constexpr const char* kKey = "AF_3";
constexpr const char* kSource = "kal_driver_c/source/units/driver_units_auto_focus_3";
constexpr const char* kProcess = "KalDriverUnits_autoFocus_3_process";

namespace line {
// One number for each step that can fail, passed to trace to tell the steps apart.
constexpr int kQuery = 56;
constexpr int kMode = 62;
constexpr int kGetConfig = 67;
constexpr int kSetConfig = 72;
constexpr int kRegion = 75;
constexpr int kEnable = 78;
}  // namespace line

// Each row gives record offset and width, then configuration offset and width, then a count where
// more than one value moves. The row {64, 4, 80, 4, 48} takes 48 floats, 192 bytes, from record 64
// to 255 into configuration 80 to 271, just below the float that goes to 272. Record bytes 56 to
// 59 and 256 to 259 are in no row and are not copied.
constexpr FieldCopy kConfig[] = {
    {8, 4, 64, 4},                                                               // float
    {12, 4, 72, 4},                                                              // float
    {16, 4, 76, 4},                                                              // float
    {20, 1, 16, 1},                                                              // byte
    {24, 4, 12, 4},                                                              // float
    {28, 1, 20, 1, 16},                                                          // 16 bytes
    {44, 4, 36, 4},                                                              // float
    {48, 4, 68, 4},                                                              // float
    {52, 4, 60, 4},      {60, 4, 272, 4}, {64, 4, 80, 4, 48}, {260, 4, 276, 4},  // float
    {264, 1, 280, 1},                                                            // byte
    {268, 1, 40, 1, 16},                                                         // 16 bytes
    {284, 4, 56, 4},                                                             // float
    {288, 1, 0, 1, 8},                                                           // 8 bytes
    {296, 4, 8, 4},                                                              // float
};
// The offsets above are plain numbers, so this compile-time check against both structure sizes is
// what ties them to the types.
static_assert(fits(kConfig, sizeof(Record), sizeof(OrxCamAfConfig)));

// Order: mode, configuration, region index, enable. A failing step returns at once, and what was
// set before it is not undone.
KalStatus process(KalDriverUnits* units) {
    const auto device = static_cast<Device>(units->device);
    void* found = nullptr;
    if (const KalStatus status = query(units, kKey, {kSource, kProcess}, line::kQuery, &found)) {
        return status;
    }
    const auto& record = *static_cast<const Record*>(found);
    // The device call takes a pointer to a 32-bit word, so the 16-bit field is widened into a
    // local first; a pointer to the field itself would let the call read past it.
    const uint32_t mode = record.mode;
    if (const KalStatus status = OrxCamDeviceAfSetMode(device, &mode)) {
        return trace(kSource, line::kMode, kProcess, status);
    }
    // The configuration is read before it is changed, so bytes that no row of kConfig covers go
    // back to the device with the values it reported.
    OrxCamAfConfig config{};
    if (const KalStatus status = OrxCamDeviceAfGetConfig(device, &config)) {
        return trace(kSource, line::kGetConfig, kProcess, status);
    }
    copy_to_device(kConfig, static_cast<const uint8_t*>(found),
                   reinterpret_cast<uint8_t*>(&config));
    if (const KalStatus status = OrxCamDeviceAfSetConfig(device, &config)) {
        return trace(kSource, line::kSetConfig, kProcess, status);
    }
    // The region index is not part of the configuration structure and has its own call.
    if (const KalStatus status = OrxCamDeviceAfSetRoiIndex(device, record.regionIndex)) {
        return trace(kSource, line::kRegion, kProcess, status);
    }
    // Comes last, so a failure in any earlier step returns before this run enables the block.
    if (const KalStatus status = OrxCamDeviceAfEnable(device)) {
        return trace(kSource, line::kEnable, kProcess, status);
    }
    return 0;
}

}  // namespace
}  // namespace camflow::units

extern "C" KalStatus KalDriverUnits_autoFocus_3_process(KalDriverUnits* units) {
    using namespace camflow::units;
    return entry(units, {kSource, kProcess}, line::kQuery, [&] { return process(units); });
}
