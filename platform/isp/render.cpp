/*
 * Fills an output buffer either from the sensor's samples or from an injected frame. The camera
 * path copies raw samples at the target's depth, or runs the pipeline stages over the scratch
 * planes, writes YUV rows and stamps the frame index last. The input path copies an identical
 * layout whole; otherwise it picks one source pixel for each output pixel, gathers a row of Rgb
 * and passes it to the raw or the YUV row writer. The views carry a bare pointer and a format, so
 * the caller must supply buffers as large as the format implies.
 */
#include "render.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace isp_sim {
namespace {

constexpr uint32_t kStampBlock = 8;
constexpr uint8_t kStampOne = 235;
constexpr uint8_t kStampZero = 16;

// Gains, matrices and offsets reach the device as any float the host sets, so
// a NaN (counted as 0) or an infinity must land in range before it becomes a
// table index or a sample: the comparisons are written so that NaN fails them.
float clamp01(float v) {
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

uint8_t byte_of(float v) {
    v = v > 0.0f ? (v < 255.0f ? v : 255.0f) : 0.0f;
    // Adding 0.5 rounds to nearest. The cap at 255 comes first, so the largest sum is 255.5, which
    // still truncates to 255 and fits the byte.
    return static_cast<uint8_t>(v + 0.5f);
}

// Gamma 1/2.2 over 0..1 in 4096 steps.
struct GammaTable {
    // One entry more than the number of steps, because an input of exactly 1 gives index 4096. An
    // input of 0.5 reads entry 2048, about 0.73.
    std::array<float, 4097> values{};
    GammaTable() {
        for (std::size_t i = 0; i < values.size(); ++i) {
            values[i] = std::pow(static_cast<float>(i) / 4096.0f, 1.0f / 2.2f);
        }
    }
    float operator()(float v) const {
        return values[static_cast<std::size_t>(clamp01(v) * 4096.0f)];
    }
};

const GammaTable& gamma() {
    // Built on the first call, which the language makes thread-safe, and only read afterwards, so
    // devices can share it without a lock.
    static const GammaTable table;
    return table;
}

// The Bayer channel (0 R, 1 G, 2 B) of the sample at x, y (RGGB).
int bayer_channel(uint32_t x, uint32_t y) {
    if (y % 2 == 0) {
        return x % 2 == 0 ? 0 : 1;
    }
    return x % 2 == 0 ? 1 : 2;
}

float channel(const Rgb& c, int which) {
    return which == 0 ? c.r : (which == 1 ? c.g : c.b);
}

void write_raw_row(const FrameTarget& t, uint32_t y, const std::vector<Rgb>& raw) {
    // The largest code at this depth, for example 1023 for 10 bits; a clamped signal of 1.0 lands
    // exactly on it.
    const float top = static_cast<float>((1u << t.format.bits) - 1);
    if (t.format.bytes_per_sample() == 1) {
        uint8_t* out = t.data + std::size_t{y} * t.format.width;
        for (uint32_t x = 0; x < t.format.width; ++x) {
            // Each position keeps only the channel its Bayer filter passes: row 0 stores R G R G
            // and row 1 stores G B G B. The other two channels of the pixel are dropped.
            out[x] =
                static_cast<uint8_t>(clamp01(channel(raw[x], bayer_channel(x, y))) * top + 0.5f);
        }
        return;
    }
    uint8_t* out = t.data + std::size_t{y} * t.format.width * 2;
    for (uint32_t x = 0; x < t.format.width; ++x) {
        const auto v =
            static_cast<uint16_t>(clamp01(channel(raw[x], bayer_channel(x, y))) * top + 0.5f);
        // Samples are stored low byte first whatever the host's byte order: 0x03FF becomes FF 03.
        // sample_at reads them back the same way.
        out[2 * x] = static_cast<uint8_t>(v & 0xFF);
        out[2 * x + 1] = static_cast<uint8_t>(v >> 8);
    }
}

void yuv_of(const Rgb& c, float& y, float& u, float& v) {
    // The weights of u and of v each sum to zero, so any grey gives 128 for both, while the
    // weights of y sum to 1 and take white to 255.
    y = (0.299f * c.r + 0.587f * c.g + 0.114f * c.b) * 255.0f;
    u = 128.0f + (-0.168736f * c.r - 0.331264f * c.g + 0.5f * c.b) * 255.0f;
    v = 128.0f + (0.5f * c.r - 0.418688f * c.g - 0.081312f * c.b) * 255.0f;
}

// One row of a YUV target from picture pixels.
void write_yuv_row(const FrameTarget& t, uint32_t y, const std::vector<Rgb>& picture) {
    const uint32_t w = t.format.width;
    const std::size_t plane = std::size_t{w} * t.format.height;
    for (uint32_t x = 0; x + 1 < w; x += 2) {
        float y0, u0, v0, y1, u1, v1;
        yuv_of(picture[x], y0, u0, v0);
        yuv_of(picture[x + 1], y1, u1, v1);
        // Both formats families here hold one chroma pair for two neighbouring pixels, so the two
        // values are averaged as floats and rounded once.
        const uint8_t u = byte_of((u0 + u1) / 2);
        const uint8_t v = byte_of((v0 + v1) / 2);
        switch (t.format.code) {
            case ORX_CAM_FMT_YUYV: {
                uint8_t* out = t.data + std::size_t{y} * w * 2 + std::size_t{x} * 2;
                out[0] = byte_of(y0);
                out[1] = u;
                out[2] = byte_of(y1);
                out[3] = v;
                break;
            }
            case ORX_CAM_FMT_NV16:
            case ORX_CAM_FMT_NV12: {
                uint8_t* luma = t.data + std::size_t{y} * w + x;
                luma[0] = byte_of(y0);
                luma[1] = byte_of(y1);
                const bool nv12 = t.format.code == ORX_CAM_FMT_NV12;
                // NV12 has one chroma row for two picture rows. It is taken from the even row
                // alone: picture row 4 fills chroma row 2 and row 5 adds only luma. As x is even
                // here, U falls on the even byte and V on the odd one.
                if (!nv12 || y % 2 == 0) {
                    uint8_t* uv = t.data + plane + std::size_t{nv12 ? y / 2 : y} * w + x;
                    uv[0] = u;
                    uv[1] = v;
                }
                break;
            }
            default:
                break;
        }
    }
}

void set_luma(const FrameTarget& t, uint32_t x, uint32_t y, uint8_t value) {
    // YUYV spends two bytes on a pixel with luma first, so luma sits at 2 * x. The other YUV
    // layouts begin with a plane of one luma byte per pixel.
    if (t.format.code == ORX_CAM_FMT_YUYV) {
        t.data[std::size_t{y} * t.format.width * 2 + std::size_t{x} * 2] = value;
    } else {
        t.data[std::size_t{y} * t.format.width + x] = value;
    }
}

void stamp_index(const FrameTarget& t, uint32_t index) {
    // A narrow picture carries fewer bits: a width of 128 has room for 16 blocks, so only the low
    // 16 bits of the index are stamped.
    const uint32_t bits = std::min<uint32_t>(32, t.format.width / kStampBlock);
    const uint32_t rows = std::min(kStampBlock, t.format.height);
    for (uint32_t bit = 0; bit < bits; ++bit) {
        // Index 5 is binary 101, so blocks 0 and 2 are bright and block 1 is dark. Chroma is left
        // as the picture had it.
        const uint8_t value = ((index >> bit) & 1u) != 0 ? kStampOne : kStampZero;
        for (uint32_t y = 0; y < rows; ++y) {
            for (uint32_t x = bit * kStampBlock; x < (bit + 1) * kStampBlock; ++x) {
                set_luma(t, x, y, value);
            }
        }
    }
}

uint32_t sample_at(const FrameView& in, uint32_t x, uint32_t y) {
    const std::size_t i = std::size_t{y} * in.format.width + x;
    if (in.format.bytes_per_sample() == 1) {
        return in.data[i];
    }
    return in.data[2 * i] | (uint32_t{in.data[2 * i + 1]} << 8);
}

// The raw signal of the 2 by 2 Bayer cell holding x, y.
Rgb raw_at(const FrameView& in, uint32_t x, uint32_t y) {
    // Clearing the low bit moves to the red corner of the cell: 5, 3 goes to 4, 2, whose blue
    // sample is then at 5, 3. The cell to the right and below must lie inside the frame, which
    // even dimensions ensure.
    const uint32_t cx = x & ~1u;
    const uint32_t cy = y & ~1u;
    const float top = static_cast<float>((uint64_t{1} << in.format.bits) - 1);
    const float r = static_cast<float>(sample_at(in, cx, cy)) / top;
    const float gr = static_cast<float>(sample_at(in, cx + 1, cy)) / top;
    const float gb = static_cast<float>(sample_at(in, cx, cy + 1)) / top;
    const float b = static_cast<float>(sample_at(in, cx + 1, cy + 1)) / top;
    return {r, (gr + gb) / 2, b};
}

// The picture pixel of a YUV frame at x, y.
Rgb picture_at(const FrameView& in, uint32_t x, uint32_t y) {
    const uint32_t w = in.format.width;
    const std::size_t plane = std::size_t{w} * in.format.height;
    // Two neighbours share their chroma, so it is read at the even column of the pair. In YUYV,
    // pixel 5 belongs to the pair at 4 and takes its luma from byte 2 of that group.
    const uint32_t pair = x & ~1u;
    float luma = 0, u = 128, v = 128;
    switch (in.format.code) {
        case ORX_CAM_FMT_YUYV: {
            const uint8_t* p = in.data + std::size_t{y} * w * 2 + std::size_t{pair} * 2;
            luma = p[(x & 1u) != 0 ? 2 : 0];
            u = p[1];
            v = p[3];
            break;
        }
        case ORX_CAM_FMT_NV12:
        case ORX_CAM_FMT_NV16: {
            luma = in.data[std::size_t{y} * w + x];
            const uint32_t uv_row = in.format.code == ORX_CAM_FMT_NV12 ? y / 2 : y;
            const uint8_t* p = in.data + plane + std::size_t{uv_row} * w + pair;
            u = p[0];
            v = p[1];
            break;
        }
        default:
            break;
    }
    // The inverse of yuv_of. Some byte triples name no real colour, such as luma 255 with v 255,
    // which gives red about 433, hence the clamp below.
    const float r = luma + 1.402f * (v - 128);
    const float g = luma - 0.344136f * (u - 128) - 0.714136f * (v - 128);
    const float b = luma + 1.772f * (u - 128);
    return {clamp01(r / 255), clamp01(g / 255), clamp01(b / 255)};
}

bool same_layout(const Format& a, const Format& b) {
    if (a.width != b.width || a.height != b.height || a.is_raw() != b.is_raw()) {
        return false;
    }
    // Raw formats are compared by depth and not by code, since the row writer treats equal depths
    // alike; YUV formats of one size still differ in how they place their bytes.
    return a.is_raw() ? a.bits == b.bits : a.code == b.code;
}

}  // namespace

Rgb process_pixel(const Rgb& raw, const ProcessParams& p) {
    // Removes the black level and stretches the rest so that full scale stays at 1: 0.53125 over a
    // black of 0.0625 becomes 0.46875 / 0.9375 = 0.5. A black level of 1 or more yields 0, which
    // also avoids dividing by zero.
    auto level = [](float v, float black) {
        return black < 1 ? std::max(0.0f, (v - black) / (1 - black)) : 0.0f;
    };
    // The green of a cell is already the mean of Gr and Gb, so it gets the mean of their two black
    // levels and of their two gains.
    Rgb c{level(raw.r, p.black[0]) * p.gains[0],
          level(raw.g, (p.black[1] + p.black[2]) / 2) * (p.gains[1] + p.gains[2]) / 2,
          level(raw.b, p.black[3]) * p.gains[3]};
    if (p.matrix_on) {
        const float* m = p.matrix;
        c = {m[0] * c.r + m[1] * c.g + m[2] * c.b + p.offsets[0],
             m[3] * c.r + m[4] * c.g + m[5] * c.b + p.offsets[1],
             m[6] * c.r + m[7] * c.g + m[8] * c.b + p.offsets[2]};
    }
    const GammaTable& g = gamma();
    // Gains and matrix may leave values outside 0..1; the table lookup clamps them, so no clamp is
    // needed before it.
    return {g(c.r), g(c.g), g(c.b)};
}

void render_camera(const std::vector<uint16_t>& raw, const PipelineSettings& settings,
                   uint32_t frame_index, const FrameTarget& target, PipelineScratch& scratch) {
    const Format& f = target.format;
    if (f.is_raw()) {
        // Samples come in at 12 bits. A 10-bit target shifts right by 2, so 4095 becomes 1023; a
        // 14-bit target shifts left by 2, so 4095 becomes 16380 with the low bits zero.
        const uint32_t shift = f.bits < 12 ? 12 - f.bits : 0;
        const uint32_t widen = f.bits > 12 ? f.bits - 12 : 0;
        const std::size_t n = std::size_t{f.width} * f.height;
        if (f.bytes_per_sample() == 1) {
            for (std::size_t i = 0; i < n; ++i) {
                target.data[i] = static_cast<uint8_t>(raw[i] >> shift);
            }
            return;
        }
        for (std::size_t i = 0; i < n; ++i) {
            const auto v = static_cast<uint16_t>((raw[i] >> shift) << widen);
            target.data[2 * i] = static_cast<uint8_t>(v & 0xFF);
            target.data[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
        return;
    }
    // The order matters: black comes off before the gains, which would otherwise amplify it, and
    // the defect, shading and gain steps need the mosaic, so they precede demosaic. From there on
    // the stages work on scratch.picture.
    black_level(raw, f.width, f.height, settings.black_levels, scratch.bayer);
    if (settings.defects_on) {
        defect_correction(settings.defect_threshold, scratch.bayer);
    }
    if (settings.shading_on) {
        lens_shading(settings.shading, scratch.bayer);
    }
    white_balance(settings.gains, scratch.bayer);
    demosaic(scratch.bayer, scratch.picture);
    if (settings.matrix_on) {
        colour_matrix(settings.matrix, settings.offsets, scratch.picture);
    }
    if (settings.gamma_on) {
        gamma_curve(settings.curve, scratch.picture);
    }
    if (settings.sharpen_on) {
        sharpen(settings.sharpen_amount, settings.sharpen_threshold, scratch.picture);
    }
    scratch.row.resize(f.width);
    for (uint32_t y = 0; y < f.height; ++y) {
        const Rgb* in = scratch.picture.pixels.data() + std::size_t{y} * f.width;
        for (uint32_t x = 0; x < f.width; ++x) {
            // Clamped before the YUV mix, because a channel beyond 1 would leak into luma: red at
            // 1.5 would add about 38 steps too many.
            scratch.row[x] = {clamp01(in[x].r), clamp01(in[x].g), clamp01(in[x].b)};
        }
        write_yuv_row(target, y, scratch.row);
    }
    // Stamped after all rows are written, since the picture would otherwise cover it.
    stamp_index(target, frame_index);
}

void render_input(const FrameView& input, const ProcessParams& process, const FrameTarget& target) {
    const Format& in = input.format;
    const Format& out = target.format;
    // Equal layouts bypass the processing altogether, so black levels, gains and matrix have no
    // effect on such a frame.
    if (same_layout(in, out)) {
        std::memcpy(target.data, input.data, out.size());
        return;
    }
    const float black =
        (process.black[0] + process.black[1] + process.black[2] + process.black[3]) / 4;
    std::vector<Rgb> row(out.width);
    for (uint32_t y = 0; y < out.height; ++y) {
        // The product is taken in 64 bits and rounded down. Going from 1080 to 720 rows, row 1
        // reads row 1 and row 719 reads row 1078; the result stays below the input height because
        // y stays below the output height.
        const uint32_t sy = static_cast<uint32_t>(uint64_t{y} * in.height / out.height);
        for (uint32_t x = 0; x < out.width; ++x) {
            const uint32_t sx = static_cast<uint32_t>(uint64_t{x} * in.width / out.width);
            if (in.is_raw()) {
                const Rgb r = raw_at(input, sx, sy);
                row[x] = out.is_raw() ? r : process_pixel(r, process);
            } else {
                const Rgb p = picture_at(input, sx, sy);
                if (out.is_raw()) {
                    const float luma = 0.299f * p.r + 0.587f * p.g + 0.114f * p.b;
                    // Lifts luma onto the black level as a sensor would deliver it: with black
                    // 0.0625, luma 0 gives 0.0625 and luma 1 gives 1.
                    const float v = black + (1 - black) * luma;
                    row[x] = {v, v, v};
                } else {
                    row[x] = p;
                }
            }
        }
        if (out.is_raw()) {
            write_raw_row(target, y, row);
        } else {
            write_yuv_row(target, y, row);
        }
    }
}

}  // namespace isp_sim
