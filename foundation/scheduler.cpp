#include "foundation/scheduler.hpp"

#include <asio/post.hpp>
#include <system_error>

#include "foundation/log_format.hpp"

namespace task {

scheduler_t::scheduler_t(logger::log_fn_t log, system_clock_fn_t now)
    : guard_(asio::make_work_guard(io_)), log_(std::move(log)), now_(std::move(now)) {}

scheduler_t::~scheduler_t() {
    if (!workers_.empty()) {
        stop();
    }
}

void scheduler_t::start() {
    workers_.emplace_back([this] {
        // Recorded before any task runs, so a task that stops its own scheduler is caught even
        // while start() has not returned.
        worker_id_ = std::this_thread::get_id();
        io_.run();
    });
}

std::shared_ptr<timer_handle_t> scheduler_t::schedule(std::chrono::system_clock::time_point first,
                                                      task_fn_t task) {
    auto handle = std::make_shared<timer_handle_t>(io_, std::move(task));
    // Converted once, so later changes of the wall clock do not move the run.
    const auto delay =
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(first - now_());
    const auto at = std::chrono::steady_clock::now() + delay;
    // Listed before it can run, so that its end finds it. Timers are armed, waited on and
    // cancelled only on the scheduler's thread, as a timer is not safe to touch from two
    // threads at once; posting under the lock keeps the arming ahead of a stop's cancelling.
    std::lock_guard lock(mutex_);
    if (stopping_) {
        return handle;
    }
    handles_.push_back(handle);
    asio::post(io_, [this, handle, at] {
        handle->arm(at);
        wait(handle);
    });
    return handle;
}

void scheduler_t::wait(const std::shared_ptr<timer_handle_t>& handle) {
    handle->timer.async_wait([this, handle](const std::error_code& error) {
        if (error) {
            log_format(log_, logger::level_t::debug, "cancel timer...");
            return;
        }
        run(handle);
    });
}

void scheduler_t::run(const std::shared_ptr<timer_handle_t>& handle) {
    ticks_t interval{};
    try {
        interval = handle->fn();
    } catch (...) {
        log_format(log_, logger::level_t::error, "timing task capture unknown exception");
        interval = retry_after_exception;
    }
    if (interval <= ticks_t::zero() || stopping_) {
        // Ended tasks are let go: one-shot tasks scheduled for the life of the client would
        // otherwise pile up.
        std::lock_guard lock(mutex_);
        std::erase(handles_, handle);
        return;
    }
    handle->arm(std::chrono::steady_clock::now() +
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(interval));
    wait(handle);
}

void scheduler_t::stop() {
    if (worker_id_ == std::this_thread::get_id()) {
        throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
    }
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        if (!workers_.empty()) {
            asio::post(io_, [this] { cancel_all(); });
        }
    }
    if (workers_.empty()) {
        // No thread runs the loop, so nothing else touches the timers.
        cancel_all();
    }
    // Let the cancelled waits report before the loop ends.
    guard_.reset();
    for (auto& worker : workers_) {
        if (worker.joinable()) {
            worker.join();
        }
    }
    workers_.clear();
    io_.stop();
}

void scheduler_t::cancel_all() {
    std::lock_guard lock(mutex_);
    for (auto& handle : handles_) {
        handle->timer.cancel();
    }
    handles_.clear();
}

}  // namespace task
