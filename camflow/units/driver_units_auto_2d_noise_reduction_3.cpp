// Automatic spatial noise filter ("A2DNR_3"): the selected profile becomes
// the filter's gain table. P1 bytes widen to words, P2 floats and P3 bytes
// keep their width.
#include "unit_engine.h"

namespace camflow::units {
namespace {

using Profile = KalDatabase2DNoiseProfile;

constexpr FieldCopy kColumns[] = {
    {offsetof(Profile, gains), 4, 8, 4, kGainPoints},
    {offsetof(Profile, p3), 1, 88, 1, kGainPoints},
    {offsetof(Profile, p2), 4, 108, 4, kGainPoints},
    {offsetof(Profile, p1), 1, 188, 4, kGainPoints},
};
static_assert(fits(kColumns, sizeof(Profile), sizeof(OrxCam2DnrConfig)));

constexpr AutoTableUnit kUnit{
    .key = "A2DNR_3",
    .source = "kal_driver_c/source/units/driver_units_auto_2d_noise_reduction_3",
    .name = "KalDriverUnits_auto2DNoiseReduction_3_process",
    .get_config = OrxCamDevice2DnrGetConfig,
    .set_config = OrxCamDevice2DnrSetConfig,
    .config_size = sizeof(OrxCam2DnrConfig),
    .record_size = sizeof(KalDatabaseAuto2DNoiseReduction3),
    .profiles = offsetof(KalDatabaseAuto2DNoiseReduction3, profiles),
    .profile_size = sizeof(Profile),
    .selected = offsetof(KalDatabaseAuto2DNoiseReduction3, selectedProfile),
    .gains = offsetof(Profile, gains),
    .point_count = 4,
    .columns = kColumns,
};

}  // namespace
}  // namespace camflow::units

extern "C" KalStatus KalDriverUnits_auto2DNoiseReduction_3_process(KalDriverUnits* units) {
    using namespace camflow::units;
    return entry(units, {kUnit.source, kUnit.name}, kUnit.lines.query,
                 [&] { return auto_table_process(units, kUnit); });
}
