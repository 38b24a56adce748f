/*
 * Holds pending deliveries in a deque under a mutex and drains them through the runner, one
 * delivery per task. push appends, replaces or drops entries and schedules a deliver_next task
 * only when none is queued. Each deliver_next takes one entry and queues itself again, until it
 * finds the deque empty and clears scheduled_. So there is at most one drain chain per queue.
 */
#include "client/api/page_push_queue.hpp"

#include <algorithm>
#include <chrono>
#include <exception>

#include "foundation/log_format.hpp"

namespace tovik {

page_push_queue_t::page_push_queue_t(task_queue_t& runner, logger::log_fn_t log)
    : runner_(runner), dropped_log_(std::move(log), 1, std::chrono::seconds(10)) {}

void page_push_queue_t::push(const std::string& key, std::function<void()> deliver) {
    bool schedule = false;
    bool dropped = false;
    {
        std::lock_guard lock(mutex_);
        // An empty key never matches, so keyless pushes always append.
        const auto same = key.empty() ? pending_.end()
                                      : std::find_if(pending_.begin(), pending_.end(),
                                                     [&](const push_t& p) { return p.key == key; });
        if (same != pending_.end()) {
            // The replacement keeps the old entry's place, so a state push is not moved to the
            // back.
            same->deliver = std::move(deliver);
        } else {
            // At 256 waiting, the oldest entry goes to make room, keyed or not.
            if (pending_.size() >= max_pending) {
                pending_.pop_front();
                dropped = true;
            }
            pending_.push_back({key, std::move(deliver)});
        }
        // Only the push that finds scheduled_ false starts a drain; later pushes rely on the chain
        // already queued.
        schedule = !scheduled_;
        scheduled_ = true;
    }
    // Logged outside the lock, so the log call never holds up other pushes.
    if (dropped) {
        log_format(dropped_log_.log_fn(), logger::level_t::warning,
                   "page pushes wait past %d, the oldest dropped", max_pending);
    }
    if (schedule) {
        // The task captures this, which is why the runner must stop before the queue is destroyed.
        runner_.push([this] { deliver_next(); });
    }
}

std::size_t page_push_queue_t::pending() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
}

void page_push_queue_t::deliver_next() {
    push_t next;
    {
        std::lock_guard lock(mutex_);
        if (pending_.empty()) {
            // Cleared under the same lock that push checks, so a push arriving after this sees
            // false and schedules a new chain.
            scheduled_ = false;
            return;
        }
        next = std::move(pending_.front());
        pending_.pop_front();
    }
    // Queued again before delivering, so that a delivery that throws stops nothing after it.
    runner_.push([this] { deliver_next(); });
    next.deliver();
}

}  // namespace tovik
