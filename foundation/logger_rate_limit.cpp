/*
 * Wraps a log function in a fixed-window counter. write and tick both call roll under the mutex to
 * close an elapsed window, and only lines within the window's quota are passed on.
 */
#include "foundation/logger_rate_limit.hpp"

#include <algorithm>
#include <string>

namespace logger {

rate_limit_t::rate_limit_t(log_fn_t log, std::size_t lines_per_window, clock_t::duration window)
    : log_(std::move(log)), lines_per_window_(lines_per_window), window_(window) {}

void rate_limit_t::roll(clock_t::time_point now) {
    if (now - window_start_ < window_) {
        return;
    }
    if (dropped_ > 0) {
        // With 3 lines per window and 5 arriving in one window, 2 are counted. The first write or
        // tick after that window passes reports them here, at the highest level dropped, while the
        // mutex is held.
        log_(dropped_level_, "\xE2\x80\xA6 " + std::to_string(dropped_) + " more dropped");
    }
    window_start_ = now;
    written_ = 0;
    dropped_ = 0;
    dropped_level_ = level_t::trace;
}

void rate_limit_t::write(level_t level, const std::string& message) {
    {
        std::lock_guard lock(mutex_);
        roll(clock_t::now());
        if (written_ >= lines_per_window_) {
            ++dropped_;
            dropped_level_ = std::max(dropped_level_, level);
            return;
        }
        ++written_;
    }
    // Passed on outside the lock, so a slow channel does not hold up other writers.
    log_(level, message);
}

void rate_limit_t::tick() {
    std::lock_guard lock(mutex_);
    roll(clock_t::now());
}

log_fn_t rate_limit_t::log_fn() {
    return [this](level_t level, const std::string& message) { write(level, message); };
}

}  // namespace logger
