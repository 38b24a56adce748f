/*
 * Runs pushed callables one at a time on a single worker thread. push appends under the mutex and
 * then wakes the worker. work pops the front under the same lock but runs the task outside it, so
 * a push never waits for a running task. stop sets the flag under the lock before notifying, so a
 * worker that is between its check and its wait cannot miss the wake.
 */
#include "foundation/task_queue.hpp"

#include <cstdio>
#include <exception>
#include <utility>

#include "foundation/log_format.hpp"

namespace tovik {

task_queue_t::task_queue_t(logger::log_fn_t log) : log_(std::move(log)) {}

task_queue_t::~task_queue_t() {
    stop();
}

void task_queue_t::push(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push(std::move(task));
    }
    wake_.notify_one();
}

// A joined worker is no longer joinable, so start after stop launches a fresh worker with the flag
// cleared.
void task_queue_t::start() {
    if (worker_.joinable()) {
        return;
    }
    stop_ = false;
    worker_ = std::thread([this] { work(); });
}

void task_queue_t::stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    // A task that stops its own queue skips the join, because a thread joining itself raises a
    // deadlock error.
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) {
        worker_.join();
    }
}

std::size_t task_queue_t::size() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

void task_queue_t::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            // Waking on stop as well keeps the worker from outliving its owner.
            wake_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
            // Stopping wins over pending work: anything still queued is dropped.
            if (stop_) {
                return;
            }
            task = std::move(tasks_.front());
            tasks_.pop();
        }
        // One task that throws must not end the queue for everything pushed after it.
        try {
            task();
        } catch (const std::exception& e) {
            report_exception(e.what());
        } catch (...) {
            report_exception("unknown exception");
        }
    }
}

void task_queue_t::report_exception(const char* what) const {
    if (log_) {
        log_format(log_, logger::level_t::error, "queued task threw: %s", what);
    } else {
        std::fprintf(stderr, "queued task threw: %s\n", what);
    }
}

}  // namespace tovik
