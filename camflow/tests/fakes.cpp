/*
 * Puts test-controlled versions in front of selected framework and device calls. Each extern "C"
 * function finds the next definition of its own name once, then forwards to it unless the shared
 * Fakes state asks for another result. Tests set that state; the calls read its switches under its
 * lock, and some also record what passed through. Dequeue and enqueue work as a pair: a buffer
 * handed out as a stripped copy is swapped back for the device's own when it returns.
 */
#include "fakes.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <map>

namespace camflow_test {

Fakes& fakes() {
    static Fakes f;
    return f;
}

// Leaves g_shadows alone, so a stripped copy still held across a reset is translated back when it
// is enqueued.
void Fakes::reset() {
    std::lock_guard<std::mutex> guard(lock);
    refused_keys.clear();
    fake_query = false;
    query = {};
    long_text = 0;
    strip_metadata = false;
    enqueued_inputs.clear();
    tasks_opened = 0;
    tasks_closed = 0;
}

namespace {

template <typename F>
F real(const char* name) {
    // RTLD_NEXT starts the search after the object holding this code; finding the replacement
    // itself would make each forwarded call recurse for ever.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Buffers handed out without their metadata: a copy, mapped back to the
// device's own buffer when it is given back.
std::mutex g_shadow_lock;
std::map<OrxCamBuffer*, OrxCamBuffer*> g_shadows;  // copy -> device buffer

}  // namespace
}  // namespace camflow_test

using camflow_test::fakes;

extern "C" {

KalStatus KalDatabase_query(KalDatabase database, const char* key, void** record) {
    static auto next =
        camflow_test::real<KalStatus (*)(KalDatabase, const char*, void**)>("KalDatabase_query");
    {
        std::lock_guard<std::mutex> guard(fakes().lock);
        // The null test comes first because count() builds a std::string from key. The lock's
        // scope closes before next runs, so the real call may reach other replaced functions
        // without deadlocking.
        if (key != nullptr && fakes().refused_keys.count(key) != 0) {
            *record = nullptr;
            return KAL_STATUS_NOT_FOUND;
        }
    }
    return next(database, key, record);
}

int32_t OrxCamDeviceSensorQuery(OrxCamDeviceHandle device, OrxCamSensorQuery* query) {
    static auto next = camflow_test::real<int32_t (*)(OrxCamDeviceHandle, OrxCamSensorQuery*)>(
        "OrxCamDeviceSensorQuery");
    {
        std::lock_guard<std::mutex> guard(fakes().lock);
        if (fakes().fake_query) {
            *query = fakes().query;
            return 0;
        }
    }
    return next(device, query);
}

KalStatus KalJsonWriter_stringify(KalJsonWriter writer, KalJsonValue value, char** text) {
    static auto next = camflow_test::real<KalStatus (*)(KalJsonWriter, KalJsonValue, char**)>(
        "KalJsonWriter_stringify");
    std::size_t length = 0;
    {
        std::lock_guard<std::mutex> guard(fakes().lock);
        length = fakes().long_text;
    }
    // Zero means no fake text. A long_text of 5 gives "xxxxx" and its terminator in a 6-byte
    // malloc block, whatever value holds.
    if (length == 0) {
        return next(writer, value, text);
    }
    *text = static_cast<char*>(std::malloc(length + 1));
    std::memset(*text, 'x', length);
    (*text)[length] = '\0';
    return 0;
}

int32_t OrxCamDeviceDeQueBuffer(OrxCamDeviceHandle device, uint32_t path, OrxCamBuffer** buffer) {
    static auto next =
        camflow_test::real<int32_t (*)(OrxCamDeviceHandle, uint32_t, OrxCamBuffer**)>(
            "OrxCamDeviceDeQueBuffer");
    const int32_t status = next(device, path, buffer);
    bool strip = false;
    {
        std::lock_guard<std::mutex> guard(fakes().lock);
        strip = fakes().strip_metadata;
    }
    if (status == 0 && strip && path < ORX_CAM_PATH_INPUT0) {
        // A shallow copy: data still points at the device's memory, and only the copy loses its
        // metadata pointer.
        auto* copy = new OrxCamBuffer(**buffer);
        copy->metadata = nullptr;
        std::lock_guard<std::mutex> guard(camflow_test::g_shadow_lock);
        camflow_test::g_shadows[copy] = *buffer;
        *buffer = copy;
    }
    return status;
}

int32_t OrxCamDeviceEnQueBuffer(OrxCamDeviceHandle device, uint32_t path, OrxCamBuffer* buffer) {
    static auto next = camflow_test::real<int32_t (*)(OrxCamDeviceHandle, uint32_t, OrxCamBuffer*)>(
        "OrxCamDeviceEnQueBuffer");
    {
        std::lock_guard<std::mutex> guard(camflow_test::g_shadow_lock);
        // Looked up whatever strip_metadata says now, as the copy may date from before it was
        // switched off. Other buffers pass unchanged.
        auto it = camflow_test::g_shadows.find(buffer);
        if (it != camflow_test::g_shadows.end()) {
            OrxCamBuffer* original = it->second;
            delete it->first;
            camflow_test::g_shadows.erase(it);
            buffer = original;
        }
    }
    // The bytes are copied before forwarding, while the caller still holds the buffer.
    if (buffer != nullptr && path >= ORX_CAM_PATH_INPUT0 && buffer->data != nullptr) {
        const auto* bytes = static_cast<const uint8_t*>(buffer->data);
        std::lock_guard<std::mutex> guard(fakes().lock);
        fakes().enqueued_inputs.push_back(
            {path, std::vector<uint8_t>(bytes, bytes + buffer->size)});
    }
    return next(device, path, buffer);
}

KalStatus KalCommonTask_open(const KalCommonTaskDescriptor* descriptor, KalCommonTask** task) {
    static auto next =
        camflow_test::real<KalStatus (*)(const KalCommonTaskDescriptor*, KalCommonTask**)>(
            "KalCommonTask_open");
    const KalStatus status = next(descriptor, task);
    if (status == 0) {
        ++fakes().tasks_opened;
    }
    return status;
}

KalStatus KalCommonTask_close(KalCommonTask** task) {
    static auto next = camflow_test::real<KalStatus (*)(KalCommonTask**)>("KalCommonTask_close");
    // Noted before the call, which may clear *task; closing a null task is not counted.
    const bool open = task != nullptr && *task != nullptr;
    const KalStatus status = next(task);
    if (status == 0 && open) {
        ++fakes().tasks_closed;
    }
    return status;
}

}  // extern "C"
