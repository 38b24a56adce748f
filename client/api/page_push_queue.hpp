#pragma once
// Pushes waiting for a page, bounded however fast they come and however slowly the page takes
// them: a push of a state the page only needs the newest of (the player's status, its quality)
// takes the place of the unsent one of its kind, and past a fixed count the oldest unsent push
// goes. The deliveries run one at a time on a serial task queue, beside its other tasks.
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "foundation/logger.hpp"
#include "foundation/logger_rate_limit.hpp"
#include "foundation/task_queue.hpp"

namespace tovik {

class page_push_queue_t {
public:
    static constexpr std::size_t max_pending = 256;

    // runner must stop before this queue goes.
    page_push_queue_t(task_queue_t& runner, logger::log_fn_t log);
    page_push_queue_t(const page_push_queue_t&) = delete;
    page_push_queue_t& operator=(const page_push_queue_t&) = delete;

    // Queues a delivery. A non-empty key names the state it carries: an unsent delivery with
    // the same key is replaced in its place in the line.
    void push(const std::string& key, std::function<void()> deliver);
    std::size_t pending() const;

private:
    struct push_t {
        std::string key;
        std::function<void()> deliver;
    };

    // Delivers the oldest push, then queues itself again while pushes wait.
    void deliver_next();

    task_queue_t& runner_;
    logger::rate_limit_t dropped_log_;
    mutable std::mutex mutex_;
    std::deque<push_t> pending_;
    bool scheduled_ = false;  // a deliver_next task is queued or running
};

}  // namespace tovik
