// Paths of the simulated device: buffer chains, formats, device memories,
// buffer pools, buffer management, streaming, dequeue and enqueue.
//
// A path goes none -> chained (InitBufChain) -> formatted (SetIn/OutFormat)
// -> pooled (CreateBufPool) -> managed (SetupBufMgmt) and back the same way
// (ReleaseBufMgmt, DestroyBufPool, DeInitBufChain). A call out of that order
// fails with ORX_CAM_ERR_STATE; a tear-down while the caller still holds one
// of the path's buffers, or while the path streams, with ORX_CAM_ERR_BUSY.
#include <algorithm>
#include <cstring>

#include "device.h"

namespace isp_sim {
namespace {

using Guard = std::lock_guard<std::mutex>;

// Upper limit for the depth of a chain. The pool has its own, lower limit below, and create_pool
// applies both: with a depth of 3 a pool of 4 is refused, and with a depth of 16 a pool of 5 is
// refused as well.
constexpr uint32_t kMaxChainDepth = 16;
constexpr uint32_t kMaxPoolBuffers = 4;
constexpr uint32_t kMaxMemories = 64;
// 512 << 20 is 536,870,912 bytes, or 512 MiB, for one memory. The limit is inclusive: alloc_memory
// refuses only sizes above it.
constexpr uint32_t kMaxMemorySize = 512u << 20;

bool is_input(uint32_t path) {
    return path == ORX_CAM_PATH_INPUT0 || path == ORX_CAM_PATH_INPUT1;
}

// Only these paths get a metadata pointer in their buffers. On the others create_pool leaves it
// null, so a reader has to test it first.
bool has_metadata(uint32_t path) {
    return path == ORX_CAM_PATH_RAW0 || path == ORX_CAM_PATH_RAW1;
}

}  // namespace

Path* Device::path_at(uint32_t path) {
    return path < paths_.size() ? &paths_[path] : nullptr;
}

bool Device::any_output_streaming() const {
    // The range ends before ORX_CAM_PATH_INPUT0, so the inputs are not looked at. The metadata
    // path lies inside it but does not count in practice, as set_streaming refuses its bit.
    return std::any_of(paths_.begin(), paths_.begin() + ORX_CAM_PATH_INPUT0,
                       [](const Path& p) { return p.streaming; });
}

bool Device::input_waiting() const {
    return !paths_[ORX_CAM_PATH_INPUT0].filled.empty() ||
           !paths_[ORX_CAM_PATH_INPUT1].filled.empty();
}

int32_t Device::init_chain(uint32_t path, const OrxCamBufChain* chain) {
    Path* p = path_at(path);
    if (p == nullptr || chain == nullptr || chain->depth == 0 || chain->depth > kMaxChainDepth) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    Guard guard(lock_);
    // Input paths can be set up without a connected camera. A second init_chain on the same path
    // fails here until deinit_chain has put the stage back to none.
    if (p->stage != PathStage::none || (!is_input(path) && !connected_)) {
        return ORX_CAM_ERR_STATE;  // outputs are set up on a connected camera
    }
    p->chain = *chain;
    p->stage = PathStage::chained;
    return ORX_CAM_OK;
}

int32_t Device::deinit_chain(uint32_t path) {
    Path* p = path_at(path);
    if (p == nullptr) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    Guard guard(lock_);
    if (p->stage == PathStage::none) {
        return ORX_CAM_ERR_STATE;
    }
    // Covers pooled and managed alike. The pool must go first, because the reset below replaces
    // the whole Path, and the memories used by the pool would keep their user mark. The reset also
    // clears the format and the dropped count.
    if (p->stage >= PathStage::pooled) {
        return ORX_CAM_ERR_BUSY;
    }
    *p = Path{};
    return ORX_CAM_OK;
}

int32_t Device::set_in_format(uint32_t port, const OrxCamInFormat* format) {
    if (port > 1 || format == nullptr) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    Format f;
    // The format is checked and translated into a local copy before the lock is taken, so a bad
    // format leaves the path as it was.
    if (int32_t s = input_format(*format, f); s != 0) {
        return s;
    }
    Guard guard(lock_);
    Path& p = paths_[ORX_CAM_PATH_INPUT0 + port];
    // A format may be set again while the path is only formatted. Once a pool exists it is fixed,
    // since the buffers were sized from it.
    if (p.stage != PathStage::chained && p.stage != PathStage::formatted) {
        return ORX_CAM_ERR_STATE;
    }
    p.format = f;
    p.stage = PathStage::formatted;
    return ORX_CAM_OK;
}

int32_t Device::set_out_format(uint32_t port, const OrxCamOutFormat* format) {
    if (format == nullptr || port >= ORX_CAM_PATH_INPUT0) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    if (port == ORX_CAM_PATH_META) {
        return ORX_CAM_ERR_UNSUPPORTED;  // path 5 carries no pictures
    }
    Format f;
    if (int32_t s = output_format(port, *format, f); s != 0) {
        return s;
    }
    Guard guard(lock_);
    // Needs the lock because it reads the sensor state. With another kind of source, or with the
    // sensor not open, the test is skipped and the format is accepted on its own merits.
    if (port == ORX_CAM_PATH_RAW1 && sensor_source() && sensor_.open &&
        sensor_mode().secondRaw != 1) {
        return ORX_CAM_ERR_UNSUPPORTED;  // this sensor mode does not feed the second raw output
    }
    Path& p = paths_[port];
    if (p.stage != PathStage::chained && p.stage != PathStage::formatted) {
        return ORX_CAM_ERR_STATE;
    }
    p.format = f;
    p.stage = PathStage::formatted;
    return ORX_CAM_OK;
}

int32_t Device::buffer_size(uint32_t path, uint32_t* size) {
    Path* p = path_at(path);
    if (p == nullptr || size == nullptr) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    Guard guard(lock_);
    if (p->stage < PathStage::formatted) {
        return ORX_CAM_ERR_STATE;
    }
    // The size is computed in 64 bits and refused if it does not fit the caller's 32-bit result,
    // instead of being cut off.
    const uint64_t bytes = p->format.size();
    if (bytes > UINT32_MAX) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    *size = static_cast<uint32_t>(bytes);
    return ORX_CAM_OK;
}

int32_t Device::alloc_memory(uint32_t size, uint32_t* id, uint64_t* address) {
    if (size == 0 || size > kMaxMemorySize || id == nullptr || address == nullptr) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    Guard guard(lock_);
    if (memories_.size() >= kMaxMemories) {
        return ORX_CAM_ERR_NO_MEMORY;
    }
    Memory m;
    // The nothrow form turns a failed allocation into a status code, and the trailing parentheses
    // fill the memory with zeros.
    m.data.reset(new (std::nothrow) uint8_t[size]());
    if (!m.data) {
        return ORX_CAM_ERR_NO_MEMORY;
    }
    m.size = size;
    // The number is taken only after the allocation has succeeded, so a failed call uses none up.
    const uint32_t number = next_memory_++;
    *address = reinterpret_cast<uintptr_t>(m.data.get());
    *id = number;
    memories_.emplace(number, std::move(m));
    return ORX_CAM_OK;
}

int32_t Device::free_memory(uint32_t id) {
    Guard guard(lock_);
    const auto it = memories_.find(id);
    if (it == memories_.end()) {
        return ORX_CAM_ERR_NOT_FOUND;
    }
    // Freeing the memory now would leave the buffers of that pool pointing at released bytes.
    // destroy_pool clears the mark.
    if (it->second.user >= 0) {
        return ORX_CAM_ERR_BUSY;  // a buffer pool still lives in it
    }
    memories_.erase(it);
    return ORX_CAM_OK;
}

int32_t Device::create_pool(uint32_t path, const OrxCamBufPool* pool) {
    Path* p = path_at(path);
    if (p == nullptr || pool == nullptr || pool->count == 0 || pool->count > kMaxPoolBuffers ||
        pool->allocate > 1) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    Guard guard(lock_);
    if (p->stage != PathStage::formatted) {
        return ORX_CAM_ERR_STATE;
    }
    const uint64_t needed = p->format.size();
    // bufferSize may be larger than the format needs, but the surplus is not used: the buffers
    // below are allocated and labelled with the needed size.
    if (pool->count > p->chain.depth || pool->bufferSize < needed) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    // Everything is checked and built in local variables first. The memories are marked and the
    // path changed only at the end, so an early return leaves both untouched and frees the buffers
    // made so far.
    std::vector<Memory*> used;
    if (pool->allocate == 1) {
        if (pool->memoryIds == nullptr || pool->memoryAddresses == nullptr) {
            return ORX_CAM_ERR_ARGUMENT;
        }
        for (uint32_t i = 0; i < pool->count; ++i) {
            const auto it = memories_.find(pool->memoryIds[i]);
            if (it == memories_.end()) {
                return ORX_CAM_ERR_NOT_FOUND;
            }
            Memory& m = it->second;
            // The caller has to give the address that alloc_memory returned along with the id, and
            // both must name the same memory.
            if (m.size < needed ||
                pool->memoryAddresses[i] != reinterpret_cast<uintptr_t>(m.data.get())) {
                return ORX_CAM_ERR_ARGUMENT;
            }
            // The second test catches an id listed twice in one pool. With the ids 3 and 3, memory
            // 3 still has user -1 on the second round, because marks are set only at the end, but
            // it is already in used.
            if (m.user >= 0 || std::find(used.begin(), used.end(), &m) != used.end()) {
                return ORX_CAM_ERR_BUSY;
            }
            used.push_back(&m);
        }
    }
    std::vector<std::unique_ptr<DeviceBuffer>> buffers;
    for (uint32_t i = 0; i < pool->count; ++i) {
        auto b = std::make_unique<DeviceBuffer>();
        uint8_t* data = nullptr;
        uint32_t memory_id = 0;
        if (pool->allocate == 1) {
            data = used[i]->data.get();
            memory_id = pool->memoryIds[i];
        } else {
            b->own.reset(new (std::nothrow) uint8_t[needed]());
            if (!b->own) {
                return ORX_CAM_ERR_NO_MEMORY;
            }
            data = b->own.get();
        }
        b->buffer.index = i;
        b->buffer.size = static_cast<uint32_t>(needed);
        b->buffer.path = path;
        b->buffer.memoryId = memory_id;
        b->buffer.address = reinterpret_cast<uintptr_t>(data);
        b->buffer.data = data;
        // Points into the same DeviceBuffer, so the metadata lives exactly as long as the buffer
        // it describes.
        b->buffer.metadata = has_metadata(path) ? &b->metadata : nullptr;
        buffers.push_back(std::move(b));
    }
    for (Memory* m : used) {
        m->user = static_cast<int>(path);
    }
    p->buffers = std::move(buffers);
    p->stage = PathStage::pooled;
    return ORX_CAM_OK;
}

int32_t Device::destroy_pool(uint32_t path) {
    Path* p = path_at(path);
    if (p == nullptr) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    Guard guard(lock_);
    if (p->stage != PathStage::pooled) {
        // A managed path has a pool but must go through release_management first, hence BUSY; in
        // the earlier stages there is no pool to destroy, hence STATE.
        return p->stage == PathStage::managed ? ORX_CAM_ERR_BUSY : ORX_CAM_ERR_STATE;
    }
    // Memories are found by the path number in their user mark, as the pool keeps no list of them.
    // They stay allocated and can be used for another pool or freed.
    for (auto& [id, m] : memories_) {
        if (m.user == static_cast<int>(path)) {
            m.user = -1;
        }
    }
    p->buffers.clear();
    p->stage = PathStage::formatted;
    return ORX_CAM_OK;
}

int32_t Device::setup_management(uint32_t path) {
    Path* p = path_at(path);
    if (p == nullptr) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    Guard guard(lock_);
    if (p->stage != PathStage::pooled) {
        return ORX_CAM_ERR_STATE;
    }
    for (auto& b : p->buffers) {
        b->state = BufferState::free;
    }
    p->filled.clear();
    p->stage = PathStage::managed;
    return ORX_CAM_OK;
}

int32_t Device::release_management(uint32_t path) {
    Path* p = path_at(path);
    if (p == nullptr) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    // A unique_lock and not a Guard, because the wait below has to release the mutex while it
    // sleeps.
    Lock lock(lock_);
    if (p->stage != PathStage::managed) {
        return ORX_CAM_ERR_STATE;
    }
    const bool held = std::any_of(p->buffers.begin(), p->buffers.end(),
                                  [](const auto& b) { return b->state == BufferState::client; });
    // Both cases are refused at once instead of being waited for, since only the caller can end
    // them, by stopping the stream or returning the buffer.
    if (p->streaming || held) {
        return ORX_CAM_ERR_BUSY;
    }
    // A frame being drawn into one of the buffers finishes first.
    changed_.wait(lock, [&] {
        // stopping_ ends the wait even if a buffer is still marked as rendering, so that a
        // shutdown does not leave this call asleep.
        return stopping_ || std::none_of(p->buffers.begin(), p->buffers.end(), [](const auto& b) {
                   return b->state == BufferState::rendering;
               });
    });
    for (auto& b : p->buffers) {
        b->state = BufferState::free;
    }
    p->filled.clear();
    p->stage = PathStage::pooled;
    return ORX_CAM_OK;
}

int32_t Device::get_streaming(uint32_t* mask) {
    if (mask == nullptr) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    Guard guard(lock_);
    uint32_t m = 0;
    for (uint32_t i = 0; i < paths_.size(); ++i) {
        m |= paths_[i].streaming ? 1u << i : 0u;
    }
    *mask = m;
    return ORX_CAM_OK;
}

int32_t Device::set_streaming(const uint32_t* mask) {
    // A bit beyond the last path is a bad argument. A bit for an existing path that cannot stream,
    // such as 0x20 for path 5, passes here and gets ORX_CAM_ERR_UNSUPPORTED below.
    if (mask == nullptr || *mask >= (1u << ORX_CAM_PATH_COUNT)) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    if ((*mask & ~0x1Fu) != 0) {
        return ORX_CAM_ERR_UNSUPPORTED;  // only output paths 0 to 4 stream
    }
    {
        Guard guard(lock_);
        // The first loop only checks and the second only applies, so the mask takes effect as a
        // whole or not at all. If path 0 streams and path 1 is merely pooled, the mask 0x03 fails
        // and path 0 streams on. Paths already streaming are not checked again.
        for (uint32_t i = 0; i < ORX_CAM_PATH_META; ++i) {
            const bool on = (*mask >> i & 1u) != 0;
            if (on && !paths_[i].streaming &&
                (!connected_ || paths_[i].stage != PathStage::managed)) {
                return ORX_CAM_ERR_STATE;
            }
        }
        for (uint32_t i = 0; i < ORX_CAM_PATH_META; ++i) {
            Path& p = paths_[i];
            const bool on = (*mask >> i & 1u) != 0;
            // Only queued frames are released. A buffer held by the caller keeps its state and
            // still has to be enqueued.
            if (!on && p.streaming) {
                // Frames not yet taken are dropped with the stream.
                for (DeviceBuffer* b : p.filled) {
                    b->state = BufferState::free;
                }
                p.filled.clear();
            }
            p.streaming = on;
        }
    }
    // Called after the lock is released, so that woken threads can take it straight away. A
    // dequeue waiting on a path that was just switched off ends here with ORX_CAM_ERR_STATE.
    changed_.notify_all();
    return ORX_CAM_OK;
}

int32_t Device::dequeue(uint32_t path, OrxCamBuffer** buffer) {
    Path* p = path_at(path);
    if (p == nullptr || buffer == nullptr) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    Lock lock(lock_);
    if (p->stage != PathStage::managed) {
        return ORX_CAM_ERR_STATE;
    }
    DeviceBuffer* taken = nullptr;
    // This condition also takes the buffer, so it may remove a queued frame only when it returns
    // true. wait_for tests it once more when the time is up, so a frame that arrives at the last
    // moment is still delivered. An input path looks for a free buffer to fill, an output path for
    // the oldest finished frame.
    auto ready = [&] {
        if (stopping_ || p->stage != PathStage::managed) {
            return true;
        }
        if (is_input(path)) {
            for (auto& b : p->buffers) {
                if (b->state == BufferState::free) {
                    taken = b.get();
                    return true;
                }
            }
            return false;
        }
        if (!p->filled.empty()) {
            taken = p->filled.front();
            p->filled.pop_front();
            return true;
        }
        // With the stream off and nothing queued there is no point in waiting on, so the wait ends
        // without a buffer.
        return !p->streaming;
    };
    if (!is_input(path) && !p->streaming && p->filled.empty()) {
        return ORX_CAM_ERR_STATE;  // the path does not stream
    }
    changed_.wait_for(lock, dequeue_wait_, ready);
    if (stopping_) {
        return ORX_CAM_ERR_HANDLE;
    }
    // No buffer was taken. If the path could still have delivered one, the time ran out; otherwise
    // it was stopped or released during the wait.
    if (taken == nullptr) {
        return p->stage == PathStage::managed && (is_input(path) || p->streaming)
                   ? ORX_CAM_ERR_TIMEOUT
                   : ORX_CAM_ERR_STATE;
    }
    // The lock has been held since the condition chose this buffer, so no other caller can have
    // picked the same one.
    taken->state = BufferState::client;
    *buffer = &taken->buffer;
    return ORX_CAM_OK;
}

int32_t Device::enqueue(uint32_t path, OrxCamBuffer* buffer) {
    Path* p = path_at(path);
    if (p == nullptr || buffer == nullptr) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    {
        Guard guard(lock_);
        if (p->stage != PathStage::managed) {
            return ORX_CAM_ERR_STATE;
        }
        // The caller's pointer is only compared with the addresses of this path's buffers and is
        // not followed. A foreign pointer, a buffer of another path or one enqueued twice
        // therefore ends in ORX_CAM_ERR_NOT_OWNER.
        const auto it = std::find_if(p->buffers.begin(), p->buffers.end(),
                                     [&](const auto& b) { return &b->buffer == buffer; });
        if (it == p->buffers.end() || (*it)->state != BufferState::client) {
            return ORX_CAM_ERR_NOT_OWNER;
        }
        DeviceBuffer* b = it->get();
        if (is_input(path)) {
            // For an input the caller has written the picture, so the buffer joins the end of the
            // queue and is processed in the order of arrival. For an output the caller has
            // finished reading, and the buffer can be drawn into again.
            b->state = BufferState::filled;
            p->filled.push_back(b);
        } else {
            b->state = BufferState::free;
        }
    }
    changed_.notify_all();
    return ORX_CAM_OK;
}

int32_t Device::config_metadata(const OrxCamMetadataConfig* config) {
    if (config == nullptr) {
        return ORX_CAM_ERR_ARGUMENT;
    }
    Guard guard(lock_);
    // Only the latest configuration is kept: a second call overwrites the values of the first,
    // whether or not they have been used.
    std::memcpy(metadata_values_.data(), config, metadata_values_.size());
    metadata_pending_ = true;
    return ORX_CAM_OK;
}

}  // namespace isp_sim
