#include "record_store.h"

#include <sys/mman.h>

#include <new>

namespace csiexport {
namespace {

constexpr std::size_t kLargePage = std::size_t{2} * 1024 * 1024;

}  // namespace

RecordStore::Block RecordStore::new_block(std::size_t words, bool large) {
    const std::size_t bytes = std::max<std::size_t>(1, 4 * words);  // never a zero-size block
    if (!large) {
        void* p = std::malloc(bytes);
        if (p == nullptr) {
            throw std::bad_alloc();
        }
        return Block(static_cast<uint32_t*>(p));
    }
    // A whole number of large pages, aligned to them.
    const std::size_t rounded = (bytes + kLargePage - 1) / kLargePage * kLargePage;
    void* p = std::aligned_alloc(kLargePage, rounded);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    // Only advice: without large pages the block is an ordinary one.
    (void)::madvise(p, rounded, MADV_HUGEPAGE);
    return Block(static_cast<uint32_t*>(p));
}

}  // namespace csiexport
