#include "foundation/task_queue.hpp"

namespace tovik {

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
            if (stop_) {
                return;
            }
            task = std::move(tasks_.front());
            tasks_.pop();
        }
        try {
            task();
        } catch (...) {
            // The owner's callables report their own failures; one that throws must not end
            // the queue for everything pushed after it.
        }
    }
}

}  // namespace tovik
