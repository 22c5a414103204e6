// Frames: the main picture moves and carries its index, raw frames carry a
// metadata block, buffers belong to whoever holds them, a dequeue with no
// frame waits a bounded time, and injected input reaches the outputs.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <set>

#include "isp_fixture.h"

namespace {

using isp_test::Device;
using isp_test::Memories;
using isp_test::ScopedEnv;

// Streams frames through a device and checks the bytes that come out: picture content, frame
// index, metadata and buffer ownership. One group of tests uses the sensor's scene or test
// pattern, the other injects frames on path 6 and looks for them on paths 0 and 3. A path needs
// its chain, format and buffers before it streams, and a test enqueues each dequeued buffer again
// because a path has only four. Expected positions and levels are computed from the scene's layout
// or from the injected samples, not from stored pictures.
constexpr uint32_t kW = 320;
constexpr uint32_t kH = 240;

// The moving disc's band, in pixels, as the scene's layout gives it.
constexpr uint32_t kBandX0 = 13, kBandX1 = 166, kBandY0 = 144,
                   kBandY1 = 211;  // 0.04-0.52, 0.60-0.88
// The band is 67 rows high, so the radius is 26.8 pixels.
constexpr float kDiscRadius = 0.4f * (kBandY1 - kBandY0);

// The middle of the bright columns of the band's middle row (the disc over
// a grey background), or -1.
float disc_centre(const uint8_t* luma) {
    // Row 177, through the middle of the disc, where it is widest.
    const uint32_t row = (kBandY0 + kBandY1) / 2;
    float sum = 0;
    int count = 0;
    for (uint32_t x = kBandX0; x < kBandX1; ++x) {
        if (luma[row * kW + x] > 120) {
            // Half a pixel is added to use the middle of each column: bright columns 40, 41 and 42
            // average to 41.5.
            sum += static_cast<float>(x) + 0.5f;
            ++count;
        }
    }
    return count > 0 ? sum / static_cast<float>(count) : -1.0f;
}

// Where the layout puts the disc's centre at frame `index`.
float expected_disc_centre(uint32_t index) {
    const float band = kBandX1 - kBandX0;
    // The disc moves 0.01 of the picture width, 3.2 pixels, per frame and wraps at the band's
    // width of 153. Frame 0 gives 13 + 26.8 = 39.8 and frame 10 gives 71.8. At frame 40 the offset
    // 26.8 + 128 = 154.8 wraps to 1.8, so the centre is back at 14.8.
    return kBandX0 + std::fmod(kDiscRadius + std::fmod(index * 0.01f * kW, band), band);
}

class Frames : public ::testing::Test {
  protected:
    // Declared before the device, so the rate is set before the device is created and restored
    // only after it is destroyed.
    ScopedEnv fps_{"VELA_ISP_FPS", "200"};
    Device d;
    Memories m0, m3;

    void SetUp() override {
        d.open_sensor();
        d.connect();
        d.setup_output(0, isp_test::out_format(kW, kH, ORX_CAM_FMT_NV12), m0);
        d.setup_output(3, isp_test::out_format(kW, kH, ORX_CAM_FMT_RAW10, 10), m3);
    }
};

TEST_F(Frames, MainPictureMovesAndCarriesItsIndex) {
    d.stream(1);
    std::vector<uint32_t> indexes;
    std::set<int> centres;
    // Six frames from four buffers work only because each buffer is given back at the end of its
    // round.
    for (int i = 0; i < 6; ++i) {
        OrxCamBuffer* b = nullptr;
        ASSERT_EQ(OrxCamDeviceDeQueBuffer(d.h, 0, &b), 0);
        EXPECT_EQ(isp_test::buffer_size(b), kW * kH * 3 / 2);
        EXPECT_EQ(isp_test::buffer_meta(b), nullptr);  // the main path has no metadata block
        const uint8_t* luma = isp_test::buffer_data(b);
        indexes.push_back(isp_test::stamped_index(luma, kW));
        // The index is read from the pixels and compared with the buffer's own field, so a picture
        // paired with another frame's record is caught. The stamp fills rows 0 to 7, well above
        // the disc's band.
        EXPECT_EQ(indexes.back(), b->frameIndex);
        const float centre = disc_centre(luma);
        const float expected = expected_disc_centre(b->frameIndex);
        // A disc cut off or wrapped at the band's edge has no single bright run around its centre,
        // so the position is compared only when the whole disc is at least two pixels inside. That
        // means a centre between 41.8 and 137.2, which in the first pass is frames 1 to 30.
        if (expected - kDiscRadius > kBandX0 + 2 && expected + kDiscRadius < kBandX1 - 2) {
            EXPECT_NEAR(centre, expected, 1.5f) << "frame " << b->frameIndex;
        }
        centres.insert(static_cast<int>(centre));
        ASSERT_EQ(OrxCamDeviceEnQueBuffer(d.h, 0, b), 0);
    }
    // Sorted order alone would accept a repeated index, so the next check rules out duplicates.
    // Gaps are allowed, as frames may be skipped while the test holds a buffer.
    EXPECT_TRUE(std::is_sorted(indexes.begin(), indexes.end()));
    EXPECT_EQ(std::set<uint32_t>(indexes.begin(), indexes.end()).size(), indexes.size());
    EXPECT_GT(centres.size(), 3u);  // the disc moves
}

TEST_F(Frames, RawFramesCarryMetadata) {
    d.stream(1u << 3);
    OrxCamBuffer* b = nullptr;
    ASSERT_EQ(OrxCamDeviceDeQueBuffer(d.h, 3, &b), 0);
    // A 10-bit sample is stored in two bytes, giving 153600 bytes.
    EXPECT_EQ(isp_test::buffer_size(b), kW * kH * 2);
    const uint8_t* meta = isp_test::buffer_meta(b);
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(isp_test::meta_u32(meta, 56), b->frameIndex);
    // Group A: the Bayer channel means; red and blue are less sensitive than green.
    const float r = isp_test::meta_float(meta, 64);
    // Group A is four floats from byte 64, so 68 is its second value and 76 its fourth.
    const float g = isp_test::meta_float(meta, 68);
    const float blue = isp_test::meta_float(meta, 76);
    EXPECT_LT(r, g);
    EXPECT_LT(blue, g);
    // Red close to zero would still pass the two order checks, so it gets a lower bound of its
    // own.
    EXPECT_GT(r, 0.05f);
    // Group B: exposure time and gains as the sensor ran.
    EXPECT_EQ(isp_test::meta_float(meta, 80), 10000.0f);
    EXPECT_EQ(isp_test::meta_float(meta, 84), 1.0f);
    // Raw samples are 10 bits; the black trap (x 0.44-0.52, y 0.06-0.14)
    // reads the black level of 64 give or take its noise.
    const uint8_t* data = isp_test::buffer_data(b);
    uint32_t highest = 0;
    for (uint32_t i = 0; i < kW * kH; ++i) {
        // Samples are stored low byte first: the bytes 0x40 0x00 make 64.
        highest = std::max<uint32_t>(highest, data[2 * i] | (data[2 * i + 1] << 8));
    }
    EXPECT_LE(highest, 1023u);
    double trap = 0;
    int samples = 0;
    // The trap covers about x 140.8 to 166.4 and y 14.4 to 33.6. The window stays a few pixels
    // inside it, away from the edges, and averages 16 by 12 = 192 samples so that noise mostly
    // cancels.
    for (uint32_t y = 18; y < 30; ++y) {
        for (uint32_t x = 146; x < 162; ++x) {
            const uint32_t i = y * kW + x;
            trap += data[2 * i] | (data[2 * i + 1] << 8);
            ++samples;
        }
    }
    EXPECT_NEAR(trap / samples, 64.0, 1.0);
    ASSERT_EQ(OrxCamDeviceEnQueBuffer(d.h, 3, b), 0);
}

TEST_F(Frames, BuffersBelongToWhoeverHoldsThem) {
    d.stream(1 | 1u << 3);
    OrxCamBuffer* b = nullptr;
    ASSERT_EQ(OrxCamDeviceDeQueBuffer(d.h, 0, &b), 0);
    // The copy has the same contents at another address, which must not be enough to pass as the
    // device's buffer.
    OrxCamBuffer copy = *b;
    EXPECT_EQ(OrxCamDeviceEnQueBuffer(d.h, 0, &copy), ORX_CAM_ERR_NOT_OWNER);  // a look-alike
    EXPECT_EQ(OrxCamDeviceEnQueBuffer(d.h, 3, b), ORX_CAM_ERR_NOT_OWNER);      // another path's
    EXPECT_EQ(OrxCamDeviceEnQueBuffer(d.h, 0, nullptr), ORX_CAM_ERR_ARGUMENT);
    const uint32_t off = 0;
    // Streaming is stopped first so that the busy status below comes from the held buffer: once b
    // is returned, the same release succeeds.
    ASSERT_EQ(OrxCamDeviceSetPathStreaming(d.h, &off), 0);
    EXPECT_EQ(OrxCamDeviceReleaseBufMgmt(d.h, 0), ORX_CAM_ERR_BUSY);  // still held
    ASSERT_EQ(OrxCamDeviceEnQueBuffer(d.h, 0, b), 0);
    EXPECT_EQ(OrxCamDeviceEnQueBuffer(d.h, 0, b), ORX_CAM_ERR_NOT_OWNER);  // twice
    EXPECT_EQ(OrxCamDeviceReleaseBufMgmt(d.h, 0), 0);
}

TEST_F(Frames, AllFourBuffersHeldThenDequeueTimesOut) {
    ScopedEnv wait("VELA_ISP_DQ_TIMEOUT_MS", "50");
    d.stream(1);
    OrxCamBuffer* held[4] = {};
    // Takes the whole pool, leaving the device no buffer to put a new frame in.
    for (OrxCamBuffer*& b : held) {
        ASSERT_EQ(OrxCamDeviceDeQueBuffer(d.h, 0, &b), 0);
    }
    OrxCamBuffer* fifth = nullptr;
    EXPECT_EQ(OrxCamDeviceDeQueBuffer(d.h, 0, &fifth), ORX_CAM_ERR_TIMEOUT);
    EXPECT_EQ(fifth, nullptr);
    for (OrxCamBuffer* b : held) {
        ASSERT_EQ(OrxCamDeviceEnQueBuffer(d.h, 0, b), 0);
    }
    // With the buffers returned, frames must flow again without restarting the stream.
    ASSERT_EQ(OrxCamDeviceDeQueBuffer(d.h, 0, &fifth), 0);
    ASSERT_EQ(OrxCamDeviceEnQueBuffer(d.h, 0, fifth), 0);
}

TEST_F(Frames, TestPatternReplacesTheScene) {
    OrxCamTestPattern pattern{1, 3};  // solid grey
    ASSERT_EQ(OrxCamDeviceSensorSetTestPattern(d.h, &pattern), 0);
    d.stream(1);
    OrxCamBuffer* b = nullptr;
    ASSERT_EQ(OrxCamDeviceDeQueBuffer(d.h, 0, &b), 0);
    const uint8_t* luma = isp_test::buffer_data(b);
    const uint32_t row = kH / 2;
    // Columns 10 and 310 of the same row are equal when the picture is uniform.
    EXPECT_EQ(luma[row * kW + 10], luma[row * kW + kW - 10]);
    ASSERT_EQ(OrxCamDeviceEnQueBuffer(d.h, 0, b), 0);
    // The value starts at 0, so the 3 checked below, the second value of the pattern, must come
    // from the register read.
    OrxCamSensorRegister reg{0x0600, 0};
    ASSERT_EQ(OrxCamDeviceSensorGetRegister(d.h, &reg), 0);
    EXPECT_EQ(reg.value, 3);
}

// White-balance gains and colour matrices are stored as given, whatever
// floats they hold; the picture made with them counts NaN as 0 and clamps
// everything else into range. Solid grey seen through each setting comes out
// black (0) or white (255), with neutral chroma.
TEST(FramesOfAnySetting, NonFiniteAndHugeValuesGiveBlackOrWhite) {
    ScopedEnv fps{"VELA_ISP_FPS", "200"};
    constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kMax = std::numeric_limits<float>::max();
    struct Case {
        const char* what;
        // An empty optional means the block is neither configured nor enabled for that case.
        std::optional<OrxCamWbConfig> wb;
        std::optional<OrxCamCcmConfig> ccm;
        uint8_t luma;
    };
    // An infinity minus an infinity is NaN, so the matrix with both in each row ends at 0. The
    // infinite diagonal adds only zeros to its infinity and clamps to 255.
    const Case cases[] = {
        {"gains NaN", OrxCamWbConfig{{kNan, kNan, kNan, kNan}}, {}, 0},
        {"gains +inf", OrxCamWbConfig{{kInf, kInf, kInf, kInf}}, {}, 255},
        {"gains -inf", OrxCamWbConfig{{-kInf, -kInf, -kInf, -kInf}}, {}, 0},
        {"gains huge", OrxCamWbConfig{{1e30f, 1e30f, 1e30f, 1e30f}}, {}, 255},
        {"gains huge negative", OrxCamWbConfig{{-1e30f, -1e30f, -1e30f, -1e30f}}, {}, 0},
        {"matrix NaN",
         {},
         OrxCamCcmConfig{{kNan, kNan, kNan, kNan, kNan, kNan, kNan, kNan, kNan}, {}},
         0},
        {"matrix +inf diagonal",
         {},
         OrxCamCcmConfig{{kInf, 0, 0, 0, kInf, 0, 0, 0, kInf}, {}},
         255},
        {"matrix inf - inf in each row",
         {},
         OrxCamCcmConfig{{kInf, -kInf, 0, 0, kInf, -kInf, -kInf, 0, kInf}, {}},
         0},
        {"matrix at the float limit",
         {},
         OrxCamCcmConfig{{kMax, kMax, kMax, kMax, kMax, kMax, kMax, kMax, kMax}, {}},
         255},
        {"offsets NaN", {}, OrxCamCcmConfig{{1, 0, 0, 0, 1, 0, 0, 0, 1}, {kNan, kNan, kNan}}, 0},
        {"offsets +inf", {}, OrxCamCcmConfig{{1, 0, 0, 0, 1, 0, 0, 0, 1}, {kInf, kInf, kInf}}, 255},
        {"offsets -inf",
         {},
         OrxCamCcmConfig{{1, 0, 0, 0, 1, 0, 0, 0, 1}, {-kInf, -kInf, -kInf}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new device, so no gain or matrix from the case before can affect its
        // picture.
        Device d;
        Memories m0;
        d.open_sensor();
        const OrxCamTestPattern grey{1, 3};
        ASSERT_EQ(OrxCamDeviceSensorSetTestPattern(d.h, &grey), 0);
        d.connect();
        d.setup_output(0, isp_test::out_format(kW, kH, ORX_CAM_FMT_NV12), m0);
        if (c.wb) {
            ASSERT_EQ(OrxCamDeviceWbSetConfig(d.h, &*c.wb), 0);
            ASSERT_EQ(OrxCamDeviceWbEnable(d.h), 0);
        }
        if (c.ccm) {
            ASSERT_EQ(OrxCamDeviceCcmSetConfig(d.h, &*c.ccm), 0);
            ASSERT_EQ(OrxCamDeviceCcmEnable(d.h), 0);
        }
        d.stream(1);
        OrxCamBuffer* b = nullptr;
        ASSERT_EQ(OrxCamDeviceDeQueBuffer(d.h, 0, &b), 0);
        const uint8_t* luma = isp_test::buffer_data(b);
        const uint8_t* row = luma + kH / 2 * kW;
        // The chroma plane follows the 76800 luma bytes and has 120 rows of 320 bytes, so this is
        // its middle row. Both chroma components alternate in it, and the count below covers them
        // together.
        const uint8_t* chroma = luma + kW * kH + kH / 4 * kW;
        EXPECT_EQ(std::count(row, row + kW, c.luma), kW);
        EXPECT_EQ(std::count(chroma, chroma + kW, 128), kW);
        ASSERT_EQ(OrxCamDeviceEnQueBuffer(d.h, 0, b), 0);
    }
}

// A user-input device: what is injected on path 6 comes out on path 0.
class Injected : public ::testing::Test {
  protected:
    ScopedEnv wait_{"VELA_ISP_DQ_TIMEOUT_MS", "1000"};
    Device d;
    Memories m0, m3, m6;

    // Only the device is created here, because the tests inject different formats and must set up
    // path 6 before connecting.
    void SetUp() override { d.create(false); }
};

TEST_F(Injected, InputFrameIsSeenOnTheMainPath) {
    d.setup_input(6, isp_test::in_format(kW, kH, ORX_CAM_FMT_NV12), m6);
    d.connect();
    d.setup_output(0, isp_test::out_format(kW, kH, ORX_CAM_FMT_NV12), m0);
    d.stream(1);
    OrxCamBuffer* none = nullptr;  // nothing injected, nothing made
    EXPECT_EQ(OrxCamDeviceDeQueBuffer(d.h, 0, &none), ORX_CAM_ERR_TIMEOUT);
    // Two different seeds make a stale copy of the first frame fail in the second round.
    for (uint8_t seed : {7, 99}) {
        OrxCamBuffer* in = nullptr;
        ASSERT_EQ(OrxCamDeviceDeQueBuffer(d.h, 6, &in), 0);
        const uint32_t size = isp_test::buffer_size(in);
        ASSERT_EQ(size, kW * kH * 3 / 2);
        uint8_t* data = isp_test::buffer_data(in);
        for (uint32_t i = 0; i < size; ++i) {
            // The value wraps at 256: with seed 7, byte 0 is 7, byte 1 is 38 and byte 9 is 286 -
            // 256 = 30.
            data[i] = static_cast<uint8_t>(i * 31 + seed);
        }
        // Copied before the enqueue, since the buffer belongs to the device afterwards and its
        // contents can no longer be relied on.
        std::vector<uint8_t> sent(data, data + size);
        ASSERT_EQ(OrxCamDeviceEnQueBuffer(d.h, 6, in), 0);
        EXPECT_EQ(OrxCamDeviceEnQueBuffer(d.h, 6, in), ORX_CAM_ERR_NOT_OWNER);
        OrxCamBuffer* out = nullptr;
        ASSERT_EQ(OrxCamDeviceDeQueBuffer(d.h, 0, &out), 0);
        const uint8_t* got = isp_test::buffer_data(out);
        // Input and output have the same size and format, so the frame must pass through byte for
        // byte, with no index stamped into it.
        EXPECT_TRUE(std::equal(sent.begin(), sent.end(), got));
        ASSERT_EQ(OrxCamDeviceEnQueBuffer(d.h, 0, out), 0);
    }
}

TEST_F(Injected, RawInputIsScaledAndMetadataConfigured) {
    d.setup_input(6, isp_test::in_format(kW * 2, kH * 2, ORX_CAM_FMT_RAW12), m6);
    d.connect();
    d.setup_output(0, isp_test::out_format(kW, kH, ORX_CAM_FMT_NV12), m0);
    d.setup_output(3, isp_test::out_format(kW, kH, ORX_CAM_FMT_RAW10, 10), m3);
    d.stream(1 | 1u << 3);
    auto config = std::make_unique<OrxCamMetadataConfig>();
    std::memset(config.get(), 0, sizeof *config);
    config->frameIndex = 777;
    config->groupA[0] = 0.5f;
    config->groupB[3] = 2.5f;
    // Configured before the frame is injected, so that the values are in place when its metadata
    // is made.
    ASSERT_EQ(OrxCamDeviceConfigMetadata(d.h, config.get()), 0);

    OrxCamBuffer* in = nullptr;
    ASSERT_EQ(OrxCamDeviceDeQueBuffer(d.h, 6, &in), 0);
    // Left half dark (black level), right half at full scale, 12-bit samples.
    uint8_t* data = isp_test::buffer_data(in);
    for (uint32_t y = 0; y < kH * 2; ++y) {
        for (uint32_t x = 0; x < kW * 2; ++x) {
            // kW is half of the 640-pixel input width. 256 is stored as 0x00 0x01 and 4095 as 0xFF
            // 0x0F; 256 in 12 bits equals the 10-bit black level of 64.
            const uint16_t v = x < kW ? 256 : 4095;
            data[2 * (y * kW * 2 + x)] = v & 0xFF;
            data[2 * (y * kW * 2 + x) + 1] = v >> 8;
        }
    }
    ASSERT_EQ(OrxCamDeviceEnQueBuffer(d.h, 6, in), 0);

    OrxCamBuffer* picture = nullptr;
    ASSERT_EQ(OrxCamDeviceDeQueBuffer(d.h, 0, &picture), 0);
    const uint8_t* luma = isp_test::buffer_data(picture);
    // Output columns 10 and 310 correspond to input columns near 20 and 620, far from the step in
    // the middle where scaling could mix both halves.
    EXPECT_LT(luma[kH / 2 * kW + 10], 10);
    EXPECT_GT(luma[kH / 2 * kW + kW - 10], 245);
    ASSERT_EQ(OrxCamDeviceEnQueBuffer(d.h, 0, picture), 0);

    OrxCamBuffer* raw = nullptr;
    // The single injected frame feeds both streaming paths, so no second input is needed for the
    // raw one.
    ASSERT_EQ(OrxCamDeviceDeQueBuffer(d.h, 3, &raw), 0);
    const uint8_t* meta = isp_test::buffer_meta(raw);
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(isp_test::meta_u32(meta, 56), 777u);
    EXPECT_EQ(isp_test::meta_float(meta, 64), 0.5f);
    // Group B starts at byte 80, so its element 3 is at 80 + 3 * 4 = 92.
    EXPECT_EQ(isp_test::meta_float(meta, 92), 2.5f);
    const uint8_t* samples = isp_test::buffer_data(raw);
    // Two bytes per sample put column 310 of row 120 at byte (38400 + 310) * 2 = 77420.
    const uint32_t right = (kH / 2 * kW + kW - 10) * 2;
    EXPECT_EQ(samples[right] | samples[right + 1] << 8, 1023);  // 12-bit full scale as 10-bit
    ASSERT_EQ(OrxCamDeviceEnQueBuffer(d.h, 3, raw), 0);
}

}  // namespace
