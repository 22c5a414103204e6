/*
 * Records live roots in one mutex-guarded set: adopting a node passes its ownership to the handle,
 * and releasing takes it back.
 */
#include "roots.hpp"

#include <mutex>
#include <unordered_set>

namespace kal_json {
namespace {

struct Roots {
    std::mutex lock;
    std::unordered_set<const Json*> live;
};

Roots& roots() {
    static Roots state;
    return state;
}

}  // namespace

KalJsonValue adoptRoot(std::unique_ptr<Json> root) {
    Roots& state = roots();
    const std::lock_guard guard(state.lock);
    // Insert before release(): if the insert throws, root still owns and frees the node.
    state.live.insert(root.get());
    return handle(root.release());
}

std::unique_ptr<Json> releaseRoot(KalJsonValue handle) {
    Roots& state = roots();
    const std::lock_guard guard(state.lock);
    // Only the address is looked up, so a member's handle gives null without being dereferenced.
    const auto found = state.live.find(node(handle));
    if (found == state.live.end()) {
        return nullptr;
    }
    state.live.erase(found);
    return std::unique_ptr<Json>(node(handle));
}

}  // namespace kal_json
