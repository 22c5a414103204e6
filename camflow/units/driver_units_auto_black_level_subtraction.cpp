// Automatic black level ("ABLS"): the selected profile becomes the block's
// gain table, its 20 gains and its 20 sets of four levels.
#include "unit_engine.h"

namespace camflow::units {
namespace {

using Profile = KalDatabaseBlackLevelProfile;

// The gain table is packed without gaps: 20 gains of 4 bytes fill bytes 8 to 87, and the 80 level
// words then run from 88 to 407. Byte 408 is where the black-level unit puts its manual levels, so
// a longer table would run into them.
constexpr FieldCopy kColumns[] = {
    {offsetof(Profile, gains), 4, 8, 4, kGainPoints},
    {offsetof(Profile, levels), 4, 88, 4, 4 * kGainPoints},
};
// Checked while compiling, so a row changed above is tested against both structures before it can
// run.
static_assert(fits(kColumns, sizeof(Profile), sizeof(OrxCamBlsConfig)));

// point_count is not the number of gains, which is kGainPoints; its 4 lies one word before the
// gain column at 8.
constexpr AutoTableUnit kUnit{
    .key = "ABLS",
    .source = "kal_driver_c/source/units/driver_units_auto_black_level_subtraction",
    .name = "KalDriverUnits_autoBlackLevelSubtraction_process",
    .get_config = OrxCamDeviceBlsGetConfig,
    .set_config = OrxCamDeviceBlsSetConfig,
    .config_size = sizeof(OrxCamBlsConfig),
    .record_size = sizeof(KalDatabaseAutoBlackLevelSubtraction),
    .profiles = offsetof(KalDatabaseAutoBlackLevelSubtraction, profiles),
    .profile_size = sizeof(Profile),
    .selected = offsetof(KalDatabaseAutoBlackLevelSubtraction, selectedProfile),
    .gains = offsetof(Profile, gains),
    .point_count = 4,
    .columns = kColumns,
};

}  // namespace
}  // namespace camflow::units

// The black-level unit calls this for any unitMode other than 1 and traces a failure again under
// its own name.
extern "C" KalStatus KalDriverUnits_autoBlackLevelSubtraction_process(KalDriverUnits* units) {
    using namespace camflow::units;
    return entry(units, {kUnit.source, kUnit.name}, kUnit.lines.query,
                 [&] { return auto_table_process(units, kUnit); });
}
