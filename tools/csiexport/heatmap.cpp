/*
 * Collects one quantity into column sums and draws them as a labelled picture. HeatmapInput::add
 * folds each record into its column as it is decoded, and render_heatmap later divides the sums by
 * their counts, picks the value range, then paints cells, frame, ticks, colour bar and title in
 * turn. Cells and bar both take their colour from palette_colour over the same low to high range,
 * which is what makes the bar a true key to the cells.
 */
#include "heatmap.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "font.h"

namespace csiexport {
namespace {

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};
constexpr int kTickLength = 3;
constexpr double kFlat = 1e-6;  // a smaller spread of values counts as none

struct Stop {
    double at;
    Rgb colour;
};
constexpr std::array<Stop, 5> kSequential = {{
    {0.00, {68, 1, 84}},
    {0.25, {59, 82, 139}},
    {0.50, {33, 145, 140}},
    {0.75, {94, 201, 98}},
    {1.00, {253, 231, 37}},
}};
constexpr std::array<Stop, 3> kDiverging = {{
    {0.0, {59, 76, 192}},
    {0.5, {221, 221, 221}},
    {1.0, {180, 4, 38}},
}};

// Finds the first stop at or above x and blends linearly from the one before it. On the sequential
// scale 0.1 lies 0.4 of the way from 0.00 to 0.25, so red is 68 + 0.4 * (59 - 68) = 64.4, rounded
// to 64. The stops must ascend from 0 to 1.
template <std::size_t N>
Rgb interpolate(const std::array<Stop, N>& stops, double x) {
    x = std::clamp(x, 0.0, 1.0);
    for (std::size_t i = 1; i < N; ++i) {
        if (x <= stops[i].at) {
            const double f = (x - stops[i - 1].at) / (stops[i].at - stops[i - 1].at);
            auto mix = [f](uint8_t a, uint8_t b) {
                return static_cast<uint8_t>(std::lround(a + f * (b - a)));
            };
            const Rgb& a = stops[i - 1].colour;
            const Rgb& b = stops[i].colour;
            return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
        }
    }
    return stops[N - 1].colour;
}

std::string format_value(double v, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    std::string s = text;
    // Only a value that rounds to zero loses its sign: -0.04 at one decimal becomes "0.0", while
    // "-0.5" stays.
    if (s == "-0" || s.rfind("-0.", 0) == 0) {
        // "-0.0" reads oddly on a scale
        bool zero = s.find_first_not_of("-0.") == std::string::npos;
        if (zero) {
            s.erase(0, 1);
        }
    }
    return s;
}

// Decimals that tell the ticks of a span apart.
int decimals_for(double span) {
    // Time ticks lie about a quarter of the span apart, so a span of 10 needs one decimal to show
    // steps of 2.5, and a span of 1 needs two for 0.25.
    if (span >= 100) {
        return 0;
    }
    if (span >= 10) {
        return 1;
    }
    if (span >= 1) {
        return 2;
    }
    return 3;
}

}  // namespace

Rgb palette_colour(Palette palette, double position) {
    return palette == Palette::sequential ? interpolate(kSequential, position)
                                          : interpolate(kDiverging, position);
}

// The members are initialised in the order the class declares them, and the later ones rely on it:
// seconds_ needs columns_, sum_ needs the filled subcarriers_, and count_ needs sum_.
HeatmapInput::HeatmapInput(std::size_t records, std::vector<int16_t> subcarriers)
    : records_(records),
      columns_(static_cast<int>(std::min<std::size_t>(records, kMaxColumns))),
      subcarriers_(std::move(subcarriers)),
      seconds_(static_cast<std::size_t>(columns_), 0.0),
      sum_(static_cast<std::size_t>(columns_) * subcarriers_.size(), 0.0),
      count_(sum_.size(), 0) {}

void HeatmapInput::add(std::size_t r, double seconds, const float* values) {
    // Needs r below records_, or the column lies past the arrays. With 2500 records in 1000
    // columns, records 0 to 2 fall in column 0 and 3 and 4 in column 1, whose first record is
    // (2500 + 999) / 1000 = 3.
    const std::size_t c = r * static_cast<std::size_t>(columns_) / records_;
    // The first record of column c is the smallest r with r * C / R == c.
    if (r == (c * records_ + static_cast<std::size_t>(columns_) - 1) / columns_) {
        seconds_[c] = seconds;
    }
    // Set even when the record has no finite value, so the time axis covers such records too.
    last_seconds_ = seconds;
    const std::size_t n_sc = subcarriers_.size();
    for (std::size_t t = 0; t < n_sc; ++t) {
        if (std::isfinite(values[t])) {
            sum_[c * n_sc + t] += values[t];
            ++count_[c * n_sc + t];
        }
    }
}

Image render_heatmap(const HeatmapInput& input) {
    const std::size_t n_sc = input.subcarriers().size();
    const int columns = input.columns();
    // Whole pixels only: 100 columns get 5 pixels each and a plot 500 wide, while more than 512
    // columns get one pixel each and widen the plot.
    const int cw = columns > 0 ? std::max(1, kMinPlotWidth / columns) : kMinPlotWidth;
    const int plot_w = std::max(1, columns) * cw;
    const int rows = static_cast<int>(n_sc);
    const int rh = rows > 0 ? std::max(1, kMinPlotHeight / rows) : kMinPlotHeight;
    const int plot_h = std::max(1, rows) * rh;
    Image image(kPlotLeft + plot_w + kRightMargin, kPlotTop + plot_h + kBottomMargin, kWhite);

    // Mean of each column's finite values.
    std::vector<double> sum(static_cast<std::size_t>(columns) * n_sc, 0.0);
    std::vector<uint32_t> count(sum.size(), 0);
    for (std::size_t c = 0; c < static_cast<std::size_t>(columns); ++c) {
        for (std::size_t t = 0; t < n_sc; ++t) {
            sum[c * n_sc + t] = input.sum(c, t);
            count[c * n_sc + t] = input.count(c, t);
        }
    }
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < sum.size(); ++i) {
        // A cell without values keeps count 0; it must stay out of the range as well as the
        // division.
        if (count[i] > 0) {
            sum[i] /= count[i];
            low = std::min(low, sum[i]);
            high = std::max(high, sum[i]);
        }
    }
    // True only if no cell had a value, since low is then still +infinity and high -infinity; the
    // bar needs some finite range.
    if (!(low <= high)) {
        low = 0;
        high = 1;
    }
    // A flat quantity is drawn in the middle colour of its scale.
    if (input.palette == Palette::diverging) {
        // Equal reach on both sides keeps zero at position 0.5, the grey stop: values from -0.5 to
        // 1.2 give a scale from -1.2 to 1.2.
        high = std::max(std::fabs(low), std::fabs(high));
        if (high < kFlat) {
            high = 1;
        }
        low = -high;
    } else if (high - low < kFlat) {
        // Keeps high - low from being zero as a divisor below: a constant 30 gets the scale 29.5
        // to 30.5 and sits at 0.5.
        low -= 0.5;
        high += 0.5;
    }

    for (int c = 0; c < columns; ++c) {
        for (int t = 0; t < rows; ++t) {
            const std::size_t i = static_cast<std::size_t>(c) * n_sc + t;
            const Rgb colour = count[i] > 0
                                   ? palette_colour(input.palette, (sum[i] - low) / (high - low))
                                   : kNoValue;
            // Image rows run downwards, so t is flipped to put the lowest subcarrier at the
            // bottom.
            image.fill(kPlotLeft + c * cw, kPlotTop + (rows - 1 - t) * rh, cw, rh, colour);
        }
    }
    const int plot_bottom = kPlotTop + plot_h;

    // Frame.
    image.fill(kPlotLeft - 1, kPlotTop - 1, plot_w + 2, 1, kBlack);
    image.fill(kPlotLeft - 1, plot_bottom, plot_w + 2, 1, kBlack);
    image.fill(kPlotLeft - 1, kPlotTop - 1, 1, plot_h + 2, kBlack);
    image.fill(kPlotLeft + plot_w, kPlotTop - 1, 1, plot_h + 2, kBlack);

    // Subcarrier ticks: multiples of a round step, at most eight.
    if (rows > 0) {
        const std::vector<int16_t>& subcarriers = input.subcarriers();
        const int first = subcarriers.front();
        const int last = subcarriers.back();
        int step = 1;
        // Subcarriers -122 to 122 span 244: 244 / 25 is 9, too many, and 244 / 50 is 4, so the
        // step is 50.
        for (int s : {1, 2, 5, 10, 20, 25, 50, 100, 200, 250, 500, 1000, 2000, 5000}) {
            step = s;
            if ((last - first) / s <= 7) {
                break;
            }
        }
        // Division truncates towards zero, so -122 starts at -100, inside the range, but a
        // positive first of 3 with step 5 starts at 0, below it, and that tick is skipped.
        for (int v = (first / step) * step; v <= last; v += step) {
            if (v < first) {
                continue;
            }
            // The row of the nearest subcarrier (the numbering skips some).
            const auto it = std::lower_bound(subcarriers.begin(), subcarriers.end(), v);
            int t = static_cast<int>(it - subcarriers.begin());
            // The t == rows test must come first, as it guards the read of *it. On a tie the
            // higher subcarrier wins: 0 between -1 and 1 is marked at 1.
            if (t == rows || (t > 0 && v - subcarriers[t - 1] < *it - v)) {
                --t;
            }
            const int y = kPlotTop + (rows - 1 - t) * rh + rh / 2;
            image.fill(kPlotLeft - 1 - kTickLength, y, kTickLength, 1, kBlack);
            const std::string label = std::to_string(v);
            draw_text(image, kPlotLeft - 2 - kTickLength - text_width(label) - 1, y - 3, label,
                      kBlack);
        }
    }

    // Time ticks: five, at the first record of their column.
    if (columns > 0) {
        const double span = input.last_seconds() - input.column_seconds(0);
        const int decimals = decimals_for(span);
        int previous_right = -1000;
        for (int i = 0; i < 5; ++i) {
            // 101 columns give ticks at 0, 25, 50, 75 and 100. With a single column all five fall
            // on it, and the spacing test below keeps only the first.
            const int c = static_cast<int>(std::lround(i * (columns - 1) / 4.0));
            const int x = kPlotLeft + c * cw + cw / 2;
            const std::string label = format_value(input.column_seconds(c), decimals);
            const int left = x - text_width(label) / 2;
            if (left <= previous_right + 4) {
                continue;  // too close to the previous label
            }
            image.fill(x, plot_bottom + 1, 1, kTickLength, kBlack);
            draw_text(image, left, plot_bottom + 6, label, kBlack);
            previous_right = left + text_width(label);
        }
        const std::string axis = "time (s)";
        draw_text(image, kPlotLeft + plot_w / 2 - text_width(axis) / 2, plot_bottom + 18, axis,
                  kBlack);
    }

    // Colour scale.
    const int bar_x = kPlotLeft + plot_w + kBarGap;
    for (int y = 0; y < plot_h; ++y) {
        // Runs from 1.0 in the top row to 0.0 in the bottom one, so both ends of the scale appear
        // exactly.
        const double position = plot_h > 1 ? 1.0 - static_cast<double>(y) / (plot_h - 1) : 1.0;
        image.fill(bar_x, kPlotTop + y, kBarWidth, 1, palette_colour(input.palette, position));
    }
    const int decimals = decimals_for(high - low);
    const std::array<std::pair<double, int>, 3> marks = {
        {{high, kPlotTop}, {(low + high) / 2, kPlotTop + plot_h / 2}, {low, plot_bottom - 1}}};
    for (const auto& [value, y] : marks) {
        // The clamp keeps the 7-pixel glyphs of the end labels within the plot's height. Its
        // bounds can't cross, as the row height rule never makes a plot lower than 129 pixels.
        draw_text(image, bar_x + kBarWidth + 4, std::clamp(y - 3, kPlotTop, plot_bottom - 7),
                  format_value(value, decimals), kBlack);
    }

    draw_text(image, 4, 8, input.title, kBlack);
    return image;
}

}  // namespace csiexport
