/*
 * Runs every measurement on one frame and writes the results as a line of JSON. measure_frame
 * collects them in a Figures, where a failed measurement leaves only its own member empty;
 * json_line then appends the keys in a fixed order through number, list and maybe, which turn
 * missing values into null. The text is built by hand, so the literals must keep the braces
 * balanced.
 */
#include "report.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace camhost::measure {
namespace {

constexpr const char* kNumberFormat = "%.4f";

// JSON has no NaN or infinity, so these become null like a missing value.
void number(std::string& out, std::optional<double> value) {
    if (!value || !std::isfinite(*value)) {
        out += "null";
        return;
    }
    char text[64];
    std::snprintf(text, sizeof text, kNumberFormat, *value);
    out += text;
}

// An absent figure still gives n entries, all null, so that the array's length does not depend on
// the frame. `each` is called only when `present` is true, which is what lets the callers' lambdas
// dereference their optional.
template <typename Each>
void list(std::string& out, std::size_t n, bool present, Each&& each) {
    out += '[';
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) {
            out += ',';
        }
        if (present) {
            number(out, each(i));
        } else {
            out += "null";
        }
    }
    out += ']';
}

// `value` is evaluated before the call, even when `present` is false; callers therefore pass a
// conditional expression instead of dereferencing an empty optional.
std::optional<double> maybe(bool present, double value) {
    return present ? std::optional<double>(value) : std::nullopt;
}

}  // namespace

Figures measure_frame(const Frame& frame, uint64_t number) {
    Figures f;
    f.frame = number;
    f.width = frame.width;
    f.height = frame.height;
    f.colour = measure_colour(frame);
    f.grey_noise = measure_grey_noise(frame);
    f.edge = measure_chart_edge(frame);
    f.black_offset = measure_black_offset(frame);
    f.shading = measure_shading(frame);
    f.false_colour = measure_false_colour(frame);
    // A plain count, not an optional: a frame too small to search gives 0, not null.
    f.visible_defects = count_visible_defects(frame);
    return f;
}

std::string json_line(const Figures& f) {
    // The longest values, 20 digits and twice 10, make 68 characters, so the text fits.
    char head[96];
    std::snprintf(head, sizeof head,
                  "{\"frame\":%" PRIu64 ",\"width\":%" PRIu32 ",\"height\":%" PRIu32, f.frame,
                  f.width, f.height);
    std::string out = head;
    const auto& c = f.colour;
    out += ",\"colour\":{\"delta_e2000\":";
    list(out, kPatches, c.has_value(), [&](std::size_t i) { return c->delta_e[i]; });
    out += ",\"mean_delta_e2000\":";
    number(out, maybe(c.has_value(), c ? c->mean_delta_e : 0));
    out += ",\"max_delta_e2000\":";
    number(out, maybe(c.has_value(), c ? c->max_delta_e : 0));
    // Each object is closed by the literal that opens the next one; moving or adding a group means
    // moving its brace too.
    out += "},\"white_balance\":{\"neutral_chroma\":";
    list(out, kNeutrals, c.has_value(), [&](std::size_t i) { return c->neutral_chroma[i]; });
    out += ",\"mean_neutral_chroma\":";
    number(out, maybe(c.has_value(), c ? c->mean_neutral_chroma : 0));
    const auto& g = f.grey_noise;
    out += "},\"noise\":{\"grey_snr_db\":";
    // snr_db is itself optional, so one patch can be null while the others have numbers.
    list(out, kNeutrals, g.has_value(), [&](std::size_t i) { return (*g)[i].snr_db; });
    out += ",\"grey_sigma\":";
    list(out, kNeutrals, g.has_value(),
         [&](std::size_t i) { return std::optional<double>((*g)[i].sigma); });
    out += "},\"sharpness\":{\"mtf50\":";
    number(out, maybe(f.edge.has_value(), f.edge ? f.edge->mtf50 : 0));
    out += ",\"edge_angle_degrees\":";
    number(out, maybe(f.edge.has_value(), f.edge ? f.edge->angle_degrees : 0));
    out += "},\"black_offset\":";
    number(out, f.black_offset);
    const auto& s = f.shading;
    out += ",\"shading\":{\"corner_ratio\":";
    list(out, 4, s.has_value(), [&](std::size_t i) { return s->corner_ratio[i]; });
    out += ",\"min_corner_ratio\":";
    number(out, maybe(s.has_value(), s ? s->min_ratio : 0));
    out += ",\"mean_corner_ratio\":";
    number(out, maybe(s.has_value(), s ? s->mean_ratio : 0));
    out += "},\"demosaic\":{\"false_colour\":";
    number(out, f.false_colour);
    char tail[64];
    std::snprintf(tail, sizeof tail, "},\"defects\":{\"visible\":%" PRIu64 "}}\n",
                  f.visible_defects);
    out += tail;
    return out;
}

}  // namespace camhost::measure
