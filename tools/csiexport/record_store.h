// Fixed-size slots of 32-bit words, one per record, in blocks that are never
// moved once filled: appending costs neither a copy of what is stored nor a
// clearing of the new slot. The first block is small (most groups of a
// capture are); the others are large and, where the system offers them,
// on large pages, so that filling a large capture costs a few page faults
// instead of one per 4 KiB.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace csiexport {

class RecordStore {
  public:
    explicit RecordStore(std::size_t words_per_record)
        : words_(words_per_record),
          per_first_(records_per(kFirstBlockWords)),
          per_block_(records_per(kBlockWords)) {}

    // A new slot of words_per_record words, uninitialised.
    uint32_t* append() {
        if (count_ == capacity()) {
            blocks_.push_back(blocks_.empty() ? new_block(per_first_ * words_, false)
                                              : new_block(per_block_ * words_, true));
        }
        return slot(count_++);
    }
    // Gives back the last slot (a record that turned out unusable); the next
    // append reuses it.
    void drop_last() { --count_; }

    const uint32_t* at(std::size_t record) const {
        return const_cast<RecordStore*>(this)->slot(record);
    }
    std::size_t size() const { return count_; }

  private:
    struct Free {
        void operator()(uint32_t* p) const { std::free(p); }
    };
    using Block = std::unique_ptr<uint32_t[], Free>;
    // `large`: aligned to and advised onto large pages.
    static Block new_block(std::size_t words, bool large);

    // Records of no words all share the first block's one byte.
    std::size_t records_per(std::size_t block_words) const {
        return words_ == 0 ? SIZE_MAX / 2 : std::max<std::size_t>(1, block_words / words_);
    }
    std::size_t capacity() const {
        return blocks_.empty() ? 0 : per_first_ + (blocks_.size() - 1) * per_block_;
    }
    uint32_t* slot(std::size_t record) {
        if (record < per_first_) {
            return blocks_[0].get() + record * words_;
        }
        const std::size_t later = record - per_first_;
        return blocks_[1 + later / per_block_].get() + (later % per_block_) * words_;
    }

    static constexpr std::size_t kFirstBlockWords = std::size_t{16} * 1024;  // 64 KiB
    static constexpr std::size_t kBlockWords = std::size_t{512} * 1024;  // 2 MiB: one large page
    std::size_t words_;
    std::size_t per_first_;
    std::size_t per_block_;
    std::size_t count_ = 0;
    std::vector<Block> blocks_;
};

}  // namespace csiexport
