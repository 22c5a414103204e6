// pathInit and pathDeinit, and the path table: which record describes each
// path, its format port, whether it allocates its own device memories, and
// when init sets it up.
#include "units_paths.h"

#include <cstring>

#include "camflow.h"
#include "display.h"
#include "trace.h"
#include "units_shared.h"

namespace camflow {
namespace {

constexpr const char* kSource = "kal_driver_c/source/kal_driver_units";
constexpr const OrxCamBufChain kChain = {0, 4, {1, 10, 1, 30000}};
// The pool is told it has this many buffers, and the allocation loop in pathInit fills kMemories
// table slots for it, so the two counts have to change together.
constexpr uint32_t kPoolCount = 4;
constexpr uint32_t kMemories = 4;
// Indexed by the bitDepth of an output record: 0 gives 8, 1 gives 10 and 2 gives 12. The array's
// length is also the range check in paths_init_outputs.
constexpr uint32_t kBitsPerSample[] = {8, 10, 12};

namespace line {
// Traced from paths_init_outputs, though under the name pathInit, because the bad index is found
// before pathInit is called.
constexpr int kBitDepth = 455;
constexpr int kInitChain = 461;
constexpr int kSetInFormat = 467;
constexpr int kSetOutFormat = 470;
constexpr int kBufferSize = 475;
constexpr int kChannel = 481;
constexpr int kAlloc = 492;
constexpr int kCreatePool = 498;
constexpr int kSetupManagement = 502;
constexpr int kDisplay = 507;
constexpr int kReleaseManagement = 521;
constexpr int kDestroyPool = 525;
constexpr int kDeinitChannel = 530;
constexpr int kFreeMemory = 536;
constexpr int kDeinitChain = 543;
}  // namespace line

// Decides which member of the format union pathInit reads and which record table receives the
// buffer size, so it has to agree with the member the caller filled.
bool is_input(uint32_t type) {
    return type == ORX_CAM_PATH_INPUT0 || type == ORX_CAM_PATH_INPUT1;
}

// The output paths in set-up order, with the "OPT" entry that describes each.
struct OutputRow {
    uint32_t type;
    // Index into units->opt->outputs, which follows a different order from the path numbers.
    uint32_t entry;
    uint32_t port;
    uint32_t allocate;
};
// The port and allocate values of the META row have no effect, because pathInit returns for that
// path before it looks at either.
constexpr OutputRow kOutputs[] = {
    {ORX_CAM_PATH_MAIN, 0, 0, 1}, {ORX_CAM_PATH_META, 1, 0, 0},  {ORX_CAM_PATH_RAW0, 2, 3, 1},
    {ORX_CAM_PATH_RAW1, 3, 4, 1}, {ORX_CAM_PATH_SELF1, 4, 1, 1}, {ORX_CAM_PATH_SELF2, 5, 2, 1},
};

// Tear-down order of the paths that have one.
constexpr uint32_t kTeardown[] = {ORX_CAM_PATH_SELF2, ORX_CAM_PATH_SELF1, ORX_CAM_PATH_RAW0,
                                  ORX_CAM_PATH_RAW1,  ORX_CAM_PATH_MAIN,  ORX_CAM_PATH_INPUT0};

// Searches the table by path number. Callers use the result without a null check, so they may pass
// only types that have a row in kOutputs.
KalDatabaseOutputFormat* output_entry(KalDriverUnits* units, uint32_t type) {
    for (const OutputRow& row : kOutputs) {
        if (row.type == type) {
            return &units->opt->outputs[row.entry];
        }
    }
    return nullptr;
}

// Channels that hold only a memory table: path 5's, and the second raw
// path's. Both raw paths feed the raw channel's queue, but each pool needs
// device memories of its own: sharing one table, path 4's identifiers would
// overwrite path 3's and path 3's tear-down would free memories path 4's
// pool still lives in.
constexpr int kMetaMemories = 2;
constexpr int kRaw1Memories = 0;

// The channel whose memory tables a path uses at set-up (-1 when it has none).
int init_channel(uint32_t type) {
    // Both input paths can share one channel because paths_init_input sets up just the one that
    // the input mode selects.
    switch (type) {
        case ORX_CAM_PATH_MAIN:
            return KAL_DRIVER_SESSION_STREAM;
        case ORX_CAM_PATH_RAW0:
            return KAL_DRIVER_SESSION_RAW;
        case ORX_CAM_PATH_RAW1:
            return kRaw1Memories;
        case ORX_CAM_PATH_INPUT0:
        case ORX_CAM_PATH_INPUT1:
            return KAL_DRIVER_SESSION_INJECT;
        default:
            return -1;
    }
}

// Chooses the tables whose memories pathDeinit frees. For the main path, both raw paths and input
// 0 this has to name the same channel as init_channel, or tear-down would free memories belonging
// to another path.
int deinit_channel(uint32_t type) {
    switch (type) {
        case ORX_CAM_PATH_META:
            return kMetaMemories;
        case ORX_CAM_PATH_INPUT0:
            return KAL_DRIVER_SESSION_INJECT;
        case ORX_CAM_PATH_MAIN:
            return KAL_DRIVER_SESSION_STREAM;
        case ORX_CAM_PATH_RAW0:
            return KAL_DRIVER_SESSION_RAW;
        case ORX_CAM_PATH_RAW1:
            return kRaw1Memories;
        default:
            return -1;
    }
}

// Whether the selected sensor mode feeds the second raw path.
bool second_raw(const KalDatabaseSensor& ss) {
    // The index is checked first, so a mode outside the table counts as having no second raw path
    // instead of reading past the array.
    return ss.modeIndex < KAL_DATABASE_SENSOR_MODES && ss.modes[ss.modeIndex].secondRaw == 1;
}

}  // namespace

// Builds a path up from its buffer chain to its buffer management, each step relying on the ones
// before. The first failing step is traced and its status returned. The record's active byte is
// left to the caller, which sets it only when the whole sequence has succeeded.
KalStatus pathInit(KalDriverUnits* units, const KalDriverUnitsPath& path) {
    constexpr const char* kStep = "pathInit";
    OrxCamDeviceHandle device = device_of(units);
    const uint32_t t = path.type;
    if (const KalStatus status = OrxCamDeviceInitBufChain(device, t, &kChain)) {
        return trace(kSource, line::kInitChain, kStep, status);
    }
    // The META path needs nothing but its chain, so it leaves before the format, size and pool
    // steps.
    if (t == ORX_CAM_PATH_META) {
        return 0;
    }
    // Points at the record field that will keep the buffer size. It is chosen here with the
    // format, but written only once the device has reported a size.
    uint64_t* size_field = nullptr;
    if (is_input(t)) {
        if (const KalStatus status =
                OrxCamDeviceSetInFormat(device, path.port, &path.format.input)) {
            return trace(kSource, line::kSetInFormat, kStep, status);
        }
        // Turns the path number into a record index: path 6 gives inputs[0] and path 7 gives
        // inputs[1].
        size_field = &units->ipt->inputs[t - ORX_CAM_PATH_INPUT0].bufferSize;
    } else {
        if (const KalStatus status =
                OrxCamDeviceSetOutFormat(device, path.port, &path.format.output)) {
            return trace(kSource, line::kSetOutFormat, kStep, status);
        }
        size_field = &output_entry(units, t)->bufferSize;
    }
    // Asked after the format has been set. The answer is used three times: in the record, in the
    // pool description and as the size of each allocated memory.
    uint32_t size = 0;
    if (const KalStatus status = OrxCamDeviceGetBufferSize(device, t, &size)) {
        return trace(kSource, line::kBufferSize, kStep, status);
    }
    *size_field = size;
    const int number = init_channel(t);
    // Has to come before the channel lookup, since -1 would index outside the channels array.
    if (number < 0) {
        return trace(kSource, line::kChannel, kStep, KAL_DRIVER_STATUS_NO_BUFFER_TABLE);
    }
    // A reference, not a copy: the identifiers written below must stay in the units object, where
    // pathDeinit later finds them to free.
    KalDriverUnitsChannel& channel = units->channels[number];
    OrxCamBufPool pool{};
    pool.allocate = path.allocate;
    pool.count = kPoolCount;
    pool.bufferSize = size;
    // The pool takes pointers to the channel's tables, not their contents. The tables are still to
    // be filled at this point, which is why the pool is created only after the allocation loop.
    pool.memoryIds = channel.memoryIds;
    pool.mapped = 1;
    pool.memoryAddresses = channel.memoryAddresses;
    if (path.allocate == 1) {
        for (uint32_t i = 0; i < kMemories; ++i) {
            if (const KalStatus status = OrxCamDeviceAllocResMemory(
                    device, size, &channel.memoryIds[i], &channel.memoryAddresses[i])) {
                return trace(kSource, line::kAlloc, kStep, status);
            }
        }
    }
    if (const KalStatus status = OrxCamDeviceCreateBufPool(device, t, &pool)) {
        return trace(kSource, line::kCreatePool, kStep, status);
    }
    if (const KalStatus status = OrxCamDeviceSetupBufMgmt(device, t)) {
        return trace(kSource, line::kSetupManagement, kStep, status);
    }
    // Only the lowest bit of noDisplay counts, so a value of 2 still sets up the display. Any
    // failure is reported as KAL_DRIVER_STATUS_FILE, whatever display_setup returned.
    if (t == ORX_CAM_PATH_MAIN && (units->noDisplay & 1) == 0) {
        const KalDatabaseOutputFormat& main = units->opt->outputs[0];
        if (display_setup(main.width, main.height, gstPipeline.frameRate) != 0) {
            return trace(kSource, line::kDisplay, kStep, KAL_DRIVER_STATUS_FILE);
        }
    }
    return 0;
}

// Undoes pathInit in reverse: management, pool, memories, then chain. The pool has to go before
// the memories because its buffers live in them.
KalStatus pathDeinit(KalDriverUnits* units, uint32_t t) {
    constexpr const char* kStep = "pathDeinit";
    OrxCamDeviceHandle device = device_of(units);
    if (const KalStatus status = OrxCamDeviceReleaseBufMgmt(device, t)) {
        return trace(kSource, line::kReleaseManagement, kStep, status);
    }
    if (const KalStatus status = OrxCamDeviceDestroyBufPool(device, t)) {
        return trace(kSource, line::kDestroyPool, kStep, status);
    }
    const int number = deinit_channel(t);
    if (number < 0) {
        return trace(kSource, line::kDeinitChannel, kStep, KAL_DRIVER_STATUS_NO_BUFFER_TABLE);
    }
    KalDriverUnitsChannel& channel = units->channels[number];
    for (uint32_t id : channel.memoryIds) {
        if (const KalStatus status = OrxCamDeviceFreeResMemory(device, id)) {
            return trace(kSource, line::kFreeMemory, kStep, status);
        }
    }
    // Reached only when every memory has been freed. Clearing the tables keeps stale identifiers
    // from being handed to a later pool or freed a second time.
    std::memset(channel.memoryIds, 0, sizeof channel.memoryIds);
    std::memset(channel.memoryAddresses, 0, sizeof channel.memoryAddresses);
    if (const KalStatus status = OrxCamDeviceDeInitBufChain(device, t)) {
        return trace(kSource, line::kDeinitChain, kStep, status);
    }
    return 0;
}

KalStatus paths_init_input(KalDriverUnits* units) {
    const uint32_t mode = units->inputMode;
    // Modes 0 and 1 select an input path; any other mode means there is no input to set up, which
    // counts as success.
    if (mode > 1) {
        return 0;
    }
    KalDatabaseInputFormat& record = units->ipt->inputs[mode];
    if ((record.enable & 1u) == 0) {
        return 0;
    }
    KalDriverUnitsPath path{};
    path.type = mode == 0 ? ORX_CAM_PATH_INPUT0 : ORX_CAM_PATH_INPUT1;
    path.allocate = 1;
    // The mode serves as record index, format port and path choice at once: mode 1 uses inputs[1],
    // port 1 and path 7.
    path.port = mode;
    path.format.input.width = record.width;
    path.format.input.height = record.height;
    path.format.input.format = record.format;
    path.format.input.param0 = record.formatWord4;
    path.format.input.param1 = record.formatWord5;
    if (const KalStatus status = pathInit(units, path)) {
        return status;
    }
    record.active = 1;
    return 0;
}

KalStatus paths_init_outputs(KalDriverUnits* units) {
    for (const OutputRow& row : kOutputs) {
        KalDatabaseOutputFormat& entry = units->opt->outputs[row.entry];
        if ((entry.enable & 1u) == 0) {
            continue;
        }
        // The second raw path needs both its record enabled and a sensor mode that feeds it.
        // Otherwise it is skipped without an error and its active byte is not set.
        if (row.type == ORX_CAM_PATH_RAW1 && !second_raw(*units->ss)) {
            continue;
        }
        KalDriverUnitsPath path{};
        path.type = row.type;
        path.allocate = row.allocate;
        path.port = row.port;
        if (row.type != ORX_CAM_PATH_META) {
            // Only 8, 10 and 12 bits per sample exist; another index is refused
            // before the device is touched for this path.
            if (entry.bitDepth >= std::size(kBitsPerSample)) {
                return trace(kSource, line::kBitDepth, "pathInit", KAL_STATUS_INVALID_ARGUMENT);
            }
            path.format.output.bitsPerSample = kBitsPerSample[entry.bitDepth];
        }
        path.format.output.width = entry.width;
        path.format.output.height = entry.height;
        path.format.output.format = entry.format;
        // A failure ends the loop, but the paths set up before it already have their active bytes
        // set, so paths_deinit can still find and tear them down.
        if (const KalStatus status = pathInit(units, path)) {
            return status;
        }
        entry.active = 1;
    }
    return 0;
}

// Goes by the active bytes, not the enable bits, so a path enabled in its record but never set up
// is left alone. Each byte is cleared only after its path is down: a call after a failure resumes
// at the path that failed, and a call after success does nothing.
KalStatus paths_deinit(KalDriverUnits* units) {
    for (uint32_t t : kTeardown) {
        uint8_t* active = t == ORX_CAM_PATH_INPUT0 ? &units->ipt->inputs[0].active
                                                   : &output_entry(units, t)->active;
        if ((*active & 1u) == 0) {
            continue;
        }
        if (const KalStatus status = pathDeinit(units, t)) {
            return status;
        }
        *active = 0;
    }
    return 0;
}

}  // namespace camflow
