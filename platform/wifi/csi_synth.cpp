/*
 * Builds one binary CSI record: an 80-byte header, then a 32-bit word for each combination of
 * receive chain, stream and subcarrier. The channel values are computed from three delayed paths,
 * scaled to suit the element format, and packed by encode_element(). A 16-bit sum of the data
 * bytes goes into the header last, once the words are in place. The record is put together in a
 * buffer of its own and then appended to the caller's bytes.
 */
#include "csi_synth.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace wifi_sim {
namespace {

// Low byte first: 0x0088 is stored as 88 00. The caller has sized the vector; nothing here grows
// it.
void put16(std::vector<uint8_t>& b, std::size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
    put16(b, at, static_cast<uint16_t>(v));
    put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}
void put64(std::vector<uint8_t>& b, std::size_t at, uint64_t v) {
    put32(b, at, static_cast<uint32_t>(v));
    put32(b, at + 4, static_cast<uint32_t>(v >> 32));
}

// Sign-magnitude mantissas with a shared exponent: the smallest exponent at
// which both parts fit in `bits` of magnitude.
uint32_t encode_floating(double re, double im, unsigned bits, unsigned exp_bits, unsigned re_shift,
                         unsigned im_shift) {
    const double limit = (1u << bits) - 1;
    const int min_exp = -(1 << (exp_bits - 1));
    const int max_exp = (1 << (exp_bits - 1)) - 1;
    int exp = min_exp;
    const double largest = std::max(std::fabs(re), std::fabs(im));
    // With 8 bits the limit is 255. A largest part of 800 gives 400 at exponent 1 and 200 at
    // exponent 2, so 2 is taken. Two zeros stay at the lowest exponent.
    while (exp < max_exp && largest / std::ldexp(1.0, exp) > limit) {
        ++exp;
    }
    auto field = [&](double v, unsigned shift) {
        // The cap matters just when the exponent has reached its maximum; otherwise the loop has
        // already made the value fit.
        const auto magnitude =
            static_cast<uint32_t>(std::min(limit, std::round(std::fabs(v) / std::ldexp(1.0, exp))));
        // A small negative value that rounds to 0 gets no sign bit, so there is no negative zero.
        const uint32_t sign = (v < 0 && magnitude != 0) ? 1u : 0u;
        return (magnitude << shift) | (sign << (shift + bits));
    };
    // The exponent is stored in two's complement: -16 in five bits becomes 0x10.
    const uint32_t exp_field = static_cast<uint32_t>(exp) & ((1u << exp_bits) - 1);
    return field(re, re_shift) | field(im, im_shift) | exp_field;
}

uint32_t encode_fixed(double re, double im, unsigned bits, unsigned re_shift) {
    // For 13 bits the range is -4096 to 4095, and the mask below turns -1 into 0x1FFF.
    const double high = (1 << (bits - 1)) - 1;
    const double low = -(1 << (bits - 1));
    auto field = [&](double v) {
        const auto n = static_cast<int32_t>(std::clamp(std::round(v), low, high));
        return static_cast<uint32_t>(n) & ((1u << bits) - 1);
    };
    return (field(re) << re_shift) | field(im);
}

}  // namespace

uint32_t encode_element(double re, double im, uint8_t format_type) {
    switch (format_type) {
        case 1:
            // From the low end: exponent in bits 0 to 4, imaginary magnitude in 5 to 12 with its
            // sign at 13, real magnitude in 14 to 21 with its sign at 22.
            return encode_floating(re, im, 8, 5, 14, 5);
        case 2:
            return encode_floating(re, im, 11, 6, 18, 6);
        case 3:
            return encode_fixed(re, im, 13, 13);
        case 4:
            return encode_fixed(re, im, 14, 14);
        case 5:
            return encode_floating(re, im, 9, 5, 15, 5);
        default:
            return 0;
    }
}

void append_record(std::vector<uint8_t>& out, const SynthStation& st, uint32_t global_id,
                   uint64_t tsf_us) {
    const std::size_t elements = std::size_t{st.n_sts} * st.n_rx * st.n_sc;
    // The length field has 16 bits, and 65532 is the largest multiple of four it holds. The
    // defaults give 2 * 2 * 256 elements, or 4096 bytes.
    const auto data_bytes = static_cast<uint16_t>(std::min<std::size_t>(4 * elements, 65532));
    std::vector<uint8_t> r(80 + data_bytes, 0);
    r[0] = 'V';
    r[1] = 'E';
    r[2] = 'L';
    r[3] = 'A';
    r[4] = 1;
    r[5] = st.format_type;
    put16(r, 6, st.frame_control);
    put32(r, 8, global_id);
    put16(r, 12, 80);
    r[14] = st.trigger_mode;
    r[15] = 6;  // 11ax
    put64(r, 16, tsf_us);
    put16(r, 24, st.error);
    put16(r, 26, 0x1);
    std::copy(st.peer.begin(), st.peer.end(), r.begin() + 28);
    std::copy(st.bss.begin(), st.bss.end(), r.begin() + 34);
    r[40] = st.n_sts;
    r[41] = st.n_rx;
    put16(r, 42, st.n_sc);
    r[46] = 2;           // 5 GHz
    put16(r, 48, 0x04);  // 20 MHz
    put16(r, 50, 36);
    put32(r, 52, 0x05000307);
    r[56] = 0x04;
    // One bit per receive chain: two chains give 0x03.
    r[57] = static_cast<uint8_t>((1u << st.n_rx) - 1);
    // Runs from -40 down to -59: seed 1 and id 1 give -48, stored as a two's complement byte.
    const int rssi = -40 - static_cast<int>((st.seed * 7 + global_id) % 20);
    r[58] = static_cast<uint8_t>(rssi);
    r[59] = static_cast<uint8_t>(-92);
    for (int a = 0; a < 4; ++a) {
        r[60 + a] = static_cast<uint8_t>(a < st.n_rx ? rssi - a : 0);
    }
    put16(r, 76, data_bytes);

    // Three paths with slowly drifting phases; each chain and stream sees
    // them with its own offset.
    constexpr double kSpacingHz = 78125.0;
    const double t = static_cast<double>(tsf_us) * 1e-6;
    const double delays[3] = {30e-9 + 5e-9 * (st.seed % 7), 120e-9, 310e-9 + 11e-9 * (st.seed % 3)};
    const double gains[3] = {1.0, 0.5, 0.2};
    // The gains add up to 1.7, so after the division below no part exceeds full scale; 3000 and
    // 6000 stay inside the 13-bit and 14-bit ranges.
    const double full_scale = st.format_type == 3 ? 3000.0 : (st.format_type == 4 ? 6000.0 : 800.0);
    std::size_t word = 0;
    for (unsigned i = 0; i < st.n_rx; ++i) {
        for (unsigned j = 0; j < st.n_sts; ++j) {
            // The second condition ends the data at the capped length; word runs on across chains
            // and streams.
            for (unsigned k = 0; k < st.n_sc && 4 * word < data_bytes; ++k, ++word) {
                const double subcarrier = static_cast<double>(k) - st.n_sc / 2.0;
                std::complex<double> h = 0;
                for (int p = 0; p < 3; ++p) {
                    // The delay tilts the phase across the subcarriers, the chain and stream shift
                    // it, and time turns each path at its own rate.
                    const double phase =
                        -2 * std::numbers::pi * subcarrier * kSpacingHz * delays[p] +
                        0.3 * (i + 2 * j) + 0.5 * t * (p + 1);
                    h += gains[p] * std::polar(1.0, phase);
                }
                h *= full_scale / 1.7;
                put32(r, 80 + 4 * word, encode_element(h.real(), h.imag(), st.format_type));
            }
        }
    }
    uint32_t sum = 0;
    // The sum starts at byte 80, so later changes to the header leave it valid.
    for (std::size_t b = 80; b < r.size(); ++b) {
        sum += r[b];
    }
    put16(r, 78, static_cast<uint16_t>(sum));  // a sum of 0 reads as "no checksum"
    out.insert(out.end(), r.begin(), r.end());
}

}  // namespace wifi_sim
