/*
 * Keeps a fixed set of threads that take type-erased tasks from one shared queue guarded by a
 * mutex. commit binds the call and its arguments into a packaged_task held by a shared_ptr, so a
 * copyable queue entry can own it and the returned future receives its result or exception. The
 * destructor sets the stop flag under the lock, wakes every worker and joins them.
 */
#pragma once
// A fixed set of worker threads running queued tasks; results come back through futures.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <queue>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <vector>

namespace tovik {

class thread_pool_t {
public:
    // A size of zero still yields one worker, and idle_ starts at the worker count.
    explicit thread_pool_t(std::uint16_t size) : idle_(size == 0 ? 1 : size) {
        const unsigned count = size == 0 ? 1u : size;
        workers_.reserve(count);
        for (unsigned i = 0; i < count; ++i) {
            workers_.emplace_back([this] { work(); });
        }
    }

    ~thread_pool_t() {
        {
            // Taking the mutex orders the flag against a worker about to wait.
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        wake_.notify_all();
        for (auto& worker : workers_) {
            if (worker.joinable()) {
                worker.join();
            }
        }
    }

    thread_pool_t(const thread_pool_t&) = delete;
    thread_pool_t& operator=(const thread_pool_t&) = delete;

    template <class F, class... Args>
    auto commit(F&& f, Args&&... args) -> std::future<std::invoke_result_t<F, Args...>> {
        if (stopped_) {
            throw std::runtime_error("commit on ThreadPool is stopped.");
        }
        using result_t = std::invoke_result_t<F, Args...>;
        auto task = std::make_shared<std::packaged_task<result_t()>>(
            std::bind(std::forward<F>(f), std::forward<Args>(args)...));
        std::future<result_t> future = task->get_future();
        {
            std::lock_guard lock(mutex_);
            // The lambda copies the shared_ptr because std::function needs a copyable callable and
            // packaged_task is move-only.
            tasks_.emplace([task] { (*task)(); });
        }
        wake_.notify_one();
        return future;
    }

    // Counts workers not running a task; it drops by one while each task runs.
    int idle_count() const { return idle_; }

private:
    void work() {
        while (!stopped_) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopped_ || !tasks_.empty(); });
                // A stopped pool with work still queued hands out a task here instead of
                // returning.
                if (stopped_ && tasks_.empty()) {
                    return;
                }
                task = std::move(tasks_.front());
                tasks_.pop();
            }
            --idle_;
            // Runs outside the lock so other workers can take tasks meanwhile; packaged_task
            // stores any exception in the future.
            task();
            ++idle_;
        }
    }

    std::vector<std::thread> workers_;
    std::queue<std::function<void()>> tasks_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<bool> stopped_{false};
    std::atomic<int> idle_;
};

}  // namespace tovik
