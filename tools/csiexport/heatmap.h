// A heatmap of one quantity over time (x, one column per record or per bin
// of records) and subcarrier (y, ascending upwards), with axis ticks, a
// colour scale and a title. The layout is fixed so that a reader (and a
// test) can find every record's pixels:
//   columns C = min(records, 1000); record r falls in column r * C / records
//   and a column shows the mean of its records' finite values;
//   column width  cw = max(1, 512 / C),  plot width  = C * cw;
//   row height    rh = max(1, 256 / N_sc), plot height = N_sc * rh;
//   the plot's top left corner is at (48, 24); the picture is
//   (48 + plot width + 72) x (24 + plot height + 32) pixels;
//   the colour bar is 14 pixels wide, 8 pixels right of the plot, with the
//   largest value at its top.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image.h"

namespace csiexport {

inline constexpr int kPlotLeft = 48;
inline constexpr int kPlotTop = 24;
inline constexpr int kRightMargin = 72;
inline constexpr int kBottomMargin = 32;
inline constexpr int kMaxColumns = 1000;
inline constexpr int kMinPlotWidth = 512;
inline constexpr int kMinPlotHeight = 256;
inline constexpr int kBarGap = 8;
inline constexpr int kBarWidth = 14;

enum class Palette {
    sequential,  // dark blue to yellow, for amplitudes
    diverging,   // blue through light grey to red, centred on zero, for phases
};

// What a picture shows, summed column by column while the records are
// decoded one at a time: its memory is bounded by the columns, whatever the
// number of records.
class HeatmapInput {
  public:
    HeatmapInput() = default;
    // `records` records on the subcarriers (ascending) that will be added.
    HeatmapInput(std::size_t records, std::vector<int16_t> subcarriers);

    // Record r (0 .. records-1, in order): its time since the first record
    // and its value per subcarrier (NaN or infinite: no value).
    void add(std::size_t r, double seconds, const float* values);

    std::string title;
    Palette palette = Palette::sequential;

    std::size_t records() const { return records_; }
    int columns() const { return columns_; }
    const std::vector<int16_t>& subcarriers() const { return subcarriers_; }
    // The time of the first record of column c.
    double column_seconds(int c) const { return seconds_[static_cast<std::size_t>(c)]; }
    double last_seconds() const { return last_seconds_; }
    // Column c, subcarrier position t: the sum and the count of its values.
    double sum(std::size_t c, std::size_t t) const { return sum_[c * subcarriers_.size() + t]; }
    uint32_t count(std::size_t c, std::size_t t) const {
        return count_[c * subcarriers_.size() + t];
    }

  private:
    std::size_t records_ = 0;
    int columns_ = 0;
    std::vector<int16_t> subcarriers_;
    std::vector<double> seconds_;
    double last_seconds_ = 0;
    std::vector<double> sum_;
    std::vector<uint32_t> count_;
};

// Colour for a position 0..1 on the scale (clamped).
Rgb palette_colour(Palette palette, double position);

// Grey of a column or cell without any value.
inline constexpr Rgb kNoValue{128, 128, 128};

Image render_heatmap(const HeatmapInput& input);

}  // namespace csiexport
