// The library objects a camflow host holds, each released by its owner:
// the parameter database, the five buffer queues, the message logger and the
// driver (deinitialised and closed when it goes).
#pragma once

#include <string>

#include "camflow.h"

namespace camhost {

// Queue capacity on the side the library fills: when camhost falls behind,
// the library's push fails and the frame is dropped (the session counts the
// pass as not done) instead of the queue growing.
inline constexpr uint64_t kQueueCapacity = 8;

class Database {
  public:
    ~Database() { KalDatabase_close(&handle_); }
    // Opens the tuning file; false with the database's message in `error`.
    bool open(const std::string& path, std::string& error);
    template <typename Record>
    Record* record(const char* key) const {
        void* record = nullptr;
        return KalDatabase_query(handle_, key, &record) == 0 ? static_cast<Record*>(record)
                                                             : nullptr;
    }
    KalDatabase handle() const { return handle_; }

  private:
    KalDatabase handle_ = nullptr;
};

struct Queues {
    KalCommonBufferQueue* inject = nullptr;
    KalCommonBufferQueue* injectMeta = nullptr;
    KalCommonBufferQueue* raw = nullptr;
    KalCommonBufferQueue* statistics = nullptr;
    KalCommonBufferQueue* stream = nullptr;
    ~Queues();
    KalStatus open();
};

class Driver {
  public:
    ~Driver() { finish(); }
    KalStatus open(const KalDriverParams& params);
    KalStatus init();
    // Deinitialises and closes; the first failing status (0 when none).
    KalStatus finish();
    KalDriver* get() const { return driver_; }

  private:
    KalDriver* driver_ = nullptr;
    bool initialised_ = false;
};

// Gives a buffer back to the library on the queue's input side (or deletes
// it when that is refused).
void give_back(KalCommonBufferQueue* queue, KalCommonBuffer*& buffer);

// A status with its text: "-103 (unknown status)".
std::string status_text(KalStatus status);

}  // namespace camhost
