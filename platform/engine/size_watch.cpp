#include "platform/engine/size_watch.hpp"

namespace engine {

void size_watch_t::await(browser_id_t browser, frame_size_t size) {
    std::lock_guard lock(mutex_);
    waiting_[browser] = waiting_t{size, 0};
}

bool size_watch_t::accept(browser_id_t browser, frame_size_t size) {
    std::lock_guard lock(mutex_);
    const auto found = waiting_.find(browser);
    if (found == waiting_.end()) {
        return true;
    }
    if (found->second.size != size) {
        return false;
    }
    waiting_.erase(found);
    return true;
}

bool size_watch_t::fulfils(browser_id_t browser, frame_size_t size) {
    std::lock_guard lock(mutex_);
    const auto found = waiting_.find(browser);
    if (found == waiting_.end() || found->second.size != size) {
        return false;
    }
    waiting_.erase(found);
    return true;
}

std::optional<frame_size_t> size_watch_t::next_attempt(browser_id_t browser) {
    std::lock_guard lock(mutex_);
    const auto found = waiting_.find(browser);
    if (found == waiting_.end()) {
        return std::nullopt;
    }
    if (found->second.attempts >= attempts_) {
        waiting_.erase(found);
        return std::nullopt;
    }
    ++found->second.attempts;
    return found->second.size;
}

void size_watch_t::forget(browser_id_t browser) {
    std::lock_guard lock(mutex_);
    waiting_.erase(browser);
}

}  // namespace engine
