#pragma once
// Timed tasks on one dedicated thread. A task returns the delay to its next run in
// 100-nanosecond ticks; zero ends it.
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "foundation/logger.hpp"

namespace task {

using ticks_t = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
using task_fn_t = std::function<ticks_t()>;
using system_clock_fn_t = std::function<std::chrono::system_clock::time_point()>;

// A throwing task runs again after this pause.
inline constexpr ticks_t retry_after_exception = std::chrono::minutes(1);

// One scheduled task. Its timer is touched only on the scheduler's thread.
class timer_handle_t {
public:
    timer_handle_t(asio::io_context& io, task_fn_t fn) : timer(io), fn(std::move(fn)) {}
    // When the task runs next, readable from any thread.
    std::chrono::steady_clock::time_point next_run() const { return next_run_; }

private:
    friend class scheduler_t;
    void arm(std::chrono::steady_clock::time_point at) {
        next_run_ = at;
        timer.expires_at(at);
    }

    asio::steady_timer timer;
    task_fn_t fn;
    std::atomic<std::chrono::steady_clock::time_point> next_run_{};
};

class scheduler_t {
public:
    explicit scheduler_t(
        logger::log_fn_t log,
        system_clock_fn_t now = [] { return std::chrono::system_clock::now(); });
    ~scheduler_t();
    scheduler_t(const scheduler_t&) = delete;
    scheduler_t& operator=(const scheduler_t&) = delete;

    void start();
    std::shared_ptr<timer_handle_t> schedule(std::chrono::system_clock::time_point first,
                                             task_fn_t task);
    // Cancels every pending task and joins the thread; raises when called from the thread.
    void stop();
    // The wall clock the scheduler converts first-run times with.
    std::chrono::system_clock::time_point now() const { return now_(); }

private:
    void wait(const std::shared_ptr<timer_handle_t>& handle);
    void cancel_all();
    void run(const std::shared_ptr<timer_handle_t>& handle);

    asio::io_context io_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard_;
    logger::log_fn_t log_;
    system_clock_fn_t now_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<timer_handle_t>> handles_;
    std::atomic<bool> stopping_{false};
    std::atomic<std::thread::id> worker_id_{};
};

}  // namespace task
