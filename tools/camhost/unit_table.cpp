/*
 * Maps each short unit key to the camflow handlers that serve it, in one constant table built at
 * compile time. A row carries the process handler, the statistics handler if there is one, both
 * names as text and the size of the statistics record. unit_table hands out the rows for walking
 * in order, find_process_unit turns a key into its row, and process_keys lists the usable keys as
 * text. The last two apply the same test for a process handler, so list and lookup agree. Nothing
 * here changes at run time, so no setup call is needed.
 */
#include "unit_table.h"

#include <array>

namespace camhost {
namespace {

// Gives two initializers, the function and its own name as text, so the text follows when a row
// gets another handler. UnitEntry is filled by position: the key, this pair for process and
// process_name, then the three values of CAMHOST_NONE or CAMHOST_STATISTICS. The SS row becomes
// "SS", KalDriverUnits_sensor_process, "KalDriverUnits_sensor_process", nullptr, nullptr, 0.
#define CAMHOST_HANDLER(name) name, #name
// Fills statistics, statistics_name and record_bytes for a unit with nothing to read back. The
// name is null along with the handler, so test statistics before using the name or the size.
#define CAMHOST_NONE nullptr, nullptr, 0
// A statistics handler and the record it reads the device into.
#define CAMHOST_STATISTICS(name, record) name, #name, sizeof(record)

// In the order of the unit pass first, then the units the pass leaves to
// the host; the read-back runs the statistics handlers in this order.
constexpr UnitEntry kUnits[] = {
    {"SS", CAMHOST_HANDLER(KalDriverUnits_sensor_process), CAMHOST_NONE},
    {"2DNR_3", CAMHOST_HANDLER(KalDriverUnits_2DNoiseReduction_3_process),
     CAMHOST_STATISTICS(KalDriverUnits_2DNoiseReduction_3_statistics,
                        KalDatabase2DNoiseReduction3)},
    {"3DNR_1_2", CAMHOST_HANDLER(KalDriverUnits_3DNoiseReduction_1_2_process),
     CAMHOST_STATISTICS(KalDriverUnits_3DNoiseReduction_1_2_statistics,
                        KalDatabase3DNoiseReduction12)},
    {"AFM", CAMHOST_HANDLER(KalDriverUnits_autoFocusMeasurement_process),
     CAMHOST_STATISTICS(KalDriverUnits_autoFocusMeasurement_statistics,
                        KalDatabaseAutoFocusMeasurement)},
    {"CCM", CAMHOST_HANDLER(KalDriverUnits_colorCorrectionMatrix_process),
     CAMHOST_STATISTICS(KalDriverUnits_colorCorrectionMatrix_statistics,
                        KalDatabaseColorCorrectionMatrix)},
    {"CNR", CAMHOST_HANDLER(KalDriverUnits_colorNoiseReduction_process),
     CAMHOST_STATISTICS(KalDriverUnits_colorNoiseReduction_statistics,
                        KalDatabaseColorNoiseReduction)},
    {"CPD_1_1", CAMHOST_HANDLER(KalDriverUnits_compand_1_1_process), CAMHOST_NONE},
    {"DPCC", CAMHOST_HANDLER(KalDriverUnits_defectPixelClusterCorrection_process),
     CAMHOST_STATISTICS(KalDriverUnits_defectPixelClusterCorrection_statistics,
                        KalDatabaseDefectPixelClusterCorrection)},
    {"DMSC_1_1", CAMHOST_HANDLER(KalDriverUnits_deMosaic_1_1_process),
     CAMHOST_STATISTICS(KalDriverUnits_deMosaic_1_1_statistics, KalDatabaseDeMosaic11)},
    {"EE", CAMHOST_HANDLER(KalDriverUnits_edgeEnhance_process),
     CAMHOST_STATISTICS(KalDriverUnits_edgeEnhance_statistics, KalDatabaseEdgeEnhance)},
    {"EC_2", CAMHOST_HANDLER(KalDriverUnits_exposureControl_2_process),
     CAMHOST_STATISTICS(KalDriverUnits_exposureControl_2_statistics, KalDatabaseExposureControl2)},
    {"FC", CAMHOST_HANDLER(KalDriverUnits_focusControl_process),
     CAMHOST_STATISTICS(KalDriverUnits_focusControl_statistics, KalDatabaseFocusControl)},
    {"GC", CAMHOST_HANDLER(KalDriverUnits_gammaCorrection_process),
     CAMHOST_STATISTICS(KalDriverUnits_gammaCorrection_statistics, KalDatabaseGammaCorrection)},
    {"GWDR", CAMHOST_HANDLER(KalDriverUnits_globalWideDynamicRange_process),
     CAMHOST_STATISTICS(KalDriverUnits_globalWideDynamicRange_statistics,
                        KalDatabaseGlobalWideDynamicRange)},
    {"ISP", CAMHOST_HANDLER(KalDriverUnits_isp_process), CAMHOST_NONE},
    {"LSC", CAMHOST_HANDLER(KalDriverUnits_lensShadingCorrection_process), CAMHOST_NONE},
    {"OPT", CAMHOST_HANDLER(KalDriverUnits_output_process), CAMHOST_NONE},
    {"BLS", CAMHOST_HANDLER(KalDriverUnits_blackLevelSubtraction_process),
     CAMHOST_STATISTICS(KalDriverUnits_blackLevelSubtraction_statistics,
                        KalDatabaseBlackLevelSubtraction)},
    {"WB", CAMHOST_HANDLER(KalDriverUnits_whiteBalance_process),
     CAMHOST_STATISTICS(KalDriverUnits_whiteBalance_statistics, KalDatabaseWhiteBalance)},
    {"WDR_3_1", CAMHOST_HANDLER(KalDriverUnits_wideDynamicRange_3_1_process),
     CAMHOST_STATISTICS(KalDriverUnits_wideDynamicRange_3_1_statistics,
                        KalDatabaseWideDynamicRange31)},
    {"A2DNR_3", CAMHOST_HANDLER(KalDriverUnits_auto2DNoiseReduction_3_process), CAMHOST_NONE},
    {"A3DNR_1_2", CAMHOST_HANDLER(KalDriverUnits_auto3DNoiseReduction_1_2_process), CAMHOST_NONE},
    {"ABLS", CAMHOST_HANDLER(KalDriverUnits_autoBlackLevelSubtraction_process), CAMHOST_NONE},
    {"ADPCC", CAMHOST_HANDLER(KalDriverUnits_autoDefectPixelClusterCorrection_process),
     CAMHOST_NONE},
    {"AE_3", CAMHOST_HANDLER(KalDriverUnits_autoExposure_3_process), CAMHOST_NONE},
    {"AES_2", CAMHOST_HANDLER(KalDriverUnits_autoExposureStatistics_2_process),
     CAMHOST_STATISTICS(KalDriverUnits_autoExposureStatistics_2_statistics,
                        KalDatabaseAutoExposureStatistics2)},
    {"AWB_3", CAMHOST_HANDLER(KalDriverUnits_autoWhiteBalance_3_process),
     CAMHOST_STATISTICS(KalDriverUnits_autoWhiteBalance_3_statistics,
                        KalDatabaseAutoWhiteBalance3)},
    {"AF_3", CAMHOST_HANDLER(KalDriverUnits_autoFocus_3_process), CAMHOST_NONE},
    {"RGT", CAMHOST_HANDLER(KalDriverUnits_register_process), CAMHOST_NONE},
    {"DUMP", CAMHOST_HANDLER(KalDriverUnits_dump_process), CAMHOST_NONE},
};

#undef CAMHOST_HANDLER
#undef CAMHOST_NONE
#undef CAMHOST_STATISTICS

}  // namespace

// The span views the static array itself, so it stays valid for the whole run and its length
// follows the number of rows. Moving a row changes the order in which callers walk the handlers.
std::span<const UnitEntry> unit_table() {
    return kUnits;
}

// Returns the first exact match from the top, with upper and lower case kept apart: "AE_3" finds
// its row, "ae_3" and "AE" give null. kPassKey has no row, so "pass" gives null too and the caller
// has to handle that key itself.
const UnitEntry* find_process_unit(std::string_view key) {
    for (const UnitEntry& unit : kUnits) {
        // Compares contents using the length of `key`, which therefore needs no terminating zero.
        // The null test means that an entry returned from here has a process handler to call.
        if (unit.process != nullptr && key == unit.key) {
            return &unit;
        }
    }
    return nullptr;
}

// Builds the text in table order: "pass, SS, 2DNR_3" and so on to "DUMP".
std::string process_keys() {
    // Starting from a key that is there in any case lets each later key bring its own separator,
    // with no special case for the first.
    std::string keys(kPassKey);
    for (const UnitEntry& unit : kUnits) {
        // Keep this condition the same as in find_process_unit, or the text would offer keys that
        // the lookup refuses.
        if (unit.process != nullptr) {
            keys += std::string(", ") + unit.key;
        }
    }
    return keys;
}

}  // namespace camhost
