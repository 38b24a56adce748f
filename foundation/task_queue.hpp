#pragma once
// A serial task queue: one worker thread runs the pushed callables one at a time, in order.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <queue>
#include <thread>

#include "foundation/logger.hpp"

namespace tovik {

class task_queue_t {
public:
    // A task that throws is reported through log (standard error when empty), and the queue
    // goes on with the next.
    explicit task_queue_t(logger::log_fn_t log = {});
    ~task_queue_t();
    task_queue_t(const task_queue_t&) = delete;
    task_queue_t& operator=(const task_queue_t&) = delete;

    void push(std::function<void()> task);
    void start();
    // Lets the running callable finish, drops the rest and joins the worker.
    void stop();
    std::size_t size() const;

private:
    void work();
    void report_exception(const char* what) const;

    logger::log_fn_t log_;
    std::queue<std::function<void()>> tasks_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<bool> stop_{false};
    std::thread worker_;
};

}  // namespace tovik
