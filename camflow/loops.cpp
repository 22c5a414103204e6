// The session loop functions: one pass each moves frames and metadata
// between the device's paths and the host's queues. Inject: host frames (in
// slices) and metadata sets into the input path. Raw: raw frames and their
// metadata out. Statistics: the metadata record out as JSON text. Stream:
// main-path frames to the display and, paced, to the host.
#include <time.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "camflow.h"
#include "display.h"
#include "orx_cam_device.h"
#include "trace.h"
#include "units_shared.h"

namespace camflow {
namespace {

constexpr const char* kSource = "kal_driver_c/source/kal_driver_units_loop";
constexpr const char* kInject = "KalDriverUnits_loopInject";
constexpr const char* kRaw = "KalDriverUnits_loopRaw";
constexpr const char* kStatistics = "KalDriverUnits_loopStatistics";
constexpr const char* kStream = "KalDriverUnits_loopStream";

constexpr const char* kConfigMetaFormat = "%s: config meta: frameIndex = %d\n";
constexpr const char* kNotReturnedFormat = "%s: no buffer returned by the host: %s(%d)\n";

constexpr int32_t kMetaWaitMs = 300;
constexpr int32_t kSemaphoreWaitMs = 300;
constexpr int32_t kWaitForever = -1;
// Pacing of an inject session whose "IPT" frame rate is zero, negative or
// not a number: 30 frames per second.
constexpr int64_t kDefaultInjectPeriodMs = 33;

namespace line {
constexpr int kMetaParse = 620;
constexpr int kMetaRecord = 624;
constexpr int kMetaPush = 633;
constexpr int kMetaAllocate = 641;
constexpr int kConfigMetadata = 649;
constexpr int kInjectDequeue = 665;
constexpr int kInjectPop = 676;
constexpr int kInjectTooLong = 681;
constexpr int kInjectPush = 690;
constexpr int kInjectEnqueue = 701;
constexpr int kRawCreate = 730;
constexpr int kRawAllocate = 734;
constexpr int kRawPost = 745;
constexpr int kRawEnqueue = 750;
constexpr int kRawPush = 755;
constexpr int kReturnedDelete = 765;
constexpr int kStatisticsValue = 790;
constexpr int kStatisticsSerialize = 794;
constexpr int kStatisticsStringify = 798;
constexpr int kStatisticsCreate = 803;
constexpr int kStatisticsPush = 812;
constexpr int kStreamCreate = 840;
constexpr int kStreamAllocate = 844;
constexpr int kStreamEnqueue = 860;
constexpr int kStreamPush = 866;
constexpr int kStreamReclaim = 872;
}  // namespace line

// The "MT" record is written by the raw and inject loops and read by the
// statistics loop on other threads: each takes this lock around its access,
// so a statistics text never mixes two frames' metadata.
std::mutex g_meta_lock;

bool flag(uint8_t byte) {
    return (byte & 1u) != 0;
}

struct BufferDeleter {
    void operator()(KalCommonBuffer* buffer) const { KalCommonBuffer_delete(&buffer); }
};
using BufferHolder = std::unique_ptr<KalCommonBuffer, BufferDeleter>;

struct ValueDeleter {
    void operator()(KalJsonValueObject* value) const {
        KalJsonValue v = value;
        KalJsonValue_delete(&v);
    }
};
using ValueHolder = std::unique_ptr<KalJsonValueObject, ValueDeleter>;

// A host buffer holding a heap copy of size bytes (owned by the buffer). The
// copy overwrites every byte, so the block is not zero-filled first: that
// would be one more pass over every frame.
KalStatus copy_into_buffer(const void* data, std::size_t size, BufferHolder& out, int create_line,
                           int allocate_line, const char* function) {
    KalCommonBuffer* buffer = nullptr;
    if (const KalStatus status = KalCommonBuffer_create(&buffer)) {
        return trace(kSource, create_line, function, status);
    }
    out.reset(buffer);
    void* copy = std::malloc(size == 0 ? 1 : size);
    if (copy == nullptr) {
        return trace(kSource, allocate_line, function, KAL_STATUS_NO_MEMORY);
    }
    if (size != 0) {
        std::memcpy(copy, data, size);
    }
    buffer->data = copy;
    buffer->length = size;
    buffer->owned = 1;
    return 0;
}

// Takes one buffer the host gave back and deletes it; when there is none the
// pass still counts (the host simply keeps its buffers for now).
KalStatus reclaim_returned(KalCommonBufferQueue* queue, const char* function) {
    KalCommonBuffer* returned = nullptr;
    const KalStatus status = KalCommonBufferQueue_inputPop(queue, &returned, 0);
    if (status != 0) {
        KalCommonTracer_print(KalCommonTracerHandle, kDetail, kNotReturnedFormat, function,
                              KalCommonError_text(status), status);
        return 0;
    }
    if (const KalStatus deleted = KalCommonBuffer_delete(&returned)) {
        return trace(kSource, line::kReturnedDelete, function, deleted);
    }
    return 0;
}

// Puts a used inject buffer back for the next round, or deletes it when the
// host asked for each to be used once.
KalStatus recycle(KalCommonBufferQueue* queue, BufferHolder& buffer, bool consume, int at) {
    if (consume) {
        buffer.reset();
        return 0;
    }
    KalCommonBuffer* raw = buffer.get();
    if (const KalStatus status = KalCommonBufferQueue_outputPush(queue, &raw)) {
        return trace(kSource, at, kInject, status);  // the holder deletes it
    }
    buffer.release();
    return 0;
}

// One metadata set from the host into the "MT" record and the device.
KalStatus inject_metadata(KalDriverUnits* units) {
    KalDriverUnitsChannel& channel = units->channels[KAL_DRIVER_SESSION_INJECT];
    KalCommonBuffer* popped = nullptr;
    if (const KalStatus status =
            KalCommonBufferQueue_outputPop(channel.metaQueue, &popped, kMetaWaitMs)) {
        return status;  // no metadata set yet: the session tries again
    }
    BufferHolder buffer(popped);
    const auto* begin = static_cast<const uint8_t*>(buffer->data);
    KalJsonValue parsed = nullptr;
    if (const KalStatus status =
            KalJsonReader_parse(units->reader, begin, begin + buffer->length, &parsed)) {
        recycle(channel.metaQueue, buffer, flag(units->ipt->consumeInjected), line::kMetaPush);
        return trace(kSource, line::kMetaParse, kInject, status);
    }
    ValueHolder value(parsed);
    KalDatabaseMeta meta{};
    KalStatus parse_status = 0;
    {
        std::lock_guard<std::mutex> guard(g_meta_lock);
        parse_status = KalDatabaseMeta_parse(value.get(), units->mt);
        meta = *units->mt;
    }
    if (const KalStatus status = parse_status) {
        recycle(channel.metaQueue, buffer, flag(units->ipt->consumeInjected), line::kMetaPush);
        return trace(kSource, line::kMetaRecord, kInject, status);
    }
    value.reset();
    if (const KalStatus status = recycle(channel.metaQueue, buffer,
                                         flag(units->ipt->consumeInjected), line::kMetaPush)) {
        return status;
    }
    KalCommonTracer_print(KalCommonTracerHandle, kDetail, kConfigMetaFormat, channel.name,
                          static_cast<int>(meta.frameIndex));
    // 776,712 bytes: on the heap, never on a session thread's stack.
    std::unique_ptr<OrxCamMetadataConfig, decltype(&std::free)> config(
        static_cast<OrxCamMetadataConfig*>(std::calloc(1, sizeof(OrxCamMetadataConfig))),
        &std::free);
    if (!config) {
        return trace(kSource, line::kMetaAllocate, kInject, KAL_STATUS_NO_MEMORY);
    }
    config->frameIndex = meta.frameIndex;
    std::memcpy(config->groupA, meta.groupA, sizeof config->groupA);
    std::memcpy(config->groupB, meta.groupB, sizeof config->groupB);
    if (const KalStatus status = OrxCamDeviceConfigMetadata(device_of(units), config.get())) {
        return trace(kSource, line::kConfigMetadata, kInject, status);
    }
    return 0;
}

// Milliseconds from one inject pass's start to the next.
int64_t inject_period_ms(float frameRate) {
    if (!(frameRate > 0.0f)) {
        return kDefaultInjectPeriodMs;
    }
    const float period = 1000.0f / frameRate;
    return period >= 9.0e15f ? INT64_MAX / 2 : static_cast<int64_t>(period);
}

uint32_t slice_count(uint16_t format) {
    return format > 13 ? format - 12u : 1u;
}

KalStatus inject(KalDriverUnits* units) {
    const uint32_t mode = input_mode_of(units);
    if (mode > 1) {
        // A sensor input has no input path to inject into: the session ends.
        return KAL_STATUS_END;
    }
    KalCommonTime start{};
    KalCommonTime_now(&start);
    const KalDatabaseInput& ipt = *units->ipt;
    if (flag(ipt.injectMetadata)) {
        if (const KalStatus status = inject_metadata(units)) {
            return status;
        }
    }
    KalDriverUnitsChannel& channel = units->channels[KAL_DRIVER_SESSION_INJECT];
    const uint32_t record = mode == 1 ? 1 : 0;
    const uint32_t slices = slice_count(ipt.inputs[record].format);
    if (KalCommonBufferQueue_outputLength(channel.queue) < slices) {
        return 0;  // not enough frames queued yet
    }
    const uint32_t path = mode == 1 ? ORX_CAM_PATH_INPUT1 : ORX_CAM_PATH_INPUT0;
    OrxCamBuffer* device_buffer = nullptr;
    if (const KalStatus status = OrxCamDeviceDeQueBuffer(device_of(units), path, &device_buffer)) {
        return trace(kSource, line::kInjectDequeue, kInject, status);
    }
    const uint64_t slice_size = device_buffer->size / slices;
    auto* target = static_cast<uint8_t*>(device_buffer->data);
    const bool consume = flag(ipt.consumeInjected);
    KalStatus refused = 0;
    for (uint32_t i = 0; i < slices; ++i) {
        KalCommonBuffer* popped = nullptr;
        if (const KalStatus status =
                KalCommonBufferQueue_outputPop(channel.queue, &popped, kWaitForever)) {
            trace(kSource, line::kInjectPop, kInject, status);
            break;
        }
        BufferHolder buffer(popped);
        if (buffer->length > slice_size || (buffer->data == nullptr && buffer->length != 0)) {
            // Longer than its slice (or without its bytes): refused whole,
            // never written past the slice.
            shared(units->injectRefused).fetch_add(1);
            refused = trace(kSource, line::kInjectTooLong, kInject, KAL_STATUS_OVERFLOW);
        } else if (buffer->length != 0) {
            std::memcpy(target + i * slice_size, buffer->data, buffer->length);
        }
        recycle(channel.queue, buffer, consume, line::kInjectPush);
    }
    const KalStatus enqueued = OrxCamDeviceEnQueBuffer(device_of(units), path, device_buffer);
    KalCommonTime_sleepSinceMs(&start, inject_period_ms(ipt.frameRate));
    if (enqueued != 0) {
        return trace(kSource, line::kInjectEnqueue, kInject, enqueued);
    }
    return refused;
}

KalStatus raw(KalDriverUnits* units) {
    const uint32_t path = ORX_CAM_PATH_RAW0 + (flag(units->ipt->rawPath4) ? 1 : 0);
    OrxCamDeviceHandle device = device_of(units);
    OrxCamBuffer* device_buffer = nullptr;
    if (const KalStatus status = OrxCamDeviceDeQueBuffer(device, path, &device_buffer)) {
        return status;  // nothing ready: the session tries again
    }
    BufferHolder buffer;
    if (const KalStatus status = copy_into_buffer(device_buffer->data, device_buffer->size, buffer,
                                                  line::kRawCreate, line::kRawAllocate, kRaw)) {
        OrxCamDeviceEnQueBuffer(device, path, device_buffer);
        return status;
    }
    if (const OrxCamMetadata* meta = device_buffer->metadata) {
        {
            std::lock_guard<std::mutex> guard(g_meta_lock);
            units->mt->frameIndex = meta->frameIndex;
            std::memcpy(units->mt->groupA, meta->groupA, sizeof units->mt->groupA);
            std::memcpy(units->mt->groupB, meta->groupB, sizeof units->mt->groupB);
        }
        if (const KalStatus status = KalCommonSemaphore_post(units->semaphore)) {
            OrxCamDeviceEnQueBuffer(device, path, device_buffer);
            return trace(kSource, line::kRawPost, kRaw, status);
        }
    }
    if (const KalStatus status = OrxCamDeviceEnQueBuffer(device, path, device_buffer)) {
        return trace(kSource, line::kRawEnqueue, kRaw, status);
    }
    KalDriverUnitsChannel& channel = units->channels[KAL_DRIVER_SESSION_RAW];
    KalCommonBuffer* handed = buffer.get();
    if (const KalStatus status = KalCommonBufferQueue_outputPush(channel.queue, &handed)) {
        return trace(kSource, line::kRawPush, kRaw, status);
    }
    buffer.release();
    return reclaim_returned(channel.queue, kRaw);
}

KalStatus statistics(KalDriverUnits* units) {
    if (const KalStatus status =
            KalCommonSemaphore_waitTimeout(units->semaphore, kSemaphoreWaitMs)) {
        return status;  // no raw frame with metadata within the wait
    }
    KalJsonValue created = nullptr;
    if (const KalStatus status = KalJsonValue_create(KAL_JSON_EMPTY, &created)) {
        return trace(kSource, line::kStatisticsValue, kStatistics, status);
    }
    ValueHolder value(created);
    KalDatabaseMeta meta{};
    {
        std::lock_guard<std::mutex> guard(g_meta_lock);
        meta = *units->mt;
    }
    if (const KalStatus status = KalDatabaseMeta_serialize(&meta, value.get())) {
        return trace(kSource, line::kStatisticsSerialize, kStatistics, status);
    }
    char* text = nullptr;
    if (const KalStatus status = KalJsonWriter_stringify(units->writer, value.get(), &text)) {
        return trace(kSource, line::kStatisticsStringify, kStatistics, status);
    }
    KalCommonBuffer* created_buffer = nullptr;
    if (const KalStatus status = KalCommonBuffer_create(&created_buffer)) {
        std::free(text);
        return trace(kSource, line::kStatisticsCreate, kStatistics, status);
    }
    BufferHolder buffer(created_buffer);
    buffer->data = text;
    buffer->length = std::strlen(text);
    buffer->owned = 1;
    value.reset();
    KalDriverUnitsChannel& channel = units->channels[KAL_DRIVER_SESSION_STATISTICS];
    KalCommonBuffer* handed = buffer.get();
    if (const KalStatus status = KalCommonBufferQueue_outputPush(channel.queue, &handed)) {
        return trace(kSource, line::kStatisticsPush, kStatistics, status);
    }
    buffer.release();
    return reclaim_returned(channel.queue, kStatistics);
}

// Whether the host holds more than two stream frames it has not given back.
bool host_full(KalCommonBufferQueue* queue) {
    const uint64_t out = KalCommonBufferQueue_outputLength(queue);
    const uint64_t in = KalCommonBufferQueue_inputLength(queue);
    return out > in && out - in > 2;
}

KalStatus stream(KalDriverUnits* units) {
    OrxCamDeviceHandle device = device_of(units);
    OrxCamBuffer* device_buffer = nullptr;
    if (const KalStatus status =
            OrxCamDeviceDeQueBuffer(device, ORX_CAM_PATH_MAIN, &device_buffer)) {
        return status;  // nothing ready: the session tries again
    }
    BufferHolder buffer;
    if (const KalStatus status =
            copy_into_buffer(device_buffer->data, device_buffer->size, buffer, line::kStreamCreate,
                             line::kStreamAllocate, kStream)) {
        OrxCamDeviceEnQueBuffer(device, ORX_CAM_PATH_MAIN, device_buffer);
        return status;
    }
    push_buffer_to_appsrc(buffer->data, buffer->length);
    KalDriverUnitsChannel& channel = units->channels[KAL_DRIVER_SESSION_STREAM];
    const bool for_host = KalDriverUnits_allowStream() == 1 && !host_full(channel.queue);
    if (const KalStatus status =
            OrxCamDeviceEnQueBuffer(device, ORX_CAM_PATH_MAIN, device_buffer)) {
        return trace(kSource, line::kStreamEnqueue, kStream, status);
    }
    if (!for_host) {
        return 0;  // the holder deletes the copy
    }
    KalCommonBuffer* handed = buffer.get();
    if (const KalStatus status = KalCommonBufferQueue_outputPush(channel.queue, &handed)) {
        return trace(kSource, line::kStreamPush, kStream, status);
    }
    buffer.release();
    KalCommonBuffer* returned = nullptr;
    if (const KalStatus status = KalCommonBufferQueue_inputPop(channel.queue, &returned, 0)) {
        return trace(kSource, line::kStreamReclaim, kStream, status);
    }
    if (const KalStatus status = KalCommonBuffer_delete(&returned)) {
        return trace(kSource, line::kReturnedDelete, kStream, status);
    }
    return 0;
}

// Pacing of the frames handed to the host: process-wide, never reset.
struct StreamPacing {
    bool started = false;
    timespec last{};
};

StreamPacing& pacing() {
    static StreamPacing p;
    return p;
}

constexpr double kStreamPeriodMs = static_cast<double>(333.3f);

int32_t allow_stream() {
    StreamPacing& p = pacing();
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (!p.started) {
        p.last = now;
        p.started = true;
        return 1;
    }
    const double elapsed =
        ((static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec)) -
         (static_cast<double>(p.last.tv_sec) * 1e9 + static_cast<double>(p.last.tv_nsec))) /
        1e6;
    if (elapsed < kStreamPeriodMs) {
        return 0;
    }
    p.last = now;
    return 1;
}

template <typename Loop>
KalStatus run_loop(KalDriverUnits* units, const char* function, Loop loop) {
    if (units == nullptr || units->ipt == nullptr) {
        return trace(kSource, 0, function, KAL_STATUS_INVALID_ARGUMENT);
    }
    return guarded([&] { return loop(units); });
}

}  // namespace
}  // namespace camflow

extern "C" {

KalStatus KalDriverUnits_loopInject(KalDriverUnits* units) {
    return camflow::run_loop(units, camflow::kInject, camflow::inject);
}

KalStatus KalDriverUnits_loopRaw(KalDriverUnits* units) {
    return camflow::run_loop(units, camflow::kRaw, camflow::raw);
}

KalStatus KalDriverUnits_loopStatistics(KalDriverUnits* units) {
    return camflow::run_loop(units, camflow::kStatistics, camflow::statistics);
}

KalStatus KalDriverUnits_loopStream(KalDriverUnits* units) {
    return camflow::run_loop(units, camflow::kStream, camflow::stream);
}

int32_t KalDriverUnits_allowStream(void) {
    return camflow::allow_stream();
}

}  // extern "C"
