// Defect pixel cluster correction ("DPCC"): off, the record's defect tables
// and detection settings, or the gain table of the selected "ADPCC" profile.
// The block's status is its configuration behind a leading word, so the
// statistics read the same fields four bytes further on when readStatus asks
// for the live values. The configuration's enable word comes back as 0 or 1.
#include <array>

#include "unit_engine.h"
#include "unit_wrapper.h"

namespace camflow::units {
namespace {

using Record = KalDatabaseDefectPixelClusterCorrection;

constexpr FieldCopy kConfig[] = {
    {4, 1, 4, 4, 1, Back::kNonZero},  // enable switch, widened to a word
    {6, 2, 8, 2},
    {8, 1, 10, 1},
    {10, 2, 12, 2, 2048},      // first defect table
    {4106, 2, 4108, 2, 2048},  // second defect table
    {8202, 1, 8204, 1, 8},
    {8210, 1, 8212, 1, 4},  // a 32-bit value, moved as its four bytes
    {8214, 2, 8216, 2},
    {8216, 2, 8218, 2},
    {8218, 2, 8220, 2},
    {8220, 1, 8222, 1, 16},
    {8236, 1, 8238, 1, 16},
};
static_assert(fits(kConfig, sizeof(Record), sizeof(OrxCamDpccConfig)));

// The status holds the configuration's layout behind its leading word.
constexpr uint32_t kStatusShift = 4;

constexpr std::array<FieldCopy, std::size(kConfig)> status_fields() {
    std::array<FieldCopy, std::size(kConfig)> fields{};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        fields[i] = kConfig[i];
        fields[i].device += kStatusShift;
    }
    return fields;
}
constexpr auto kStatus = status_fields();
static_assert(fits(kStatus, sizeof(Record), sizeof(OrxCamDpccStatus)));

constexpr StandardUnit kUnit{
    .key = "DPCC",
    .source = "kal_driver_c/source/units/driver_units_defect_pixel_cluster_correction",
    .process_name = "KalDriverUnits_defectPixelClusterCorrection_process",
    .statistics_name = "KalDriverUnits_defectPixelClusterCorrection_statistics",
    .calls = {OrxCamDeviceDpccDisable, OrxCamDeviceDpccEnable, OrxCamDeviceDpccGetConfig,
              OrxCamDeviceDpccSetConfig, OrxCamDeviceDpccGetStatus},
    .config_size = sizeof(OrxCamDpccConfig),
    .status_size = sizeof(OrxCamDpccStatus),
    .manual_mode_word = true,
    .config_fields = kConfig,
    .status_fields = kStatus,
    .read_status = offsetof(Record, readStatus),
    .automatic = KalDriverUnits_autoDefectPixelClusterCorrection_process,
};

}  // namespace
}  // namespace camflow::units

extern "C" {

KalStatus KalDriverUnits_defectPixelClusterCorrection_process(KalDriverUnits* units) {
    return camflow::units::process_entry(units, camflow::units::kUnit);
}

KalStatus KalDriverUnits_defectPixelClusterCorrection_statistics(KalDriverUnits* units) {
    return camflow::units::statistics_entry(units, camflow::units::kUnit);
}

KalStatus KalDriverDefectPixelClusterCorrection_process(KalDriver* driver) {
    return camflow::wrap_unit<KalDriverUnits_defectPixelClusterCorrection_process>(driver);
}

KalStatus KalDriverDefectPixelClusterCorrection_statistics(KalDriver* driver) {
    return camflow::wrap_unit<KalDriverUnits_defectPixelClusterCorrection_statistics>(driver);
}

}  // extern "C"
