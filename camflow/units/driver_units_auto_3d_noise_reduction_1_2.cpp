// Automatic temporal noise filter ("A3DNR_1_2"): the selected profile
// becomes the filter's gain table. P1 and P2 keep their widths; P3 is kept
// as 16-bit values in the profile of which the device takes the low byte.
#include "unit_engine.h"

namespace camflow::units {
namespace {

using Profile = KalDatabase3DNoiseProfile;

constexpr FieldCopy kColumns[] = {
    {offsetof(Profile, gains), 4, 8, 4, kGainPoints},
    {offsetof(Profile, p3), 2, 88, 1, kGainPoints},
    {offsetof(Profile, p2), 4, 108, 4, kGainPoints},
    {offsetof(Profile, p1), 2, 188, 2, kGainPoints},
};
static_assert(fits(kColumns, sizeof(Profile), sizeof(OrxCam3DnrConfig)));

constexpr AutoTableUnit kUnit{
    .key = "A3DNR_1_2",
    .source = "kal_driver_c/source/units/driver_units_auto_3d_noise_reduction_1_2",
    .name = "KalDriverUnits_auto3DNoiseReduction_1_2_process",
    .get_config = OrxCamDevice3DnrGetConfig,
    .set_config = OrxCamDevice3DnrSetConfig,
    .config_size = sizeof(OrxCam3DnrConfig),
    .record_size = sizeof(KalDatabaseAuto3DNoiseReduction12),
    .profiles = offsetof(KalDatabaseAuto3DNoiseReduction12, profiles),
    .profile_size = sizeof(Profile),
    .selected = offsetof(KalDatabaseAuto3DNoiseReduction12, selectedProfile),
    .gains = offsetof(Profile, gains),
    .point_count = 4,
    .columns = kColumns,
};

}  // namespace
}  // namespace camflow::units

extern "C" KalStatus KalDriverUnits_auto3DNoiseReduction_1_2_process(KalDriverUnits* units) {
    using namespace camflow::units;
    return entry(units, {kUnit.source, kUnit.name}, kUnit.lines.query,
                 [&] { return auto_table_process(units, kUnit); });
}
