// Path set-up and tear-down: formats each path takes, buffer sizes from the
// format, device memories behind the pools.
#include "isp_fixture.h"

namespace {

using isp_test::Device;
using isp_test::Memories;
using isp_test::out_format;

// The expected sizes are width * height * bytes per pixel: 1.5 for NV12, 2 for NV16 and YUYV, 1
// for RAW8, and 2 for RAW10 and RAW12, whose samples are stored in 16 bits. For example, 1920 *
// 1080 * 2 = 4147200 for RAW10, not the 2592000 of tightly packed samples.
TEST(Paths, BufferSizeFollowsTheFormat) {
    struct Case {
        uint32_t path;
        OrxCamOutFormat format;
        uint32_t size;
    };
    const Case outputs[] = {
        {0, out_format(1920, 1080, ORX_CAM_FMT_NV12), 3110400},
        {0, out_format(1280, 720, ORX_CAM_FMT_NV16), 1843200},
        {1, out_format(640, 480, ORX_CAM_FMT_YUYV), 614400},
        {3, out_format(1920, 1080, ORX_CAM_FMT_RAW10, 10), 4147200},
        {3, out_format(1920, 1080, ORX_CAM_FMT_RAW8, 8), 2073600},
        {4, out_format(1920, 1080, ORX_CAM_FMT_RAW12, 12), 4147200},
    };
    for (const Case& c : outputs) {
        SCOPED_TRACE(c.size);
        // Every row needs a new device because several rows use the same path, and each starts by
        // giving it a chain.
        Device d;
        d.open_sensor();
        d.connect();
        ASSERT_EQ(OrxCamDeviceInitBufChain(d.h, c.path, &isp_test::kChain), 0);
        ASSERT_EQ(OrxCamDeviceSetOutFormat(d.h, c.path, &c.format), 0);
        uint32_t size = 0;
        ASSERT_EQ(OrxCamDeviceGetBufferSize(d.h, c.path, &size), 0);
        EXPECT_EQ(size, c.size);
    }
    struct InCase {
        uint32_t code;
        uint32_t size;
    };
    // All at 320x240, or 76800 pixels. A multi-exposure frame holds one full RAW12 picture for
    // each exposure: 153600 bytes for one, 307200 for two and 460800 for three.
    const InCase inputs[] = {{ORX_CAM_FMT_NV12, 115200},
                             {ORX_CAM_FMT_RAW8, 76800},
                             {ORX_CAM_FMT_RAW12, 153600},
                             {ORX_CAM_FMT_RAW12_2EXP, 307200},
                             {ORX_CAM_FMT_RAW12_3EXP, 460800}};
    for (const InCase& c : inputs) {
        SCOPED_TRACE(c.code);
        Device d;
        // A device created without a sensor needs no open or connect before its input path is set
        // up.
        d.create(false);
        const OrxCamInFormat f = isp_test::in_format(320, 240, c.code);
        ASSERT_EQ(OrxCamDeviceInitBufChain(d.h, 7, &isp_test::kChain), 0);
        // The input format is set by port number and the buffers by path number: port 1 here is
        // path 7 in the calls around it.
        ASSERT_EQ(OrxCamDeviceSetInFormat(d.h, 1, &f), 0);
        uint32_t size = 0;
        ASSERT_EQ(OrxCamDeviceGetBufferSize(d.h, 7, &size), 0);
        EXPECT_EQ(size, c.size);
    }
}

// Each row has one thing wrong with it. The width 8194 is even, so it is refused for its size and
// not as an odd width.
TEST(Paths, FormatsAPathCannotCarryAreRefused) {
    struct Case {
        const char* what;
        uint32_t port;
        OrxCamOutFormat format;
        int32_t status;
    };
    const Case cases[] = {
        {"raw on the main path", 0, out_format(320, 240, ORX_CAM_FMT_RAW10, 10),
         ORX_CAM_ERR_ARGUMENT},
        {"YUV on a raw path", 3, out_format(320, 240, ORX_CAM_FMT_NV12), ORX_CAM_ERR_ARGUMENT},
        {"multi-exposure on an output", 3, out_format(320, 240, ORX_CAM_FMT_RAW12_2EXP, 12),
         ORX_CAM_ERR_ARGUMENT},
        {"9 bits per sample", 3, out_format(320, 240, ORX_CAM_FMT_RAW10, 9), ORX_CAM_ERR_ARGUMENT},
        {"odd width", 0, out_format(321, 240, ORX_CAM_FMT_NV12), ORX_CAM_ERR_ARGUMENT},
        {"zero height", 0, out_format(320, 0, ORX_CAM_FMT_NV12), ORX_CAM_ERR_ARGUMENT},
        {"too wide", 0, out_format(8194, 240, ORX_CAM_FMT_NV12), ORX_CAM_ERR_ARGUMENT},
        {"unknown code", 0, out_format(320, 240, 99), ORX_CAM_ERR_ARGUMENT},
        {"path 5 has no pictures", 5, out_format(320, 240, ORX_CAM_FMT_NV12),
         ORX_CAM_ERR_UNSUPPORTED},
        {"port of an input path", 6, out_format(320, 240, ORX_CAM_FMT_NV12), ORX_CAM_ERR_ARGUMENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Device d;
        d.open_sensor();
        d.connect();
        // Ports 0 to 5 get their chain first; without it the format call would fail with
        // ORX_CAM_ERR_STATE and hide the status under test. Port 6 belongs to an input path and is
        // refused as an argument without any set-up.
        if (c.port < 6) {
            ASSERT_EQ(OrxCamDeviceInitBufChain(d.h, c.port, &isp_test::kChain), 0);
        }
        EXPECT_EQ(OrxCamDeviceSetOutFormat(d.h, c.port, &c.format), c.status);
        uint32_t size = 0;
        // A refused format must not be stored, so the path still answers as one that never had a
        // format.
        if (c.port < 6) {
            EXPECT_EQ(OrxCamDeviceGetBufferSize(d.h, c.port, &size), ORX_CAM_ERR_STATE);
        }
    }
}

// The format and the path are the same in both rounds; only the sensor mode decides the result.
TEST(Paths, SecondRawOutputOnlyWhereTheSensorModeFeedsIt) {
    for (uint32_t mode : {0u, 1u}) {
        Device d;
        d.open_sensor(mode);
        d.connect();
        const OrxCamOutFormat f = out_format(320, 240, ORX_CAM_FMT_RAW10, 10);
        ASSERT_EQ(OrxCamDeviceInitBufChain(d.h, 4, &isp_test::kChain), 0);
        EXPECT_EQ(OrxCamDeviceSetOutFormat(d.h, 4, &f),
                  mode == 0 ? ORX_CAM_OK : ORX_CAM_ERR_UNSUPPORTED);
    }
}

// Spoils one property of the pool at a time and repairs it before the next attempt. The same path
// and memories are used throughout, so the final success also shows that the refused attempts
// claimed nothing.
TEST(Paths, PoolChecksItsMemories) {
    Device d;
    d.open_sensor();
    d.connect();
    const OrxCamOutFormat f = out_format(320, 240, ORX_CAM_FMT_NV12);
    ASSERT_EQ(OrxCamDeviceInitBufChain(d.h, 0, &isp_test::kChain), 0);
    ASSERT_EQ(OrxCamDeviceSetOutFormat(d.h, 0, &f), 0);
    Memories m;
    // A 320x240 NV12 frame needs 115200 bytes. The last memory gets only 1000, which makes the
    // first pool fail.
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(
            OrxCamDeviceAllocResMemory(d.h, i == 3 ? 1000 : 115200, &m.ids[i], &m.addresses[i]), 0);
    }
    EXPECT_NE(m.ids[0], m.ids[1]);
    OrxCamBufPool pool{1, 4, 115200, 0, m.ids, 1, 0, m.addresses};
    EXPECT_EQ(OrxCamDeviceCreateBufPool(d.h, 0, &pool),
              ORX_CAM_ERR_ARGUMENT);  // memory 3 too small

    // The pool points at these arrays and doesn't hold a copy, so the later changes to ids[3] and
    // addresses[3] reach the next create call without rebuilding the pool.
    uint32_t ids[4] = {m.ids[0], m.ids[1], m.ids[2], m.ids[2]};
    uint64_t addresses[4] = {m.addresses[0], m.addresses[1], m.addresses[2], m.addresses[2]};
    pool = {1, 4, 115200, 0, ids, 1, 0, addresses};
    EXPECT_EQ(OrxCamDeviceCreateBufPool(d.h, 0, &pool), ORX_CAM_ERR_BUSY);  // one memory twice

    // No memory has this id. The address next to it is still a real one, so the lookup goes by id.
    ids[3] = 777;
    EXPECT_EQ(OrxCamDeviceCreateBufPool(d.h, 0, &pool), ORX_CAM_ERR_NOT_FOUND);

    ids[3] = m.ids[3];
    // The free succeeds because the refused pool kept no hold on this memory; under a live pool it
    // would return ORX_CAM_ERR_BUSY. A full-size memory takes its place.
    ASSERT_EQ(OrxCamDeviceFreeResMemory(d.h, m.ids[3]), 0);
    ASSERT_EQ(OrxCamDeviceAllocResMemory(d.h, 115200, &ids[3], &addresses[3]), 0);
    const uint64_t right = addresses[3];
    addresses[3] = right + 16;
    EXPECT_EQ(OrxCamDeviceCreateBufPool(d.h, 0, &pool), ORX_CAM_ERR_ARGUMENT);  // wrong address
    addresses[3] = right;
    // All four memories are now big enough, so only the declared size is at fault.
    pool.bufferSize = 1000;
    EXPECT_EQ(OrxCamDeviceCreateBufPool(d.h, 0, &pool),
              ORX_CAM_ERR_ARGUMENT);  // smaller than a frame
    pool.bufferSize = 115200;
    // The arrays end at four entries, so the count by itself has to get the pool refused.
    pool.count = 5;
    EXPECT_EQ(OrxCamDeviceCreateBufPool(d.h, 0, &pool), ORX_CAM_ERR_ARGUMENT);
    pool.count = 4;
    ASSERT_EQ(OrxCamDeviceCreateBufPool(d.h, 0, &pool), 0);
    ASSERT_EQ(OrxCamDeviceSetupBufMgmt(d.h, 0), 0);
    d.stream(1);
    OrxCamBuffer* b = nullptr;
    ASSERT_EQ(OrxCamDeviceDeQueBuffer(d.h, 0, &b), 0);
    // The buffer's data is one of the pool's memories.
    const uint64_t data = reinterpret_cast<uintptr_t>(isp_test::buffer_data(b));
    // Which buffer is filled first is left open, so any of the four addresses will do.
    EXPECT_TRUE(data == addresses[0] || data == addresses[1] || data == addresses[2] ||
                data == addresses[3]);
    ASSERT_EQ(OrxCamDeviceEnQueBuffer(d.h, 0, b), 0);
}

// With a leading 0 and null arrays the caller supplies only a count of 2 and the size, 320 * 240 *
// 2 = 153600 bytes for RAW10.
TEST(Paths, DevicePoolWithoutCallerMemories) {
    Device d;
    d.open_sensor();
    d.connect();
    const OrxCamOutFormat f = out_format(320, 240, ORX_CAM_FMT_RAW10, 10);
    ASSERT_EQ(OrxCamDeviceInitBufChain(d.h, 3, &isp_test::kChain), 0);
    ASSERT_EQ(OrxCamDeviceSetOutFormat(d.h, 3, &f), 0);
    const OrxCamBufPool pool{0, 2, 153600, 0, nullptr, 1, 0, nullptr};
    ASSERT_EQ(OrxCamDeviceCreateBufPool(d.h, 3, &pool), 0);
    ASSERT_EQ(OrxCamDeviceSetupBufMgmt(d.h, 3), 0);
    // Strictly the reverse of the set-up: a pool can't be destroyed under buffer management, nor a
    // chain under a pool.
    ASSERT_EQ(OrxCamDeviceReleaseBufMgmt(d.h, 3), 0);
    ASSERT_EQ(OrxCamDeviceDestroyBufPool(d.h, 3), 0);
    ASSERT_EQ(OrxCamDeviceDeInitBufChain(d.h, 3), 0);
    // Torn down completely: the path can be set up again from the start.
    EXPECT_EQ(OrxCamDeviceSetOutFormat(d.h, 3, &f), ORX_CAM_ERR_STATE);
    ASSERT_EQ(OrxCamDeviceInitBufChain(d.h, 3, &isp_test::kChain), 0);
}

}  // namespace
