/*
 * A map of waiting_t entries under one mutex: await starts a browser's wait, accept and
 * take_picture count frames and compare pictures to end it, next_attempt counts requests until
 * attempts_ runs out, and forget drops it.
 */
#include "platform/engine/size_watch.hpp"

namespace engine {

void size_watch_t::await(browser_id_t browser, frame_size_t size) {
    std::lock_guard lock(mutex_);
    // Restarts attempts, frames and the last picture, even for a browser already waiting.
    waiting_[browser] = waiting_t{size, 0, 0, {}};
}

bool size_watch_t::accept(browser_id_t browser, frame_size_t size) {
    std::lock_guard lock(mutex_);
    const auto found = waiting_.find(browser);
    if (found == waiting_.end()) {
        // A browser not waiting accepts frames of every size.
        return true;
    }
    if (found->second.size != size) {
        return false;
    }
    // With painting_frames 3, the third frame of the awaited size ends the wait.
    if (++found->second.frames >= painting_frames) {
        waiting_.erase(found);
    }
    return true;
}

std::optional<size_watch_t::request_t> size_watch_t::next_attempt(browser_id_t browser) {
    std::lock_guard lock(mutex_);
    const auto found = waiting_.find(browser);
    if (found == waiting_.end()) {
        return std::nullopt;
    }
    // With 40 attempts, the 41st call ends the wait and returns none.
    if (found->second.attempts >= attempts_) {
        waiting_.erase(found);
        return std::nullopt;
    }
    ++found->second.attempts;
    return request_t{found->second.size, found->second.frames};
}

bool size_watch_t::take_picture(browser_id_t browser, const request_t& request, frame_size_t size,
                                const std::string& picture) {
    std::lock_guard lock(mutex_);
    const auto found = waiting_.find(browser);
    if (found == waiting_.end() || found->second.size != request.size ||
        found->second.size != size) {
        return false;
    }
    // A frame accepted since the request makes this picture older than what was painted, so it is
    // not shown.
    const bool newest = found->second.frames == request.frames;
    if (picture == found->second.last_picture) {
        // Ending the wait still returns whether this picture is to be shown.
        waiting_.erase(found);
    } else {
        found->second.last_picture = picture;
    }
    return newest;
}

void size_watch_t::forget(browser_id_t browser) {
    std::lock_guard lock(mutex_);
    waiting_.erase(browser);
}

}  // namespace engine
