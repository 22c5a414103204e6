// The synthetic records are read back by the capture engine: both sides were
// written separately, so agreement checks each against the other.
#include "csi_synth.h"

#include <gtest/gtest.h>

#include <cmath>

#include "record.h"

// Encodes each pair in formats 1 to 5, decodes it with the engine and undoes the exponent before
// comparing.
TEST(SynthElement, EveryFormatDecodesBackToItsValue) {
    const std::pair<double, double> values[] = {
        {0, 0}, {100, -37}, {-800, 799.4}, {3, 2500}, {-4000, -1}};
    for (uint8_t f = 1; f <= 5; ++f) {
        for (const auto& [re, im] : values) {
            const uint32_t w = wifi_sim::encode_element(re, im, f);
            const vela_csi_element e = vela_csi_element_decode(w, f);
            const double scale = std::ldexp(1.0, e.exp);
            // Fixed formats saturate; floating ones lose low bits only.
            const double limit = f == 3 ? 4095 : (f == 4 ? 8191 : 1e9);
            // Both parts share one exponent, so a small part loses precision along with a large
            // one. The tolerance is therefore 1% of the larger part, and at least 1: for {3, 2500}
            // both may be off by 25.
            const double tolerance = std::max(1.0, std::max(std::fabs(re), std::fabs(im)) / 100);
            // The bounds are lopsided as in two's complement: format 3 spans -4096 to 4095.
            EXPECT_NEAR(e.real * scale, std::clamp(re, -limit - 1, limit), tolerance)
                << "format " << int(f) << " re " << re;
            EXPECT_NEAR(e.imag * scale, std::clamp(im, -limit - 1, limit), tolerance)
                << "format " << int(f) << " im " << im;
        }
    }
}

TEST(SynthRecord, HeaderAndChecksumReadBackByTheEngine) {
    for (uint8_t f = 1; f <= 5; ++f) {
        wifi_sim::SynthStation st;
        st.peer = {0x00, 0x90, 0x4C, 0x12, 0x34, 0x56};
        st.format_type = f;
        std::vector<uint8_t> bytes;
        wifi_sim::append_record(bytes, st, 77, 123456);
        // 80 header bytes plus 2 * 2 * 256 elements of 4 bytes make 4176. ASSERT ends the test on
        // a mismatch, because the checks below read at fixed places in the record.
        ASSERT_EQ(bytes.size(), 80u + 2 * 2 * 256 * 4);
        EXPECT_EQ(VELA_FIELD(bytes.data(), global_id), 77u);
        EXPECT_EQ(VELA_FIELD(bytes.data(), RX_time), 123456u);
        EXPECT_EQ(VELA_FIELD(bytes.data(), format_type), f);
        EXPECT_EQ(VELA_FIELD(bytes.data(), data_checksum),
                  vela_csi_checksum(bytes.data() + 80, bytes.size() - 80));
        // Whatever the dump prints is captured and discarded; its return value is what counts.
        testing::internal::CaptureStdout();
        EXPECT_EQ(vela_csi_parser_packet_dump(nullptr, bytes.data(),
                                              static_cast<int32_t>(bytes.size()), 1),
                  0);
        testing::internal::GetCapturedStdout();
    }
}
