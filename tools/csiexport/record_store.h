// Fixed-size slots of 32-bit words, one per record, in blocks that are never
// moved once filled: appending costs neither a copy of what is stored nor a
// clearing of the new slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace csiexport {

class RecordStore {
  public:
    explicit RecordStore(std::size_t words_per_record)
        : words_(words_per_record),
          per_block_(words_per_record == 0
                         ? 1
                         : std::max<std::size_t>(1, kBlockWords / words_per_record)) {}

    // A new slot of words_per_record words, uninitialised.
    uint32_t* append() {
        if (count_ % per_block_ == 0) {
            blocks_.push_back(std::make_unique_for_overwrite<uint32_t[]>(per_block_ * words_));
        }
        const std::size_t slot = count_++ % per_block_;
        return blocks_.back().get() + slot * words_;
    }
    // Gives back the last slot (a record that turned out unusable).
    void drop_last() { --count_; }

    const uint32_t* at(std::size_t record) const {
        return blocks_[record / per_block_].get() + (record % per_block_) * words_;
    }
    std::size_t size() const { return count_; }

  private:
    static constexpr std::size_t kBlockWords = 256 * 1024;  // 1 MiB blocks
    std::size_t words_;
    std::size_t per_block_;
    std::size_t count_ = 0;
    std::vector<std::unique_ptr<uint32_t[]>> blocks_;
};

}  // namespace csiexport
