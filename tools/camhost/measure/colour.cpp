/*
 * Measures colour error by averaging each checker window in linear light, converting the mean to
 * CIE L*a*b* under D50 and comparing it with the chart's reference by CIEDE2000. The reference
 * values are for D50 while sRGB is defined for D65, so the conversion matrices include a white
 * adaptation, built once and shared by both directions. The sRGB curves and the Lab conversions
 * come in inverse pairs, and a change to one side must be matched in the other.
 */
#include "colour.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace camhost::measure {
namespace {

using Matrix = std::array<std::array<double, 3>, 3>;
using Vector = std::array<double, 3>;

// IEC 61966-2-1: linear sRGB to XYZ, D65 white.
constexpr Matrix kSrgbToXyz{{{0.4124564, 0.3575761, 0.1804375},
                             {0.2126729, 0.7151522, 0.0721750},
                             {0.0193339, 0.1191920, 0.9503041}}};
constexpr Matrix kBradford{{{0.8951, 0.2664, -0.1614},  //
                            {-0.7502, 1.7135, 0.0367},
                            {0.0389, -0.0685, 1.0296}}};
// Both whites are scaled to Y = 1, so adaptation leaves the luminance of white unchanged.
constexpr Vector kD65{0.95047, 1.0, 1.08883};
constexpr Vector kD50{0.96422, 1.0, 0.82521};

Vector apply(const Matrix& m, const Vector& v) {
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
            m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix m{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) {
                m[i][j] += a[i][k] * b[k][j];
            }
        }
    }
    return m;
}

Matrix inverse(const Matrix& m) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Matrix r{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Cyclic indices give each cofactor its sign without a separate factor, and taking
            // rows from j and columns from i does the transpose. For i = 0, j = 1 the result is
            // (m[2][1] * m[0][2] - m[2][2] * m[0][1]) / det. The matrix must not be singular, as
            // det is not tested.
            const int a = (j + 1) % 3, b = (j + 2) % 3, c = (i + 1) % 3, d = (i + 2) % 3;
            r[i][j] = (m[a][c] * m[b][d] - m[a][d] * m[b][c]) / det;
        }
    }
    return r;
}

// Linear sRGB to XYZ under D50: the sRGB matrix, then Bradford's von Kries
// scaling of the cone responses from the D65 white to the D50 white.
struct Conversions {
    Matrix to_xyz50;
    Matrix from_xyz50;
    Conversions() {
        const Vector from = apply(kBradford, kD65);
        const Vector to = apply(kBradford, kD50);
        Matrix scale{};
        for (int i = 0; i < 3; ++i) {
            scale[i][i] = to[i] / from[i];
        }
        // Applied right to left: XYZ to cone responses, scaling by the ratio of the whites, then
        // back to XYZ. The order matters because matrix products do not commute.
        const Matrix adapt = multiply(inverse(kBradford), multiply(scale, kBradford));
        to_xyz50 = multiply(adapt, kSrgbToXyz);
        // Inverting the computed matrix, not using a rounded published one, makes the two
        // directions undo each other to within double precision.
        from_xyz50 = inverse(to_xyz50);
    }
};

const Conversions& conversions() {
    // Built on first use; C++ makes that initialisation happen once even with several threads
    // calling.
    static const Conversions c;
    return c;
}

constexpr double kEpsilon = 216.0 / 24389.0;  // (6/29)^3
constexpr double kKappa = 24389.0 / 27.0;

double lab_f(double t) {
    // The two branches meet at t = (6/29)^3, where both give 6/29. The straight part also takes
    // zero and negative values, which out-of-gamut colours can produce.
    return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0) / 116.0;
}

double lab_f_inverse(double f) {
    const double cube = f * f * f;
    // Testing the cube against kEpsilon is the same as testing f against 6/29, so this switches
    // branch where lab_f() does.
    return cube > kEpsilon ? cube : (116.0 * f - 16.0) / kKappa;
}

double degrees(double radians) {
    return radians * 180.0 / std::numbers::pi;
}

double radians(double degrees) {
    return degrees * std::numbers::pi / 180.0;
}

}  // namespace

double srgb_to_linear(double encoded) {
    const double v = std::fabs(encoded);
    const double linear = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    // The curve is mirrored for negative input, as pow of a negative base would be NaN: 0.5 gives
    // about 0.214 and -0.5 about -0.214. Values above 1 are not clipped.
    return std::copysign(linear, encoded);
}

double linear_to_srgb(double linear) {
    const double v = std::fabs(linear);
    const double encoded = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    return std::copysign(encoded, linear);
}

std::array<double, 3> xyz50_of_linear_rgb(const Rgb& linear) {
    return apply(conversions().to_xyz50, {linear.r, linear.g, linear.b});
}

Lab lab_of_linear_rgb(const Rgb& linear) {
    const Vector xyz = xyz50_of_linear_rgb(linear);
    // Dividing by the D50 white puts equal RGB channels close to a = b = 0, and RGB (1, 1, 1)
    // close to L = 100.
    const double fx = lab_f(xyz[0] / kD50[0]);
    const double fy = lab_f(xyz[1] / kD50[1]);
    const double fz = lab_f(xyz[2] / kD50[2]);
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

Rgb linear_rgb_of_lab(const Lab& lab) {
    const double fy = (lab.l + 16.0) / 116.0;
    const double fx = fy + lab.a / 500.0;
    const double fz = fy - lab.b / 200.0;
    const Vector xyz{lab_f_inverse(fx) * kD50[0], lab_f_inverse(fy) * kD50[1],
                     lab_f_inverse(fz) * kD50[2]};
    const Vector rgb = apply(conversions().from_xyz50, xyz);
    return {rgb[0], rgb[1], rgb[2]};
}

double chroma(const Lab& lab) {
    return std::hypot(lab.a, lab.b);
}

// Sharma, Wu and Dalal's formulation, with their notes on the hue mean and
// difference when a chroma is zero.
double ciede2000(const Lab& one, const Lab& two) {
    const double c_mean = (chroma(one) + chroma(two)) / 2.0;
    const double c7 = std::pow(c_mean, 7.0);
    // Stretches a for weak colours: g nears 0.5 at zero chroma, is about 0.146 at a mean chroma of
    // 25 and fades to 0 for strong colours. L and b stay as they are.
    const double g = 0.5 * (1.0 - std::sqrt(c7 / (c7 + std::pow(25.0, 7.0))));
    const double a1 = (1.0 + g) * one.a;
    const double a2 = (1.0 + g) * two.a;
    const double c1 = std::hypot(a1, one.b);
    const double c2 = std::hypot(a2, two.b);
    auto hue = [](double b, double a) {
        if (a == 0.0 && b == 0.0) {
            return 0.0;
        }
        const double h = degrees(std::atan2(b, a));
        return h < 0.0 ? h + 360.0 : h;
    };
    const double h1 = hue(one.b, a1);
    const double h2 = hue(two.b, a2);

    const double dl = two.l - one.l;
    const double dc = c2 - c1;
    double dh = 0.0;
    if (c1 * c2 != 0.0) {
        dh = h2 - h1;
        // Takes the short way round the circle: hues 350 and 10 differ by -340, which becomes 20.
        if (dh > 180.0) {
            dh -= 360.0;
        } else if (dh < -180.0) {
            dh += 360.0;
        }
    }
    // Turns the hue angle into a distance comparable with dl and dc, so the same angle counts for
    // less near grey.
    const double dhh = 2.0 * std::sqrt(c1 * c2) * std::sin(radians(dh / 2.0));

    const double l_mean = (one.l + two.l) / 2.0;
    const double cp_mean = (c1 + c2) / 2.0;
    // When a chroma is zero its hue is 0, so the undivided sum is just the other colour's hue.
    double h_mean = h1 + h2;
    if (c1 * c2 != 0.0) {
        if (std::fabs(h1 - h2) <= 180.0) {
            h_mean /= 2.0;
        } else {
            // Hues more than 180 apart have their mean on the far side of 0: 350 and 20 sum to 370
            // and give 5, while 350 and 4 sum to 354 and give 357.
            h_mean = h_mean < 360.0 ? (h_mean + 360.0) / 2.0 : (h_mean - 360.0) / 2.0;
        }
    }
    const double t = 1.0 - 0.17 * std::cos(radians(h_mean - 30.0)) +
                     0.24 * std::cos(radians(2.0 * h_mean)) +
                     0.32 * std::cos(radians(3.0 * h_mean + 6.0)) -
                     0.20 * std::cos(radians(4.0 * h_mean - 63.0));
    // A bump centred on hue 275, in the blues; far from it rt is almost 0 and the cross term
    // vanishes.
    const double d_theta = 30.0 * std::exp(-std::pow((h_mean - 275.0) / 25.0, 2.0));
    const double cp7 = std::pow(cp_mean, 7.0);
    const double rc = 2.0 * std::sqrt(cp7 / (cp7 + std::pow(25.0, 7.0)));
    const double l50 = (l_mean - 50.0) * (l_mean - 50.0);
    // Equals 1 at a mean lightness of 50 and grows towards both ends, reaching about 1.75 at 100,
    // so lightness differences weigh less there.
    const double sl = 1.0 + 0.015 * l50 / std::sqrt(20.0 + l50);
    const double sc = 1.0 + 0.045 * cp_mean;
    const double sh = 1.0 + 0.015 * cp_mean * t;
    const double rt = -std::sin(radians(2.0 * d_theta)) * rc;
    const double tl = dl / sl, tc = dc / sc, th = dhh / sh;
    return std::sqrt(tl * tl + tc * tc + th * th + rt * tc * th);
}

std::optional<Rgb> mean_linear_rgb(const Frame& frame, const PixelRect& r) {
    if (r.empty()) {
        return std::nullopt;
    }
    Rgb sum{0, 0, 0};
    for (uint32_t y = r.y0; y < r.y1; ++y) {
        for (uint32_t x = r.x0; x < r.x1; ++x) {
            const std::size_t i = frame.at(x, y);
            // Decoding comes before summing because light adds linearly: half 0 and half 1 must
            // average to 0.5 linear, which encodes to about 0.735, not 0.5.
            sum.r += srgb_to_linear(frame.r[i]);
            sum.g += srgb_to_linear(frame.g[i]);
            sum.b += srgb_to_linear(frame.b[i]);
        }
    }
    // The cast makes the product a double, so a large area cannot wrap in 32 bits.
    const double n = static_cast<double>(r.width()) * r.height();
    return Rgb{sum.r / n, sum.g / n, sum.b / n};
}

std::optional<ColourFigures> measure_colour(const Frame& frame) {
    ColourFigures f;
    double sum = 0;
    for (int i = 0; i < kPatches; ++i) {
        const auto rgb =
            mean_linear_rgb(frame, pixels_of(checker_window(i), frame.width, frame.height));
        // A frame too small to put a pixel centre in some window gives no figures at all, not a
        // mean over fewer patches.
        if (!rgb) {
            return std::nullopt;
        }
        const Lab lab = lab_of_linear_rgb(*rgb);
        f.delta_e[i] = ciede2000(kCheckerPatches[i].reference, lab);
        sum += f.delta_e[i];
        f.max_delta_e = std::max(f.max_delta_e, f.delta_e[i]);
        // Patches 18 to 23 fill slots 0 to 5. An ideal grey has zero chroma, so this shows a
        // colour cast apart from lightness error.
        if (i >= kFirstNeutral) {
            f.neutral_chroma[i - kFirstNeutral] = chroma(lab);
            f.mean_neutral_chroma += chroma(lab) / kNeutrals;
        }
    }
    f.mean_delta_e = sum / kPatches;
    return f;
}

}  // namespace camhost::measure
