// The record layouts: one table of fields per record (tables_core.cpp,
// tables_calibration.cpp, tables_units.cpp), and the catalogue that maps each
// database key to its layout.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "field.hpp"

namespace kal_database {

extern const Layout kInputLayout;
extern const Layout kOutputLayout;
extern const Layout kReportLayout;
extern const Layout kSensorLayout;
extern const Layout kDeviceLayout;
extern const Layout kTileLayout;
extern const Layout kMetaLayout;
extern const Layout kIspLayout;
extern const Layout kRegisterLayout;
extern const Layout kDumpLayout;
extern const Layout kCalibrationLayout;

extern const Layout k2DNoiseReductionLayout;
extern const Layout kAuto2DNoiseReductionLayout;
extern const Layout k3DNoiseReductionLayout;
extern const Layout kAuto3DNoiseReductionLayout;
extern const Layout kBlackLevelLayout;
extern const Layout kAutoBlackLevelLayout;
extern const Layout kDefectPixelLayout;
extern const Layout kAutoDefectPixelLayout;
extern const Layout kColorNoiseLayout;
extern const Layout kExposureControlLayout;
extern const Layout kAutoExposureLayout;
extern const Layout kExposureStatisticsLayout;
extern const Layout kWhiteBalanceLayout;
extern const Layout kAutoWhiteBalanceLayout;
extern const Layout kColorMatrixLayout;
extern const Layout kFocusControlLayout;
extern const Layout kFocusMeasurementLayout;
extern const Layout kAutoFocusLayout;
extern const Layout kCompandLayout;
extern const Layout kDeMosaicLayout;
extern const Layout kEdgeEnhanceLayout;
extern const Layout kGammaLayout;
extern const Layout kGlobalWdrLayout;
extern const Layout kWdrLayout;
extern const Layout kLensShadingLayout;

struct RecordKind {
    const char* key;
    const Layout* layout;
    const char* doc;
};

// Every record of the database, in the order the tuning file is written.
std::span<const RecordKind> catalogue();

// The record kind of key, or null. The whole key counts: a file's key with a
// NUL character in it names no record.
const RecordKind* findRecord(std::string_view key);

// The most elements that any array of any record takes: a tuning file with a
// longer array is refused whatever the array's place.
uint64_t longestArray();

}  // namespace kal_database
