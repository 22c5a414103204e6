// Tasks: one thread per task, started at open and joined at close. The
// thread takes the descriptor's name (cut to what the system keeps) and calls
// the entry function once.
#include <kal_common.h>
#include <pthread.h>

#include <array>
#include <cstring>
#include <memory>
#include <thread>

#include "c_edge.h"

struct KalCommonTask {
    std::thread thread;
};

namespace {

// Linux keeps 15 characters of a thread's name.
using ThreadName = std::array<char, 16>;

void run(KalCommonTaskEntry entry, void* argument, ThreadName name) {
    if (name[0] != '\0') {
        pthread_setname_np(pthread_self(), name.data());
    }
    try {
        entry(argument);
    } catch (...) {
        // An entry written in C++ may throw; the thread ends as if it returned.
    }
}

}  // namespace

extern "C" {

KalStatus KalCommonTask_open(const KalCommonTaskDescriptor* descriptor, KalCommonTask** task) {
    if (descriptor == nullptr || descriptor->entry == nullptr || task == nullptr) {
        return KAL_STATUS_INVALID_ARGUMENT;
    }
    return kal_common::guarded([&] {
        ThreadName name{};
        if (descriptor->name != nullptr) {
            std::strncpy(name.data(), descriptor->name, name.size() - 1);
        }
        auto created = std::make_unique<KalCommonTask>();
        created->thread = std::thread(run, descriptor->entry, descriptor->argument, name);
        *task = created.release();
        return KAL_STATUS_OK;
    });
}

KalStatus KalCommonTask_close(KalCommonTask** task) {
    if (task == nullptr) {
        return KAL_STATUS_INVALID_ARGUMENT;
    }
    KalCommonTask* doomed = *task;
    if (doomed == nullptr) {
        return KAL_STATUS_OK;
    }
    if (doomed->thread.get_id() == std::this_thread::get_id()) {
        return KAL_STATUS_UNSUPPORTED;  // joining itself would never return
    }
    const KalStatus status = kal_common::guarded([&] {
        doomed->thread.join();
        return KAL_STATUS_OK;
    });
    if (status != KAL_STATUS_OK) {
        return status;
    }
    delete doomed;
    *task = nullptr;
    return KAL_STATUS_OK;
}

}  // extern "C"
