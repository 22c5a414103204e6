/*
 * Holds the fixed table that ties each record key to its field layout and a short description, and
 * answers lookups against it. The table's order doubles as an index: a caller that keeps one block
 * per record in the order of catalogue() can turn a pointer from findRecord into a position by
 * subtracting the start of the span. The layouts are also walked to find the longest array that a
 * field admits, which the loader passes to the JSON parser as its limit.
 */
#include <algorithm>
#include <array>

#include "tables.hpp"

namespace kal_database {
namespace {

// Keys must be unique, because the lookup stops at the first match and a second entry with the
// same key could not be reached.
constexpr std::array kRecords{
    RecordKind{"IPT", &kInputLayout, "input paths and frame injection"},
    RecordKind{"OPT", &kOutputLayout, "output paths"},
    RecordKind{"RPT", &kReportLayout, "session reports"},
    RecordKind{"SS", &kSensorLayout, "camera sensor"},
    RecordKind{"DVC", &kDeviceLayout, "device mode"},
    RecordKind{"TL", &kTileLayout, "tile words"},
    RecordKind{"MT", &kMetaLayout, "metadata of the current frame"},
    RecordKind{"ISP", &kIspLayout, "ISP hardware"},
    RecordKind{"RGT", &kRegisterLayout, "one register access"},
    RecordKind{"DUMP", &kDumpLayout, "a list of register accesses"},
    RecordKind{"CLB", &kCalibrationLayout, "calibration data"},
    RecordKind{"2DNR_3", &k2DNoiseReductionLayout, "spatial noise filter"},
    RecordKind{"A2DNR_3", &kAuto2DNoiseReductionLayout, "spatial noise filter profiles"},
    RecordKind{"3DNR_1_2", &k3DNoiseReductionLayout, "temporal noise filter"},
    RecordKind{"A3DNR_1_2", &kAuto3DNoiseReductionLayout, "temporal noise filter profiles"},
    RecordKind{"BLS", &kBlackLevelLayout, "black level subtraction"},
    RecordKind{"ABLS", &kAutoBlackLevelLayout, "black level profiles"},
    RecordKind{"DPCC", &kDefectPixelLayout, "defect pixel cluster correction"},
    RecordKind{"ADPCC", &kAutoDefectPixelLayout, "defect pixel profiles"},
    RecordKind{"CNR", &kColorNoiseLayout, "colour noise filter"},
    RecordKind{"EC_2", &kExposureControlLayout, "exposure control"},
    RecordKind{"AE_3", &kAutoExposureLayout, "automatic exposure"},
    RecordKind{"AES_2", &kExposureStatisticsLayout, "exposure statistics"},
    RecordKind{"WB", &kWhiteBalanceLayout, "white balance"},
    RecordKind{"AWB_3", &kAutoWhiteBalanceLayout, "automatic white balance"},
    RecordKind{"CCM", &kColorMatrixLayout, "colour correction matrix"},
    RecordKind{"FC", &kFocusControlLayout, "focus control"},
    RecordKind{"AFM", &kFocusMeasurementLayout, "focus measurement"},
    RecordKind{"AF_3", &kAutoFocusLayout, "automatic focus"},
    RecordKind{"CPD_1_1", &kCompandLayout, "companding"},
    RecordKind{"DMSC_1_1", &kDeMosaicLayout, "demosaicing"},
    RecordKind{"EE", &kEdgeEnhanceLayout, "edge enhancement"},
    RecordKind{"GC", &kGammaLayout, "gamma correction"},
    RecordKind{"GWDR", &kGlobalWdrLayout, "global wide dynamic range"},
    RecordKind{"WDR_3_1", &kWdrLayout, "wide dynamic range"},
    RecordKind{"LSC", &kLensShadingLayout, "lens shading correction"},
};

}  // namespace

std::span<const RecordKind> catalogue() {
    return kRecords;
}

// Compares exactly, case included, and returns null for an unknown key. The result points into
// kRecords itself, not to a copy, which is what makes pointer subtraction against catalogue()
// valid.
const RecordKind* findRecord(std::string_view key) {
    for (const RecordKind& kind : kRecords) {
        if (key == kind.key) {
            return &kind;
        }
    }
    return nullptr;
}

namespace {

// Takes each dimension by itself, since each is a separate JSON array: dims of 17 and 17 give 17,
// not 289. The recursion ends only if no layout contains itself.
uint64_t longestIn(const Layout& layout) {
    uint64_t longest = 0;
    for (const Field& field : layout.fields) {
        for (const uint32_t dim : field.dims) {
            longest = std::max<uint64_t>(longest, dim);
        }
        longest = std::max<uint64_t>(longest, field.maxCount);
        if (field.layout != nullptr) {
            longest = std::max(longest, longestIn(*field.layout));
        }
    }
    return longest;
}

}  // namespace

uint64_t longestArray() {
    // Computed on the first call and kept; the language makes this initialisation run once even
    // when threads race.
    static const uint64_t longest = [] {
        uint64_t most = 0;
        for (const RecordKind& kind : kRecords) {
            most = std::max(most, longestIn(*kind.layout));
        }
        return most;
    }();
    return longest;
}

}  // namespace kal_database
