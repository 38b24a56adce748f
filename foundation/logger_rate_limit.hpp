#pragma once
// A log function for lines that outside input causes (junk from a peer, a flood of
// connections): at most a few lines per time window reach the channel, so that a peer cannot
// fill the day's file and silence every later line. What was held back is counted and told in
// one line, "… N more dropped", once its window has passed.
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>

#include "foundation/logger.hpp"

namespace logger {

class rate_limit_t {
public:
    using clock_t = std::chrono::steady_clock;

    rate_limit_t(log_fn_t log, std::size_t lines_per_window, clock_t::duration window);

    // Logs the line unless this window's lines are used up; then counts it.
    void write(level_t level, const std::string& message);
    // Tells the count of a window that has passed; for callers that wake now and then, so the
    // count of the last burst is told without waiting for another line.
    void tick();
    // A log function that writes through this limit (which must outlive it).
    log_fn_t log_fn();

private:
    // Under mutex_: starts a new window when the current one has passed, telling its count.
    void roll(clock_t::time_point now);

    log_fn_t log_;
    std::size_t lines_per_window_;
    clock_t::duration window_;
    std::mutex mutex_;
    clock_t::time_point window_start_{};
    std::size_t written_ = 0;
    std::size_t dropped_ = 0;
    level_t dropped_level_ = level_t::trace;  // the highest level among the dropped lines
};

}  // namespace logger
