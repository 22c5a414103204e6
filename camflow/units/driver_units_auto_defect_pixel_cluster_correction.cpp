// Automatic defect pixel cluster correction ("ADPCC"): the selected profile
// becomes the block's gain table, each profile column copied whole into the
// configuration column of the same order, at the same width.
#include "unit_engine.h"

namespace camflow::units {
namespace {

using Profile = KalDatabaseDefectPixelProfile;

// The device offset of each column is 8260 plus the number in its name, for example 80 + 8260 =
// 8340, and the gains open the table at 8260. Each row ends where the next begins: column320 holds
// 60 values of 2 bytes, so it covers 8580 to 8699 and column440 follows at 8700. Changing a width
// or count therefore means moving all the rows after it.
constexpr FieldCopy kColumns[] = {
    {offsetof(Profile, gains), 4, 8260, 4, kGainPoints},
    {offsetof(Profile, column80), 1, 8340, 1, 120},
    {offsetof(Profile, column200), 1, 8460, 1, 120},
    {offsetof(Profile, column320), 2, 8580, 2, 60},
    {offsetof(Profile, column440), 1, 8700, 1, 20},
    {offsetof(Profile, column460), 1, 8720, 1, 120},
    {offsetof(Profile, column580), 1, 8840, 1, 120},
    {offsetof(Profile, column700), 1, 8960, 1, 120},
    {offsetof(Profile, column820), 1, 9080, 1, 120},
    {offsetof(Profile, column940), 1, 9200, 1, 120},
    {offsetof(Profile, column1060), 1, 9320, 1, 20},
};
// Both ends of the copy are checked at compile time, the profile as source and the device
// configuration as destination.
static_assert(fits(kColumns, sizeof(Profile), sizeof(OrxCamDpccConfig)));

// As in the other gain tables, point_count lies one word before the gain column, here 8256 before
// 8260.
constexpr AutoTableUnit kUnit{
    .key = "ADPCC",
    .source = "kal_driver_c/source/units/driver_units_auto_defect_pixel_cluster_correction",
    .name = "KalDriverUnits_autoDefectPixelClusterCorrection_process",
    .get_config = OrxCamDeviceDpccGetConfig,
    .set_config = OrxCamDeviceDpccSetConfig,
    .config_size = sizeof(OrxCamDpccConfig),
    .record_size = sizeof(KalDatabaseAutoDefectPixelClusterCorrection),
    .profiles = offsetof(KalDatabaseAutoDefectPixelClusterCorrection, profiles),
    .profile_size = sizeof(Profile),
    .selected = offsetof(KalDatabaseAutoDefectPixelClusterCorrection, selectedProfile),
    .gains = offsetof(Profile, gains),
    .point_count = 8256,
    .columns = kColumns,
};

}  // namespace
}  // namespace camflow::units

extern "C" KalStatus KalDriverUnits_autoDefectPixelClusterCorrection_process(
    KalDriverUnits* units) {
    using namespace camflow::units;
    return entry(units, {kUnit.source, kUnit.name}, kUnit.lines.query,
                 [&] { return auto_table_process(units, kUnit); });
}
